/*
 * Mounts a tmpfs of limited size in a mount namespace private to the process and can fill it up.
 * The namespace is entered once, before main() for an ordinary user and at the first SmallDisk for
 * root, and later disks share that outcome. The constructor mounts on a staging folder, copies the
 * given folder into it and moves the mount over that folder; the destructor detaches it. Mounting
 * and unmounting need a Privileged object in scope, which raises the capabilities just for its
 * lifetime.
 */
#include "support/SmallDisk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeText(const char *path, const QByteArray &text)
{
    // Unbuffered, so that a refusal by the kernel shows in write() itself and errno is still there
    // for the message.
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && f.write(text) == text.size();
}

// An unprivileged user keeps its capabilities in its own namespace as permitted only,
// and raises them just for mount and umount: file modes hold for everything else.
bool g_userNamespace = false;

bool setEffectiveCapabilities(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the capability interface spreads its 64-bit sets over two of these structs.
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // The permitted set is left as it is, so the effective one can be raised again later.
    for (auto &d : data)
        d.effective = on ? d.permitted : 0;
    return syscall(SYS_capset, &header, data) == 0;
}

// Must not be nested: the end of the inner one would lower the capabilities for the outer one too.
// For root it changes nothing.
struct Privileged {
    Privileged() { if (g_userNamespace) setEffectiveCapabilities(true); }
    ~Privileged() { if (g_userNamespace) setEffectiveCapabilities(false); }
};

// Once per process: a mount namespace of its own whose mounts reach nobody else.
bool enterNamespace(QString *why)
{
    static bool done = false;
    static QString failure;
    if (done) {
        *why = failure;
        return failure.isEmpty();
    }
    done = true;
    // Read before unshare(), because in a new user namespace the ids show as the overflow ids
    // until they are mapped.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
        if (unshare(CLONE_NEWNS) != 0)
            failure = systemError("unshare(CLONE_NEWNS)");
    } else if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        failure = systemError("unshare(CLONE_NEWUSER | CLONE_NEWNS) as an unprivileged user");
    } else {
        g_userNamespace = true;
        // An unprivileged process may write gid_map only after setgroups is denied. Each map keeps
        // the id as it is: uid 1000 gives "1000 1000 1".
        if (!writeText("/proc/self/setgroups", "deny") || !writeText("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1")
            || !writeText("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1"))
            failure = systemError("mapping the user into its namespace");
        else if (!setEffectiveCapabilities(false))
            failure = systemError("capset");
    }
    if (failure.isEmpty()) {
        Privileged p;
        // A new mount namespace can inherit shared propagation. Private mounts keep changes
        // inside, and the later MS_MOVE needs this, as the kernel refuses it under a shared
        // parent.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            failure = systemError("making the mounts private");
    }
    if (!failure.isEmpty())
        failure = QStringLiteral("no small file system of its own for this test (%1)").arg(failure);
    *why = failure;
    return failure.isEmpty();
}

// A user namespace can only be entered while the process has one thread, and QtTest
// starts its watchdog thread before the first test: enter it before main() then.
const bool g_enteredEarly = [] {
    QString why;
    // Root needs no user namespace and can wait for its first disk. A failure here is kept and
    // reaches whyNot() through the constructor.
    return geteuid() != 0 && enterNamespace(&why);
}();

bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    QStringList folders;
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink()) {
            if (!QDir().mkpath(target))
                return false;
            folders << source;
        } else if (!QFile::copy(source, target)) {
            return false;
        }
    }
    // Folder modes come after all the files, since a read-only folder would refuse the files to be
    // copied into it.
    for (const QString &source : folders)
        QFile::setPermissions(QDir(to).filePath(QDir(from).relativeFilePath(source)), QFileInfo(source).permissions());
    return QFile::setPermissions(to, QFileInfo(from).permissions());
}

const char Ballast[] = ".smalldisk-ballast";

} // namespace

SmallDisk::SmallDisk(qint64 bytes, const QString &folder)
{
    if (!enterNamespace(&m_why))
        return;
    // mkdtemp() writes the chosen name over the XXXXXX in this buffer, which the calls below then
    // use as the path.
    QByteArray staging = QDir::temp().filePath(QStringLiteral("smalldisk.XXXXXX")).toLocal8Bit();
    if (!mkdtemp(staging.data())) {
        m_why = systemError("mkdtemp");
        return;
    }
    m_staging = QString::fromLocal8Bit(staging);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    Privileged p;
    if (mount("tmpfs", staging.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        m_why = systemError("mount -t tmpfs");
        return;
    }
    m_mounted = true;
    m_path = m_staging;
    if (folder.isEmpty())
        return;
    const QString target = QFileInfo(folder).absoluteFilePath();
    if (!copyTree(target, m_staging)) {
        m_why = QStringLiteral("cannot copy %1 onto the small disk").arg(target);
    } else if (mount(staging.constData(), QFile::encodeName(target).constData(), nullptr, MS_MOVE, nullptr) != 0) {
        m_why = systemError("mount --move");
    } else {
        m_path = target;
        // The mount has left the staging folder, so it can go; the cleared name tells the
        // destructor that nothing remains there.
        rmdir(staging.constData());
        m_staging.clear();
        return;
    }
    // After a failed copy or move the disk is given up and ok() turns false; m_staging stays set,
    // so the destructor removes the folder.
    umount2(staging.constData(), MNT_DETACH);
    m_mounted = false;
    m_path.clear();
}

SmallDisk::~SmallDisk()
{
    if (m_mounted) {
        Privileged p;
        // MNT_DETACH takes the mount out of the tree even while files on it are still open.
        umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    if (!m_staging.isEmpty())
        rmdir(QFile::encodeName(m_staging).constData());
}

qint64 SmallDisk::freeBytes() const
{
    struct statvfs s;
    if (!m_mounted || statvfs(QFile::encodeName(m_path).constData(), &s) != 0)
        return -1;
    // f_bavail counts units of f_frsize: 3 free blocks of 4096 bytes give 12288.
    return qint64(s.f_bavail) * qint64(s.f_frsize);
}

bool SmallDisk::fill(qint64 leave)
{
    if (!m_mounted)
        return false;
    const QByteArray name = QFile::encodeName(QDir(m_path).filePath(QLatin1String(Ballast)));
    // O_APPEND lets a second fill() extend the same ballast, so one release() frees it all.
    const int fd = open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    static const QByteArray chunk(64 * 1024, 'x');
    qint64 free = freeBytes();
    while (free > leave) {
        // With 100 KiB free and leave 0, this writes 64 KiB and then 36 KiB. The free space is
        // measured again each time, because tmpfs gives out whole pages.
        const qint64 n = qMin<qint64>(chunk.size(), free - leave);
        if (write(fd, chunk.constData(), size_t(n)) < 0)
            break;  // ENOSPC: nothing is left
        free = freeBytes();
    }
    close(fd);
    return freeBytes() <= leave;
}

void SmallDisk::release()
{
    if (m_mounted)
        QFile::remove(QDir(m_path).filePath(QLatin1String(Ballast)));
}
