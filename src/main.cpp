#include "shell/Artwork.h"
#include "shell/frmSplash.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vandrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vandrel"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setWindowIcon(Artwork::windowIcon());

    auto *splash = new frmSplash;
    const Outcome opened = splash->Load();
    if (!opened) {
        // nothing is shown when the database cannot be opened
        QMessageBox::critical(nullptr, QStringLiteral("Vandrel"), opened.message);
        delete splash;
        return 1;
    }
    splash->show();
    return app.exec();
}
