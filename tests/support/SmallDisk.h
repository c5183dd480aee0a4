#pragma once
#include <QString>
#include <QtGlobal>

// A small file system of its own that a test can really fill: a tmpfs of the
// given size in a private mount namespace of the test process, so nobody else
// sees it and it goes with the process at the latest.
//
//   SmallDisk disk(256 * 1024, f.path());   // the program folder, now on 256 KiB
//   if (!disk.ok())
//       QSKIP(qPrintable(disk.whyNot()));
//   Mod::OpenDatabase();                    // open files still point at the old copy
//   QVERIFY(disk.fill());                   // no byte left; disk.release() frees it again
//
// With a folder, its files are copied onto the disk, which then takes the
// folder's place for this process and the processes it starts; when the
// fixture ends the folder shows its old content again. Without one, path() is
// an empty folder of its own. As root the namespace comes from
// unshare(CLONE_NEWNS); any other user gets a user namespace as well (as
// `unshare -rm` does) with its own uid kept and the capabilities dropped again
// after the mount, so file modes still hold. Where the kernel allows neither
// (a threaded process, user namespaces switched off), ok() is false and
// whyNot() says why.
class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes, const QString &folder = QString());
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool ok() const { return m_mounted; }
    QString whyNot() const { return m_why; }
    QString path() const { return m_path; }

    qint64 freeBytes() const;
    // Writes a ballast file until at most `leave` bytes are free (tmpfs counts in pages).
    bool fill(qint64 leave = 0);
    // Removes the ballast.
    void release();

private:
    QString m_path;
    QString m_staging;
    bool m_mounted = false;
    QString m_why;
};
