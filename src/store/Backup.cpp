#include "store/Backup.h"
#include "store/Mod.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Backup {

QString folder()
{
    return QDir(Mod::programFolder()).filePath(QStringLiteral("data/backup"));
}

QString fileFor(const QDate &day)
{
    return QDir(folder()).filePath(QStringLiteral("shujuku-%1.db").arg(day.toString(QStringLiteral("yyyyMMdd"))));
}

static void prune()
{
    QDir dir(folder());
    const QStringList copies = dir.entryList({QStringLiteral("shujuku-????????.db")}, QDir::Files, QDir::Name);
    for (int i = 0; i + Kept < copies.size(); ++i)
        dir.remove(copies[i]);
}

Outcome runDaily(const QDate &today)
{
    if (!Mod::isOpen() || !Mod::engine().backupsApply())
        return Outcome::success();
    const QString target = fileFor(today);
    if (QFileInfo::exists(target)) {
        prune();
        return Outcome::success();
    }
    if (!QDir().mkpath(folder()))
        return Outcome::failure(QStringLiteral("无法建立备份文件夹：%1").arg(QDir::toNativeSeparators(folder())));
    const QString partial = target + QStringLiteral(".part");
    QFile::remove(partial);
    const Outcome o = Mod::execute(QStringLiteral("vacuum into ?"), {partial});
    if (!o) {
        QFile::remove(partial);
        return o;
    }
    if (!QFile::rename(partial, target)) {
        QFile::remove(partial);
        return Outcome::failure(QStringLiteral("无法写入备份：%1").arg(QDir::toNativeSeparators(target)));
    }
    prune();
    return Outcome::success();
}

} // namespace Backup
