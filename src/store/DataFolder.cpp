/*
 * Checks whether this account can list and enter the data folder, and turns a refusal into one of
 * three messages. prepare reads the folder's owner, group and mode, then asks in order whether
 * this login already has the rights by ownership or group, whether the account is in the group but
 * the login does not have it yet, and otherwise names the group to join. When a set-group-ID
 * folder can be used, it changes the umask of the whole process, so it has to run before files are
 * made there.
 */
#include "store/DataFolder.h"
#include "store/Mod.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DataFolder {

namespace {

QString accountName()
{
    const passwd *pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::getuid());
}

QString groupName(gid_t gid)
{
    const group *g = ::getgrgid(gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

// The group's member list says the account belongs, though this login does not have it yet.
bool listedIn(gid_t gid)
{
    const group *g = ::getgrgid(gid);
    const passwd *pw = ::getpwuid(::getuid());
    if (!g || !pw)
        return false;
    // The primary group comes from the passwd entry and is usually absent from the member list, so
    // it is compared by itself.
    if (pw->pw_gid == gid)
        return true;
    for (char **m = g->gr_mem; m && *m; ++m) {
        if (qstrcmp(*m, pw->pw_name) == 0)
            return true;
    }
    return false;
}

// This login has the group (or owns the folder): the folder's own modes keep it out.
bool hasAccessByRights(const struct stat &st)
{
    if (st.st_uid == ::geteuid() || st.st_gid == ::getegid())
        return true;
    // Asked with size 0, getgroups only gives the count; the second call fills the list, which is
    // used only if its length is still n.
    const int n = ::getgroups(0, nullptr);
    QVector<gid_t> groups(qMax(n, 0));
    if (n > 0 && ::getgroups(n, groups.data()) == n)
        return groups.contains(st.st_gid);
    return false;
}

} // namespace

QString path()
{
    return QDir(Mod::programFolder()).filePath(QStringLiteral("data"));
}

bool isShared(const QString &folder)
{
    struct stat st {};
    return ::stat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISGID);
}

Outcome prepare()
{
    const QByteArray folder = QFile::encodeName(path());
    struct stat st {};
    if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Outcome::success();  // a missing folder is named by the opening itself
    // Only a refusal (EACCES) is explained here; after another error the code goes on as if access
    // were granted.
    if (::access(folder.constData(), R_OK | X_OK) != 0 && errno == EACCES) {
        const QString account = accountName();
        const QString group = groupName(st.st_gid);
        const QString where = QDir::toNativeSeparators(QDir(path()).canonicalPath().isEmpty()
                                                           ? path() : QDir(path()).canonicalPath());
        if (hasAccessByRights(st))
            return Outcome::failure(QStringLiteral("账户 %1 不能打开数据文件夹 %2：文件夹的权限不让它读（%3，组「%4」）。\n"
                                                   "请管理员检查这个文件夹的权限。什么也没有改动。")
                                        .arg(account, where, QString::number(st.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')), group));
        if (listedIn(st.st_gid))
            return Outcome::failure(QStringLiteral("账户 %1 已经加进了组「%2」，但这次登录还没有生效，所以还不能使用数据文件夹 %3。\n"
                                                   "请注销后重新登录，再启动 Vandrel。什么也没有改动。")
                                        .arg(account, group, where));
        return Outcome::failure(QStringLiteral("账户 %1 不能使用数据文件夹 %2：只有组「%3」的成员才能使用这个店的数据。\n"
                                               "请管理员执行 sudo adduser %1 %3，然后重新登录，再启动 Vandrel。什么也没有改动。")
                                    .arg(account, where, group));
    }
    // S_IRWXO is 007, so a file asked for with 0666 comes out as 0660.
    if (st.st_mode & S_ISGID)
        ::umask(S_IRWXO);
    return Outcome::success();
}

} // namespace DataFolder
