#include "shell/Artwork.h"
#include "shell/Startup.h"
#include "widgets/ProgramStyle.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vandrel"));
    QApplication::setStyle(programStyle());
    QApplication::setWindowIcon(Artwork::windowIcon());
    // Qt's own buttons and dialogs speak Chinese too, where the translation is installed
    if (!Startup::translateQtTexts())
        qWarning("Qt's Chinese texts are missing (%s): install qt6-translations-l10n",
                 qPrintable(Startup::qtTranslationFile()));
    if (!Startup::begin())
        return 1;
    return app.exec();
}
