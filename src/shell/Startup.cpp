/*
 * Brings the program up: the splash opens the database or the operator gets the reason, the daily
 * copy runs beside the main window, and Qt's own texts get their translation. begin() hands back a
 * splash whose timer later opens the main window and passes it to startDailyBackup().
 */
#include "shell/Startup.h"
#include "shell/frmSplash.h"
#include "store/Backup.h"
#include "store/Clock.h"
#include "widgets/Messages.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTranslator>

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
    splash->show();
    // The splash deletes itself when it closes, so the caller must not delete it.
    return splash;
}

void startDailyBackup(QWidget *mainWindow)
{
    const QDateTime now = Clock::now();
    bool warnedOfDamage = false, warnedOfFailure = false;
    const QString warning = Backup::warning(now, &warnedOfDamage, &warnedOfFailure);
    auto *daily = new Backup::Daily(now, mainWindow);
    QPointer<QWidget> window = mainWindow;
    // The flags are copied here, so warning() must have filled them before. After a failure told
    // at the start, a Failed result stays quiet, but a Damaged one still shows unless damage was
    // told too.
    QObject::connect(daily, &Backup::Daily::finished, mainWindow,
                     [daily, window, warned = warnedOfFailure, warnedOfDamage] {
        const Backup::Result r = daily->result();
        daily->deleteLater();
        // once per start, but damage found now is told unless the start already said so
        if ((r.kind == Backup::Kind::Damaged && !warnedOfDamage) || (r.kind == Backup::Kind::Failed && !warned))
            showDatabaseError(window, r.message);
    });
    // a failed copy never stops the program: the shop goes on working
    QTimer::singleShot(0, daily, [daily, window, warning] {
        daily->start();
        if (!warning.isEmpty() && window)
            showDatabaseError(window, warning);
    });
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
    // Remembered only after a successful load: a failed call can be tried again, and a repeated
    // one installs no second translator.
    qtTexts = t;
    return true;
}

} // namespace Startup
