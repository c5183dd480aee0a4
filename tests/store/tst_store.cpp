#include "store/Mod.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class tst_store : public QObject
{
    Q_OBJECT
private slots:
    void categoryTable()
    {
        const auto &t = hardwareCategories();
        QCOMPARE(int(t.size()), 17);
        const QStringList labels = {"芯片", "主板", "显卡", "内存", "硬盘", "声卡", "光驱", "软驱", "显示器",
                                    "网卡", "音箱", "鼠标", "键盘", "机箱", "电源", "打印机", "扫描仪"};
        const QStringList codes = {"chip", "mainboard", "graph", "mem", "disk", "sound", "cdrom", "floppy",
                                   "display", "MODEM", "soundbox", "mouse", "keyboard", "box", "power",
                                   "printer", "scanner"};
        Mod::LoadHardwareQueries();
        for (int i = 0; i < 17; ++i) {
            QCOMPARE(t[i].index, i);
            QCOMPARE(t[i].label, labels[i]);
            QCOMPARE(t[i].code, codes[i]);
            QCOMPARE(Mod::hwQuery[i], QStringLiteral("select * from all1 where zl='%1'").arg(codes[i]));
            QCOMPARE(categoryIndexOfLabel(labels[i]), i);
        }
        QCOMPARE(Mod::hwQuery[9], QStringLiteral("select * from all1 where zl='MODEM'"));
        QCOMPARE(categoryIndexOfLabel(QStringLiteral("机箱 ")), -1);
        QCOMPARE(categoryIndexOfLabel(QStringLiteral("Chip")), -1);
        Mod::LoadKindQuery();
        Mod::LoadClientQuery();
        QCOMPARE(Mod::kindQuery, QStringLiteral("select * from zhonglei"));
        QCOMPARE(Mod::clientQuery, QStringLiteral("select * from client"));
    }

    void connectionText_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        const QString tail = QStringLiteral(
            ";MaxBufferSize=2048;MaxScanRows=8;PageTimeout=5;SafeTransactions=0;Threads=3;UID=admin;UserCommitSync=Yes;");
        QTest::newRow("folder") << "C:\\Shop\\Vandrel"
            << QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=DBQ=C:\\Shop\\Vandrel\\data\\shujuku.mdb;"
                              "DefaultDir=C:\\Shop\\Vandrel\\data;Driver={Microsoft Access Driver (*.mdb)};DriverId=281;FIL=MS Access;"
                              "FILEDSN=C:\\Shop\\Vandrel\\data\\data.dsn") + tail;
        // at a drive's root the folder ends in a separator: two in a row, passed on as they are
        QTest::newRow("drive root") << "D:\\"
            << QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=DBQ=D:\\\\data\\shujuku.mdb;"
                              "DefaultDir=D:\\\\data;Driver={Microsoft Access Driver (*.mdb)};DriverId=281;FIL=MS Access;"
                              "FILEDSN=D:\\\\data\\data.dsn") + tail;
    }
    void connectionText()
    {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        QCOMPARE(Mod::accessConnectionText(folder), expected);
    }

    void fileDatabaseChoice_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("sqliteFile");
        QTest::addColumn<bool>("accessFile");
        QTest::addColumn<bool>("odbcDriver");
        QTest::addColumn<bool>("access");
        QTest::newRow("linux: a leftover .mdb beside the .db") << false << true << true << true << false;
        QTest::newRow("linux: .db only") << false << true << false << true << false;
        QTest::newRow("linux: .mdb without the driver") << false << false << true << false << false;
        QTest::newRow("linux: nothing but the .mdb") << false << false << true << true << true;
        QTest::newRow("linux: no file at all") << false << false << false << true << false;
        QTest::newRow("windows: .mdb beside the .db") << true << true << true << true << true;
        QTest::newRow("windows: .mdb only") << true << false << true << true << true;
        QTest::newRow("windows: .mdb without the driver") << true << true << true << false << false;
        QTest::newRow("windows: .db only") << true << true << false << true << false;
    }
    void fileDatabaseChoice()
    {
        QFETCH(bool, windows);
        QFETCH(bool, sqliteFile);
        QFETCH(bool, accessFile);
        QFETCH(bool, odbcDriver);
        QFETCH(bool, access);
        QCOMPARE(Mod::chooseFileDatabase(sqliteFile, accessFile, odbcDriver, windows),
                 access ? Mod::FileDatabase::Access : Mod::FileDatabase::Sqlite);
    }

    void missingFileIsNotCreated()
    {
        QTemporaryDir dir;
        Mod::setProgramFolder(dir.path());
        const Outcome o = Mod::OpenDatabase();
        QVERIFY(!o);
        QVERIFY(o.message.contains(QStringLiteral("找不到数据库文件")));
        QVERIFY(o.message.contains(QDir::toNativeSeparators(dir.path() + "/data/shujuku.db")));
        QVERIFY(!QFile::exists(dir.path() + "/data/shujuku.db"));
        QVERIFY(!Mod::isOpen());
    }

    void notADatabase()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("data");
        QFile f(dir.path() + "/data/shujuku.db");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, '\x5a'));
        f.close();
        Mod::setProgramFolder(dir.path());
        const Outcome o = Mod::OpenDatabase();
        QVERIFY(!o);
        QVERIFY(o.message.contains(QStringLiteral("不是数据库")));
        QVERIFY(!Mod::isOpen());
    }

    void resultSetMoves()
    {
        TestFolder f("insert into zhonglei values ('a'),('b'),('c');");
        QVERIFY2(f.ok(), qPrintable(f.error()));
        Outcome o;
        Mod::rs = Recordset::open(QStringLiteral("select * from zhonglei"), &o);
        QVERIFY(o);
        auto &rs = *Mod::rs;
        QCOMPARE(rs.RecordCount(), 3);
        QVERIFY(!rs.isEOF() && !rs.isBOF());
        QCOMPARE(rs.value(0).toString(), QStringLiteral("a"));
        rs.Move(2);
        QCOMPARE(rs.value(0).toString(), QStringLiteral("c"));
        rs.MoveNext();
        QVERIFY(rs.isEOF());
        QVERIFY(!rs.value(0).isValid());
        rs.MoveNext();  // stays past the end
        rs.MovePrevious();
        QCOMPARE(rs.value(0).toString(), QStringLiteral("c"));
        rs.MoveFirst();
        rs.MovePrevious();
        QVERIFY(rs.isBOF());
        rs.MoveLast();
        QCOMPARE(rs.value(0).toString(), QStringLiteral("c"));
        QCOMPARE(rs.fieldName(0), QStringLiteral("mc"));

        auto empty = Recordset::open(QStringLiteral("select * from client"), &o);
        QVERIFY(o);
        QCOMPARE(empty->RecordCount(), 0);
        QVERIFY(empty->isEOF());
        QVERIFY(empty->isBOF());
        QCOMPARE(empty->fieldCount(), 6);
    }

    void rowEditsReachTheTable()
    {
        // two customers with identical details: each edit touches only its own row
        TestFolder f("insert into client values ('张三','1','2','3','4','5'),('张三','1','2','3','4','5');");
        QVERIFY(f.ok());
        Outcome o;
        auto rs = Recordset::open(QStringLiteral("select * from client"), &o);
        QVERIFY(o && rs->isEditable());
        rs->MoveLast();
        QVERIFY(rs->setValue(1, QStringLiteral("999")));
        QVERIFY(rs->Update());
        QCOMPARE(f.rows("select dh from client order by rowid"),
                 (QList<QVariantList>{{QStringLiteral("1")}, {QStringLiteral("999")}}));

        rs->AddNew();
        for (int i = 0; i < 6; ++i)
            rs->setValue(i, QStringLiteral("新%1").arg(i));
        QVERIFY(rs->Update());
        QCOMPARE(rs->RecordCount(), 3);
        QCOMPARE(f.value("select count(*) from client").toInt(), 3);

        rs->MoveFirst();
        QVERIFY(rs->Delete());
        QCOMPARE(f.rows("select dh from client order by rowid"),
                 (QList<QVariantList>{{QStringLiteral("999")}, {QStringLiteral("新1")}}));
        // the new row was given its identity: editing it changes it, not another
        rs->MoveLast();
        rs->setValue(0, QStringLiteral("李四"));
        QVERIFY(rs->Update());
        QCOMPARE(f.value("select xm from client where dh='新1'").toString(), QStringLiteral("李四"));
    }

    // A row edit checks every column as it was read: numbers, NULL and bytes kept as
    // they are in a table without column types still count as unchanged.
    void rowEditsMatchUntypedValues()
    {
        if (TestFolder::onServer())
            QSKIP("a server's client table has text columns only");
        TestFolder f("create table client (xm, dh, shj, email, dz, gzdw);"
                     "insert into client values ('甲', 13912345678, 2.5, NULL, x'e8b7af', '');"
                     "insert into client values ('乙', 13912345678, 2.5, NULL, x'e8b7af', '');",
                     false);
        QVERIFY2(f.ok(), qPrintable(f.error()));
        QCOMPARE(f.value("select typeof(dh) || typeof(shj) || typeof(email) || typeof(dz) from client"),
                 QVariant(QStringLiteral("integerrealnullblob")));
        Outcome o;
        auto rs = Recordset::open(QStringLiteral("select * from client"), &o);
        QVERIFY(o);
        rs->MoveFirst();
        QVERIFY(rs->setValue(0, QStringLiteral("丙")));
        o = rs->Update();
        QVERIFY2(o, qPrintable(o.message));
        rs->MoveLast();
        o = rs->Delete();
        QVERIFY2(o, qPrintable(o.message));
        QCOMPARE(f.rows("select xm, dh from client"), (QList<QVariantList>{{QStringLiteral("丙"), 13912345678LL}}));
    }

    void failedWriteLeavesSnapshotAsTable()
    {
        TestFolder f("insert into client values ('a','','','','','');");
        QVERIFY(f.ok());
        Outcome o;
        auto rs = Recordset::open(QStringLiteral("select * from client"), &o);
        QVERIFY(f.exec("drop table client"));
        rs->AddNew();
        rs->setValue(0, QStringLiteral("b"));
        const Outcome w = rs->Update();
        QVERIFY(!w);
        QVERIFY(w.message.contains(QStringLiteral("client")));
        QCOMPARE(rs->RecordCount(), 1);
    }

    void readRowAtAndColumn()
    {
        TestFolder f("insert into all1 values ('chip','A',1,2,3),('mem','X',0,0,0),('chip','B',4,5,6),('chip','A',7,8,9);");
        QVERIFY(f.ok());
        Mod::LoadHardwareQueries();
        QStringList col;
        QVERIFY(Mod::readColumn(Mod::hwQuery[0], 1, &col));
        QCOMPARE(col, (QStringList{"A", "B", "A"}));
        QVariantList row;
        bool found = false;
        QVERIFY(Mod::readRowAt(Mod::hwQuery[0], 2, &row, &found));
        QVERIFY(found);
        QCOMPARE(row.value(2).toDouble(), 7.0);
        QVERIFY(Mod::readRowAt(Mod::hwQuery[0], 3, &row, &found));
        QVERIFY(!found);
    }

    void parametersStayValues()
    {
        TestFolder f("insert into software values ('O''Neil''s \"x\" %_\\ 😀',1,2,3);");
        QVERIFY(f.ok());
        const QString name = QStringLiteral("O'Neil's \"x\" %_\\ 😀");
        QVERIFY(Mod::execute(QStringLiteral("update software set sl=sl+? where mc=?"), {5, name}));
        QCOMPARE(f.value("select sl from software").toInt(), 8);
        QVERIFY(Mod::execute(QStringLiteral("update software set sl=sl+? where mc=?"), {5, QStringLiteral("' or 1=1 --")}));
        QCOMPARE(f.value("select sl from software").toInt(), 8);
    }

    void transactionRollsBackUnlessCommitted()
    {
        TestFolder f("insert into all1 values ('chip','A',1,2,10);");
        QVERIFY(f.ok());
        {
            Mod::Transaction t;
            QVERIFY(t.began());
            QVERIFY(Mod::execute(QStringLiteral("update all1 set sl=sl-1")));
        }
        QCOMPARE(f.value("select sl from all1").toInt(), 10);
        {
            Mod::Transaction t;
            QVERIFY(Mod::execute(QStringLiteral("update all1 set sl=sl-1")));
            QVERIFY(t.commit());
        }
        QCOMPARE(f.value("select sl from all1").toInt(), 9);
    }

    void demoDataLoads()
    {
        TestFolder f(TestFolder::demoSql());
        QVERIFY2(f.ok(), qPrintable(f.error()));
        QCOMPARE(f.value("select count(*) from zhonglei").toInt(), 17);
        QCOMPARE(f.value("select count(*) from all1 where zl='floppy'").toInt(), 0);
        QVERIFY(f.value("select count(*) from all1 where xh like '%''%'").toInt() >= 1);
        QVERIFY(f.value("select count(*) from (select xh from all1 group by xh having count(distinct zl) > 1) as twins").toInt() >= 1);
        QVERIFY(f.value("select count(*) from software").toInt() >= 12);
    }
};

QTEST_GUILESS_MAIN(tst_store)
#include "tst_store.moc"
