#include "shell/Startup.h"
#include "shell/frmSplash.h"
#include "store/Backup.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <QtDebug>

namespace Startup {

frmSplash *begin()
{
    auto *splash = new frmSplash;
    const Outcome opened = splash->Load();
    if (!opened) {
        delete splash;
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Vandrel"), opened.message, QMessageBox::Ok);
        box.exec();
        return nullptr;
    }
    // a failed backup is noted and the shop goes on working
    const Outcome backedUp = Backup::runDaily();
    if (!backedUp)
        qWarning("backup: %s", qPrintable(backedUp.message));
    splash->show();
    return splash;
}

QString qtTranslationFile()
{
    return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_zh_CN.qm"));
}

bool translateQtTexts()
{
    static QTranslator *qtTexts = nullptr;
    if (qtTexts)
        return true;
    auto *t = new QTranslator(QCoreApplication::instance());
    if (!t->load(qtTranslationFile())) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    qtTexts = t;
    return true;
}

} // namespace Startup
