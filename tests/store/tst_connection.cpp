// A connection owns its engine: a second one, opened beside conn or with conn closed,
// runs its statements and its engine's own reads (the plan check behind a one-column
// list) on its own database, and closing it leaves conn as it was.
#include "store/Connection.h"
#include "store/Mod.h"
#include "store/Query.h"
#include "store/sqlite/SqliteEngine.h"
#include "support/TestFolder.h"

#include <QSqlQuery>
#include <QtTest>

class ConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void aSecondConnectionRunsOnItsOwnFile()
    {
        if (TestFolder::onServer())
            QSKIP("the file's engine");
        TestFolder mine("insert into all1 values ('chip','A',1,2,3);");
        QVERIFY2(mine.ok(), qPrintable(mine.error()));
        const QString path = mine.dbPath();
        TestFolder conns("insert into all1 values ('chip','B',1,2,7),('chip','C',1,2,8);");
        QVERIFY2(conns.ok(), qPrintable(conns.error()));

        Connection second(QStringLiteral("second"));
        const Outcome opened = second.openFile(path);
        QVERIFY2(opened, qPrintable(opened.message));
        QVERIFY(second.file());
        QVERIFY(!second.server());

        // the one column of a category, checked by the engine's own plan reads: on its file,
        // also while conn is closed
        Mod::closeDatabase();
        Select s;
        QVERIFY(second.engine().select(Queries::category(0), false, 1, &s));
        QVERIFY2(s.onlyColumn, qPrintable(s.sql));
        QSqlQuery q(second.database());
        QVERIFY(second.read(q, s.sql, s.params));
        QStringList models;
        while (q.next())
            models << q.value(0).toString();
        QCOMPARE(models, QStringList{"A"});

        // a transaction of its own, rolled back, and a change kept
        QVERIFY(second.begin());
        QVERIFY(second.write(QStringLiteral("update all1 set sl = 0")));
        QVERIFY(second.rollback());
        QVERIFY(second.write(QStringLiteral("update all1 set sl = coalesce(sl, 0) + ? where xh = ?"), {2, "A"}));
        second.close();
        QVERIFY(!second.isOpen());
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("second")));

        QVERIFY(Mod::OpenDatabase());
        QCOMPARE(conns.value("select group_concat(sl) from all1").toString(), QStringLiteral("7,8"));
        Mod::closeDatabase();
        QVERIFY(second.openFile(path));
        QSqlQuery again(second.database());
        QVERIFY(second.read(again, QStringLiteral("select sl from all1")));
        QVERIFY(again.next());
        QCOMPARE(again.value(0).toInt(), 5);
        second.close();
    }
};

QTEST_GUILESS_MAIN(ConnectionTest)
#include "tst_connection.moc"
