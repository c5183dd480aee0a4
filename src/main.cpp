#include "shell/Artwork.h"
#include "shell/Startup.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vandrel"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setWindowIcon(Artwork::windowIcon());
    if (!Startup::begin())
        return 1;
    return app.exec();
}
