#include "shell/Startup.h"
#include "shell/frmSplash.h"
#include "store/Backup.h"

#include <QMessageBox>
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

} // namespace Startup
