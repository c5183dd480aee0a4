#include "assembly/QuotationFile.h"
#include "store/Backup.h"
#include "store/DataFolder.h"
#include "store/Mod.h"
#include "support/ShopUser.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The data folder that the accounts of one group share: what the program makes in it stays
// readable and writable by the group and by no one else; an account that cannot enter it
// is told so before anything is read or made.
class tst_data_folder : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_umask = ::umask(022); }  // a login's usual umask
    void cleanup() { ::umask(m_umask); }

    void whatTheProgramMakesKeepsToTheFolder_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<int>("made");  // the mode of every file the program made
        QTest::newRow("shared (set-group-ID)") << true << 0660;
        QTest::newRow("plain: the login's own modes") << false << 0644;
    }
    void whatTheProgramMakesKeepsToTheFolder()
    {
        QFETCH(bool, shared);
        QFETCH(int, made);
        TestFolder f(QStringLiteral("insert into all1 values ('chip', 'A', 1, 2, 3);"));
        QVERIFY2(f.ok(), qPrintable(f.error()));
        const QString data = f.path() + QStringLiteral("/data");
        Mod::closeDatabase();
        QCOMPARE(::chmod(QFile::encodeName(data).constData(), shared ? 02770 : 0755), 0);
        if (!TestFolder::onServer())
            QCOMPARE(::chmod(QFile::encodeName(f.dbPath()).constData(), shared ? 0660 : 0644), 0);
        else  // the fixture's start made it before the folder was shared
            QVERIFY(QFile::remove(data + QStringLiteral("/offline-copy.db")));
        // the quotation saved where the group may write, as the package links it
        QVERIFY(QFile::link(QStringLiteral("data/diy.txt"), f.path() + QStringLiteral("/diy.txt")));
        QVERIFY(Mod::OpenDatabase());
        QStringList files{QStringLiteral("diy.txt")};
        if (TestFolder::onServer()) {
            // a server's is backed up with pg_dump; the copy's log and its index lie beside it
            files << QStringLiteral("offline-copy.db") << QStringLiteral("offline-copy.db-wal") << QStringLiteral("offline-copy.db-shm");
        } else {
            QVERIFY(Backup::runDaily(QDate(2026, 12, 25)));
            QCOMPARE(modeOf(data + QStringLiteral("/backup")), shared ? 02770 : 0755);
            files << QStringLiteral("backup/shujuku-20261225.db") << QStringLiteral("backup/.vandrel-backups");
        }
        QVERIFY(QuotationFile::save({{QStringLiteral("芯片"), QStringLiteral("A"), QStringLiteral("1")}}));
        for (const QString &file : files) {
            // the offline copy holds the server's rows: its owner's alone outside a group's folder
            const int expected = file.startsWith(QLatin1String("offline-copy.db")) && !shared ? 0600 : made;
            QCOMPARE(modeOf(data + QLatin1Char('/') + file), expected);
        }
        QVERIFY(QFileInfo(f.path() + QStringLiteral("/diy.txt")).isSymLink());
    }

    void anAccountThatCannotEnterTheFolderIsToldAndNothingIsMade()
    {
        REQUIRE_FILE_MODES();
        if (TestFolder::onServer())
            QSKIP("the file's folder");
        TestFolder f;
        QVERIFY2(f.ok(), qPrintable(f.error()));
        const QString data = f.path() + QStringLiteral("/data");
        Mod::closeDatabase();  // the last connection's close leaves the file whole, without its -wal
        const QByteArray before = f.digest();
        QCOMPARE(::chmod(QFile::encodeName(data).constData(), 0), 0);
        const Outcome o = Mod::OpenDatabase();
        ::chmod(QFile::encodeName(data).constData(), 0755);
        QCOMPARE(f.digest(), before);
        QVERIFY(!o);
        const passwd *pw = ::getpwuid(::getuid());
        QVERIFY(pw);
        QCOMPARE(o.message, QStringLiteral("账户 %1 不能打开数据文件夹 %2：文件夹的权限不让它读（0000，组「%3」）。\n"
                                           "请管理员检查这个文件夹的权限。什么也没有改动。")
                                .arg(QString::fromLocal8Bit(pw->pw_name), QDir(data).canonicalPath(), groupOf(data)));
        QVERIFY(!QFileInfo::exists(data + QStringLiteral("/backup")));
        QVERIFY(Mod::OpenDatabase());
    }

private:
    static int modeOf(const QString &path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }
    static QString groupOf(const QString &path) { return QFileInfo(path).group(); }

    mode_t m_umask = 022;
};

QTEST_MAIN(tst_data_folder)
#include "tst_data_folder.moc"
