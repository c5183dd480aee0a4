/*
 * Checks that the shop's data outlives trouble: daily backups are complete and limited in number,
 * and writes that cannot be saved come back as a failed Outcome with a message an operator can
 * understand. Tests fill a scratch database through TestFolder and act on it through Backup and
 * Mod, which work on one shared connection. Where a file or folder mode matters, that connection
 * is closed first and opened again under the new mode. Tests that depend on SQLite's files are
 * skipped when the run uses a server.
 */
#include "store/Backup.h"
#include "store/Mod.h"
#include "support/ShopUser.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

class tst_safety : public QObject
{
    Q_OBJECT
private slots:
    void backupIsAConsistentCopy()
    {
        if (TestFolder::onServer())
            QSKIP("the server's database is backed up with pg_dump");
        TestFolder f(TestFolder::demoSql());
        QVERIFY(f.ok());
        const QDate day(2026, 12, 22);
        QVERIFY(Backup::runDaily(day));
        // the name the README's restore command copies from
        const QString copy = f.path() + "/data/backup/shujuku-20261222.db";
        QVERIFY(QFile::exists(copy));
        // The finished copy stands alone under its final name, with no .part file left beside it.
        QVERIFY(!QFile::exists(copy + ".part"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "copy");
            db.setDatabaseName(copy);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("pragma integrity_check") && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
            // The copy is read through a connection of its own while the program's stays open, and
            // the row counts of the five tables must agree between the two.
            for (const char *table : {"all1", "software", "zhonglei", "client", "selldata"}) {
                QVERIFY(q.exec(QStringLiteral("select count(*) from %1").arg(table)) && q.next());
                QCOMPARE(q.value(0).toInt(), f.value(QStringLiteral("select count(*) from %1").arg(table)).toInt());
            }
        }
        QSqlDatabase::removeDatabase("copy");
        // once a day: a second run leaves today's copy as it is
        QVERIFY(f.exec("update all1 set sl=999"));
        // The stock was changed just before, so a second copy would have new contents and a new
        // time. QFileInfo is built afresh for each look, which avoids a remembered time.
        const QDateTime before = QFileInfo(copy).lastModified();
        QVERIFY(Backup::runDaily(day));
        QCOMPARE(QFileInfo(copy).lastModified(), before);
    }

    void keepsTheLastFourteen()
    {
        if (TestFolder::onServer())
            QSKIP("the server's database is backed up with pg_dump");
        TestFolder f("insert into zhonglei values ('机箱');");
        QVERIFY(f.ok());
        const QDate first(2026, 1, 1);
        // Twenty backups, for 1 to 20 January, each of which may push out an old one.
        for (int d = 0; d < 20; ++d)
            QVERIFY(Backup::runDaily(first.addDays(d)));
        // With year, month and day in the name, sorting by name is sorting by date. 20 − 14 = 6
        // days are dropped, so the 7th is the first one left.
        const QStringList left = QDir(f.path() + "/data/backup").entryList({"*"}, QDir::Files, QDir::Name);
        QCOMPARE(left.size(), 14);
        QCOMPARE(left.first(), QStringLiteral("shujuku-20260107.db"));
        QCOMPARE(left.last(), QStringLiteral("shujuku-20260120.db"));
    }

    void failingBackupIsReported()
    {
        if (TestFolder::onServer())
            QSKIP("the server's database is backed up with pg_dump");
        TestFolder f;
        QVERIFY(f.ok());
        // a file where the backup folder should be
        QFile blocker(f.path() + "/data/backup");
        // A plain file now has the folder's name, so no backup can be created below it.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const Outcome o = Backup::runDaily(QDate(2026, 5, 1));
        QVERIFY(!o);
        QVERIFY(!o.message.isEmpty());
    }

    void writesToAReadOnlyDatabaseSayTheyCannotBeSaved()
    {
        TestFolder f("insert into all1 values ('chip','A',1,2,3);");
        QVERIFY(f.ok());
        // the file is write-protected for the program (root ignores file modes, so ask SQLite);
        // a server's read-only standby answers the same
        QVERIFY(f.exec(TestFolder::onServer() ? "set default_transaction_read_only = on" : "pragma query_only=1"));
        // The open connection refuses the write itself, so the test holds for every user and does
        // not depend on file modes.
        const Outcome o = Mod::execute("update all1 set sl=sl+1 where xh=?", {"A"});
        QVERIFY(!o);
        QVERIFY2(o.message.contains(QStringLiteral("只读")), qPrintable(o.message));
        QVERIFY(o.message.contains(QStringLiteral("不能保存")));
    }

    void readOnlyFileOpens()
    {
        if (TestFolder::onServer())
            QSKIP("a file of the SQLite engine");
        REQUIRE_FILE_MODES();
        TestFolder f("insert into all1 values ('chip','A',1,2,3);");
        // Closed first, so that the opening below meets the file with its new mode and not a
        // handle that could already write.
        Mod::closeDatabase();
        QVERIFY(QFile::setPermissions(f.dbPath(), QFile::ReadOwner));
        QVERIFY(Mod::OpenDatabase());
        QCOMPARE(f.value("select sl from all1").toInt(), 3);
        // Opening and reading succeed; only the write fails, and its message must say that it
        // cannot be saved.
        const Outcome o = Mod::execute("update all1 set sl=0");
        QVERIFY(!o);
        QVERIFY(o.message.contains(QStringLiteral("不能保存")));
    }

    // The file may be written, its folder not: SQLite has nowhere to put the journal.
    void aReadOnlyFolderSaysTheJournalCannotBeWritten()
    {
        if (TestFolder::onServer())
            QSKIP("a file of the SQLite engine");
        REQUIRE_FILE_MODES();
        TestFolder f("insert into all1 values ('chip','A',1,2,3);");
        Mod::closeDatabase();
        const QString data = QFileInfo(f.dbPath()).absolutePath();
        // Read and enter but not write: the database stays reachable, while a journal cannot be
        // created beside it.
        QVERIFY(QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(Mod::OpenDatabase());
        QCOMPARE(f.value("select sl from all1").toInt(), 3);
        const Outcome o = Mod::execute("update all1 set sl=0");
        // The mode is put back before the checks, because a failing check leaves the function at
        // once and the folder could then not be cleaned up.
        QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!o);
        // Only the start is fixed, up to the bracket; what follows in the bracket is the engine's
        // own text.
        QVERIFY2(o.message.startsWith(QStringLiteral("数据库文件所在的文件夹不能写（修改时要在文件旁边写日志），这次修改不能保存：%1\n（")
                                          .arg(QDir::toNativeSeparators(f.dbPath()))),
                 qPrintable(o.message));
        QCOMPARE(f.value("select sl from all1").toInt(), 3);
    }

    void fullDiskIsReported()
    {
        if (TestFolder::onServer())
            QSKIP("SQLite's size limit; the server's full disk is in tst_server");
        TestFolder f("insert into all1 values ('chip','A',1,2,3);");
        QVERIFY(f.ok());
        const int pages = f.value("pragma page_count").toInt();
        // The limit is set to the present size, so a statement that needs one more page fails just
        // as on a full disk.
        QVERIFY(f.exec(QStringLiteral("pragma max_page_count=%1").arg(pages)));
        const Outcome o = Mod::execute("insert into all1 select zl, xh || hex(randomblob(400)), sj, bj, sl from all1, (select 1 from all1 a, all1 b) limit 1000");
        // The first insert may still fit into free room in existing pages. If it does, a value of
        // 16000 hex digits follows, which needs new pages; otherwise the first failure is the one
        // examined.
        const Outcome big = o ? Mod::execute("insert into client values (hex(randomblob(8000)),'','','','','')") : o;
        QVERIFY(!big);
        QVERIFY2(big.message.contains(QStringLiteral("磁盘已满")), qPrintable(big.message));
        // The refused insert must leave no part of its row behind.
        QCOMPARE(f.value("select count(*) from client").toInt(), 0);
    }

    void missingTableIsNamedClearly()
    {
        TestFolder f;
        QVERIFY(f.ok());
        QVERIFY(f.exec("drop table selldata"));
        Outcome o;
        // The returned recordset is ignored; the reason for the failure arrives through the second
        // argument.
        Recordset::open("select * from selldata", &o);
        QVERIFY(!o);
        QVERIFY2(o.message.contains(QStringLiteral("缺少")), qPrintable(o.message));
        QVERIFY(o.message.contains("selldata"));
    }
};

QTEST_GUILESS_MAIN(tst_safety)
#include "tst_safety.moc"
