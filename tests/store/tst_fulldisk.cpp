/*
 * Fills a small disk under an open SQLite database and checks that the insert which no longer fits
 * is refused with a message naming the full disk, leaves no row and an intact file behind, and
 * that the table takes a new row once the space is back.
 */
#include "store/Mod.h"
#include "support/SmallDisk.h"
#include "support/TestFolder.h"

#include <QtTest>

// A file system that is really full, not SQLite's page limit.
class tst_fulldisk : public QObject
{
    Q_OBJECT
private slots:
    void aChangeSaysTheDiskIsFullAndNothingIsHalfWritten()
    {
        if (TestFolder::onServer())
            QSKIP("a file of the SQLite engine; the server's full disk is in tst_server");
        TestFolder f("insert into all1 values ('chip','A',1,2,3);");
        QVERIFY(f.ok());
        // The database is closed before SmallDisk gets the folder and opened again after it, so no
        // handle from before is in use.
        Mod::closeDatabase();
        SmallDisk disk(512 * 1024, f.path());
        if (!disk.ok())
            QSKIP(qPrintable(disk.whyNot()));
        QVERIFY(Mod::OpenDatabase());
        // Filled only after the open, since opening may itself need room.
        QVERIFY(disk.fill());
        QCOMPARE(disk.freeBytes(), 0);
        // the write-ahead log (and its index) have no room beside the file
        const Outcome o = Mod::execute("insert into client values (hex(randomblob(20000)),'','','','','')");
        QVERIFY(!o);
        QVERIFY2(o.message.startsWith(QStringLiteral("磁盘已满（或数据库已到大小上限），这次修改不能保存：")), qPrintable(o.message));
        QCOMPARE(f.value("select count(*) from client").toInt(), 0);
        QCOMPARE(f.value("pragma integrity_check").toString(), QStringLiteral("ok"));
        disk.release();
        QVERIFY(Mod::execute("insert into client values ('x','','','','','')"));
        QCOMPARE(f.value("select count(*) from client").toInt(), 1);
        Mod::closeDatabase();
    }
};

QTEST_GUILESS_MAIN(tst_fulldisk)
#include "tst_fulldisk.moc"
