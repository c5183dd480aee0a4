/*
 * Builds database files from scripts and sets the permissions of files and folders. create runs
 * the split statements on a .part file in one transaction and renames it only after that
 * succeeded. The permission half reads an Access from an existing path, then applies it to
 * something new through give, on an open descriptor, or takes excess bits from something that
 * exists through narrowTo. New files and folders start out owner-only and get their final bits
 * afterwards; if that fails they are removed again. Their failure reasons come from errno, so they
 * are read before any clean-up call.
 */
#include "store/DatabaseFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DatabaseFile {

// Walks the script once, copying quoted stretches whole so that a semicolon or -- inside them does
// not count. From insert into t values('a;b'); -- x, a line break and select 1 it makes two
// statements: the insert with 'a;b' intact, and select 1. Blank pieces are dropped.
QStringList splitStatements(const QString &script)
{
    QStringList out;
    QString current;
    const int n = script.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = script[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // a quoted text or name; a doubled quote stays inside it
            current += c;
            for (++i; i < n; ++i) {
                current += script[i];
                if (script[i] == c) {
                    if (i + 1 < n && script[i + 1] == c) {
                        current += script[++i];
                        continue;
                    }
                    break;
                }
            }
        } else if (c == QLatin1Char('-') && i + 1 < n && script[i + 1] == QLatin1Char('-')) {
            // Stops on the line break, which the outer loop then skips; the one added below
            // replaces it, so the words on both sides of the comment stay apart.
            while (i < n && script[i] != QLatin1Char('\n'))
                ++i;
            current += QLatin1Char('\n');
        } else if (c == QLatin1Char(';')) {
            if (!current.trimmed().isEmpty())
                out << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

// Runs the scripts on a new file in one transaction.
static Outcome run(const QString &path, const QStringList &scripts)
{
    const QString name = QStringLiteral("build-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    Outcome result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            result = Outcome::failure(QStringLiteral("无法建立数据库 %1：%2").arg(QDir::toNativeSeparators(path), db.lastError().text()));
        } else {
            QSqlQuery q(db);
            bool ok = q.exec(QStringLiteral("begin"));
            for (const QString &script : scripts) {
                for (const QString &stmt : splitStatements(script)) {
                    // After a failure the remaining statements are passed over, so result keeps
                    // the first error.
                    if (!ok)
                        break;
                    if (!q.exec(stmt)) {
                        result = Outcome::failure(QStringLiteral("无法建立数据库 %1：这一句没有执行：%2\n（%3）")
                                                      .arg(QDir::toNativeSeparators(path), stmt.left(200), q.lastError().text()));
                        ok = false;
                    }
                }
            }
            if (ok && !q.exec(QStringLiteral("commit"))) {
                result = Outcome::failure(QStringLiteral("无法建立数据库 %1：%2").arg(QDir::toNativeSeparators(path), q.lastError().text()));
                ok = false;
            }
            if (!ok)
                q.exec(QStringLiteral("rollback"));
        }
        db.close();
    }
    // Comes after the blocks that hold q and db, as Qt wants no query or handle left when a
    // connection is removed.
    QSqlDatabase::removeDatabase(name);
    return result;
}

Outcome create(const QString &path, const QStringList &scripts)
{
    if (QFileInfo::exists(path))
        return Outcome::failure(QStringLiteral("已经存在，不会覆盖：%1").arg(path));
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString partial = path + QStringLiteral(".part");
    // A .part left by an interrupted run would otherwise be opened as it is and the scripts run on
    // top of it.
    QFile::remove(partial);
    Outcome o = run(partial, scripts);
    if (!o) {
        QFile::remove(partial);
        return o;
    }
    // appears whole or not at all
    if (!QFile::rename(partial, path)) {
        QFile::remove(partial);
        return Outcome::failure(QStringLiteral("无法写入：%1").arg(path));
    }
    return o;
}

Access accessOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return Access{};
    return Access{unsigned(st.st_mode & 07777), long(st.st_gid)};
}

Access privateIn(const QString &folder)
{
    const Access f = accessOf(folder);
    // A folder with 02770 lets its group read, write and enter, so the copy gets 0660; one with
    // 0750 gives 050 here and the copy stays 0600.
    return Access{(f.mode & 070) == 070 ? 0660u : 0600u, f.group};
}

// Gives the open file or folder `fd` the group and bits of `access`: the group first, so
// that its bits never reach a group that was not meant.
static bool give(int fd, Access access, bool isFolder)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    // A file takes only read and write bits: from a folder's 02770 it gets 0660, while a new
    // folder keeps the set-group-ID bit too.
    unsigned mode = access.mode & (isFolder ? 07777u : 0666u);
    if (access.group >= 0 && st.st_gid != gid_t(access.group) && ::fchown(fd, uid_t(-1), gid_t(access.group)) != 0)
        mode &= ~070u;
    if (::fchmod(fd, mode_t(mode)) == 0)
        return true;
    // a file system with fixed modes (a vfat stick) will do when those allow no more
    const int error = errno;
    // With 0660 wanted, a fixed 0600 passes, while a fixed 0755 leaves 0115 over and fails.
    if (::fstat(fd, &st) == 0 && !(st.st_mode & 0777 & ~mode))
        return true;
    errno = error;
    return false;
}

static QString why()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

Outcome createWith(const QString &path, Access access)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return Outcome::failure(why());
    const bool ok = give(fd, access, false);
    const QString failure = ok ? QString() : why();
    ::close(fd);
    if (!ok) {
        QFile::remove(path);
        return Outcome::failure(failure);
    }
    return Outcome::success();
}

Outcome makeFolderWith(const QString &path, Access access)
{
    const QByteArray name = QFile::encodeName(path);
    const bool made = ::mkdir(name.constData(), 0700) == 0;
    if (!made && errno != EEXIST)
        return Outcome::failure(why());
    if (!made) {
        if (!QFileInfo(path).isDir()) {
            // mkdir left EEXIST; this gives the reason that fits when something other than a
            // folder has the name.
            errno = ENOTDIR;
            return Outcome::failure(why());
        }
        return narrowTo(path, access) ? Outcome::success() : Outcome::failure(why());
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = fd >= 0 && give(fd, access, true);
    const QString failure = ok ? QString() : why();
    if (fd >= 0)
        ::close(fd);
    if (!ok) {
        ::rmdir(name.constData());
        return Outcome::failure(failure);
    }
    return Outcome::success();
}

bool narrowTo(const QString &path, Access access)
{
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    // lstat looks at a link itself, and a link is left alone, because chmod would follow it and
    // change the target.
    if (::lstat(name.constData(), &st) != 0 || S_ISLNK(st.st_mode) || st.st_uid != ::geteuid())
        return true;
    unsigned allowed = access.mode;
    if (access.group >= 0 && st.st_gid != gid_t(access.group))
        allowed &= ~070u;  // another group than meant: none of its bits
    const unsigned mode = st.st_mode & 07777;
    if (!(mode & 0777 & ~allowed))
        return true;
    // Only removes bits: with 02770 allowed, 02775 becomes 02770. The 07000 keeps the set-group-ID
    // bit even when access lacks it.
    return ::chmod(name.constData(), mode_t(mode & (allowed | 07000))) == 0;
}

} // namespace DatabaseFile
