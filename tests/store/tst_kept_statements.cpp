// On the file each statement text stays prepared once its reader gives it back. A kept
// statement must read as a fresh one would: after another counter's change and a change
// of the table itself, after it failed, on its own connection only, and never with a
// read of the file left open behind it (which would hide what other counters commit
// and refuse the next sale).
#include "store/Connection.h"
#include "store/Mod.h"
#include "store/Operations.h"
#include "store/Query.h"
#include "store/Recordset.h"
#include "support/TestFolder.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

const QString Rows = QStringLiteral("insert into all1 values ('chip','A',100,80,5),('chip','B',200,150,7);");

// The row of model `name` in category 0, found by its rowid as a pick finds it.
Outcome pick(const QString &name, QVariantList *row, bool *found)
{
    QSqlQuery q(Mod::conn());
    q.exec(QStringLiteral("select rowid from all1 where xh = '%1'").arg(name));
    const qint64 key = q.next() ? q.value(0).toLongLong() : -1;
    return Mod::readRowByKey(Queries::category(0), key, row, found);
}

// A statement on a connection of another counter.
void elsewhere(const QString &sql)
{
    QSqlDatabase other = QSqlDatabase::database(QStringLiteral("other"));
    QSqlQuery q(other);
    QVERIFY2(q.exec(sql), qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
}

} // namespace

class KeptStatementsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (TestFolder::onServer())
            QSKIP("the file's engine");
    }

    void cleanup()
    {
        if (QSqlDatabase::contains(QStringLiteral("other")))
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
    }

    // Another counter changes a price and the stock after a pick: the next reads and the
    // sale see it, and the sale's stock adds up.
    void aPickLeavesNoReadOpen()
    {
        TestFolder f(Rows);
        QVERIFY2(f.ok(), qPrintable(f.error()));
        QVERIFY(f.openAnother(QStringLiteral("other")));
        QVariantList row;
        bool found = false;
        for (int k = 0; k < 2; ++k)  // the second is the kept statement
            QVERIFY(pick(QStringLiteral("A"), &row, &found) && found);
        QCOMPARE(row.value(2).toDouble(), 100.0);

        elsewhere(QStringLiteral("update all1 set sj = 111, sl = sl + 10 where xh = 'A'"));
        QStringList prices;
        QVERIFY(Mod::readColumn(Queries::category(0), 2, &prices));
        QCOMPARE(prices, (QStringList{"111", "200"}));
        QVERIFY(pick(QStringLiteral("A"), &row, &found) && found);
        QCOMPARE(row.value(2).toDouble(), 111.0);

        for (int k = 0; k < 2; ++k) {
            const Outcome sold = Operations::sellPc({"A", "B"}, 1, QStringLiteral("1"));
            QVERIFY2(sold, qPrintable(sold.message));
            elsewhere(QStringLiteral("update all1 set sl = sl + 100 where xh = 'B'"));
        }
        QCOMPARE(f.rows(QStringLiteral("select sl from all1 order by xh")),
                 (QList<QVariantList>{{13}, {205}}));
        // nothing holds the file: closing makes it a plain file again
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        Mod::closeDatabase();
        QVERIFY(!QFileInfo::exists(f.dbPath() + QStringLiteral("-wal")));
    }

    // The table changes under a kept statement (a column added, the table gone and back):
    // each read reads the table as it is, and one that failed does not fail the next.
    void aKeptStatementFollowsTheTable()
    {
        TestFolder f(Rows);
        QVERIFY2(f.ok(), qPrintable(f.error()));
        QVERIFY(f.openAnother(QStringLiteral("other")));
        QVariantList row;
        bool found = false;
        QVERIFY(pick(QStringLiteral("B"), &row, &found) && found);
        QCOMPARE(row.size(), 5);

        elsewhere(QStringLiteral("alter table all1 add column note text default 'n'"));
        QVERIFY(pick(QStringLiteral("B"), &row, &found) && found);
        QCOMPARE(row.size(), 6);
        QCOMPARE(row.value(5).toString(), QStringLiteral("n"));

        // gone while kept, then gone while nothing is kept: told so, twice
        elsewhere(QStringLiteral("alter table all1 rename to all1_aside"));
        for (int k = 0; k < 2; ++k) {
            const Outcome o = Mod::readRowByKey(Queries::category(0), 2, &row, &found);
            QVERIFY(!o);
            QVERIFY2(o.message.contains(QStringLiteral("数据库里缺少这个窗口需要的表或列")), qPrintable(o.message));
        }
        elsewhere(QStringLiteral("alter table all1_aside rename to all1"));
        QVERIFY(pick(QStringLiteral("B"), &row, &found) && found);
        QCOMPARE(row.value(1).toString(), QStringLiteral("B"));
        QCOMPARE(row.value(4).toInt(), 7);
    }

    // A transaction on the file holds its write lock from its begin, also with windows' rows
    // in temporary tables: another counter cannot write until it ends, and a file that can only
    // be read begins as before and refuses the write.
    void aTransactionHoldsTheFileFromItsBegin()
    {
        TestFolder f(Rows);
        QVERIFY2(f.ok(), qPrintable(f.error()));
        Outcome o;
        const auto held = Recordset::open(Queries::category(0), &o, 1, Recordset::Read::Paged, Recordset::Keys::Kept);  // a list's rows, in a temporary table
        QVERIFY(o);
        QVERIFY(f.openAnother(QStringLiteral("other")));
        QSqlDatabase other = QSqlDatabase::database(QStringLiteral("other"));
        QSqlQuery q(other);
        QVERIFY(q.exec(QStringLiteral("pragma busy_timeout=0")));
        {
            Mod::Transaction t;
            QVERIFY(t.began());
            QVERIFY(!q.exec(QStringLiteral("begin immediate")));
            QVERIFY2(q.lastError().text().contains(QStringLiteral("locked")), qPrintable(q.lastError().text()));
            QVERIFY(Mod::execute(QStringLiteral("update all1 set sl = 1 where xh = 'A'")));
            QVERIFY(t.commit());
        }
        QVERIFY(q.exec(QStringLiteral("begin immediate")));
        QVERIFY(q.exec(QStringLiteral("rollback")));
        QCOMPARE(held->RecordCount(), 2);
    }

    // The same text on two connections, each on its own file: each reads its own rows,
    // also when a statement of one is given back to the other; and a database opened anew
    // reads its own.
    void aKeptStatementBelongsToItsConnection()
    {
        TestFolder mine(QStringLiteral("insert into all1 values ('chip','A',1,2,3);"));
        QVERIFY2(mine.ok(), qPrintable(mine.error()));
        const QString path = mine.dbPath();
        TestFolder conns(QStringLiteral("insert into all1 values ('chip','C',1,2,9);"));
        QVERIFY2(conns.ok(), qPrintable(conns.error()));
        Connection second(QStringLiteral("second"));
        QVERIFY(second.openFile(path));
        const QString sql = QStringLiteral("select xh, sl from all1 where zl = ?");
        const auto read = [&](Connection &c) {
            QSqlQuery q(c.database());
            q.setForwardOnly(true);
            const Outcome o = c.read(q, sql, {QStringLiteral("chip")});
            const QString got = o && q.next() ? q.value(0).toString() : o.message;
            q.finish();
            return std::make_pair(got, std::move(q));
        };
        for (int k = 0; k < 3; ++k) {
            auto [onSecond, q2] = read(second);
            QCOMPARE(onSecond, QStringLiteral("A"));
            Mod::connection().release(q2);  // each given to the other connection: not taken
            auto [onConn, q1] = read(Mod::connection());
            QCOMPARE(onConn, QStringLiteral("C"));
            second.release(q1);
        }
        second.close();

        // conn closed and opened on the other file: the statement of the first is gone with it
        Mod::closeDatabase();
        Mod::setProgramFolder(mine.path());
        QVERIFY(Mod::OpenDatabase());
        QCOMPARE(read(Mod::connection()).first, QStringLiteral("A"));
        Mod::closeDatabase();
        Mod::setProgramFolder(conns.path());
        QVERIFY(Mod::OpenDatabase());
        QCOMPARE(read(Mod::connection()).first, QStringLiteral("C"));
    }
};

QTEST_GUILESS_MAIN(KeptStatementsTest)
#include "tst_kept_statements.moc"
