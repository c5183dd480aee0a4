#pragma once
#include <QtTest>
#include <unistd.h>

// For a case about file modes (a read-only or unreadable file): root reads and writes
// through them, so such a case skips when the suite runs as root and runs again as the
// shop's unprivileged user, listed in tests/CMakeLists.txt with
// vandrel_add_shop_user_test(<program> <case>...). In that run a case that still finds
// itself root fails instead of skipping.
#define REQUIRE_FILE_MODES()                                                                   \
    do {                                                                                       \
        if (::geteuid() == 0) {                                                                \
            if (!qEnvironmentVariableIsEmpty("VANDREL_SHOP_USER"))                             \
                QFAIL("meant to run as the shop's user, yet runs as root");                    \
            QSKIP("root reads and writes through file modes: runs again as the shop's user"); \
        }                                                                                      \
    } while (false)

#include <grp.h>
#include <sys/stat.h>

// A group other than the user's own that the user may give a file (a shop's group that
// several accounts share): for root any group, else one the user is a member of besides its
// own (the second user of as-shop-user.sh). -1 when there is none.
inline long shareableGroup()
{
    if (::geteuid() == 0) {
        const struct group *g = ::getgrnam("users");
        return g ? long(g->gr_gid) : 100;
    }
    gid_t groups[64];
    const int n = ::getgroups(64, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] != ::getegid())
            return long(groups[i]);
    return -1;
}

// The permission bits and group of a file or folder, links followed; {-1, -1} when missing.
struct ModeAndGroup {
    long mode = -1;
    long group = -1;
    bool operator==(const ModeAndGroup &o) const { return mode == o.mode && group == o.group; }
};
inline ModeAndGroup modeAndGroup(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {long(st.st_mode & 07777), long(st.st_gid)};
}
inline char *toString(const ModeAndGroup &m)
{
    return QTest::toString(QStringLiteral("mode %1, group %2").arg(m.mode, 4, 8, QLatin1Char('0')).arg(m.group));
}
// Gives `path` the mode and group (-1: the user's own).
inline bool setModeAndGroup(const QString &path, unsigned mode, long group = -1)
{
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), uid_t(-1), group < 0 ? ::getegid() : gid_t(group)) == 0
        && ::chmod(name.constData(), mode_t(mode)) == 0;
}

#include <QProcess>
#include <optional>
#include <pwd.h>

// Whether another unprivileged account ("nobody", in no group of the shop's) can read the
// file: tried for real with setpriv, so only as root; nothing otherwise. The folders above
// must let others pass for the answer to be about the file and the folders the program made.
inline std::optional<bool> anotherUserCanRead(const QString &path)
{
    if (::geteuid() != 0 || !::getpwnam("nobody"))
        return std::nullopt;
    QProcess p;
    p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                        QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("head"),
                                        QStringLiteral("-c1"), path});
    if (!p.waitForFinished(10000))
        return std::nullopt;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
