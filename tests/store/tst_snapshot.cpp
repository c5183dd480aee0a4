// Results that SQLite holds in a temporary table and that are read a page at a
// time, and lists read one column at a time: the same rows, values and order as
// the plain read, and still a snapshot.
#include "store/Mod.h"
#include "support/QueryShape.h"
#include "store/sqlite/SnapshotTable.h"
#include "support/TestFolder.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// More rows than one page, of every kind a column can hold.
const int Rows = 3 * SnapshotTable::PageRows + 17;

QString manyRows()
{
    return QStringLiteral(
               "insert into all1 with recursive n(k) as (select 1 union all select k + 1 from n where k < %1) "
               "select case when k % 3 = 0 then 'box' else 'mem' end, "
               "  case when k % 50 = 0 then 'O''Brien ' || k when k % 51 = 0 then '123' else '机箱 ' || k end, "
               "  case when k % 7 = 0 then null when k % 2 = 0 then 1200.5 else 850 end, "
               "  k * 1.25, "
               "  case when k % 40 = 0 then 'abc' else k end "
               "from n;"
               "insert into client with recursive n(k) as (select 1 union all select k + 1 from n where k < %1) "
               "select '客户' || k, 'd' || k, null, 'e' || k, 'a' || k, 'g' || k from n;")
        .arg(Rows);
}

// The rows as a plain read gives them.
QList<QVariantList> plainRows(const QString &sql)
{
    QSqlQuery q(Mod::conn());
    q.setForwardOnly(true);
    q.exec(sql);
    QList<QVariantList> out;
    while (q.next()) {
        QVariantList row;
        for (int c = 0; c < q.record().count(); ++c)
            row << q.value(c);
        out << row;
    }
    return out;
}

int temporaryTables()
{
    QSqlQuery q(Mod::conn());
    q.exec(QStringLiteral("select count(*) from sqlite_temp_master where type = 'table'"));
    return q.next() ? q.value(0).toInt() : -1;
}

// Same value and same kind of value: a number shown as "850" must not come back as text.
bool same(const QVariant &a, const QVariant &b)
{
    return a.typeId() == b.typeId() && a.isNull() == b.isNull() && a == b;
}

} // namespace

class tst_snapshot : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        if (TestFolder::onServer())
            QSKIP("SQLite only: the server reads in its own row order");
    }

    void sameRowsAsThePlainRead_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("editable");
        QTest::newRow("a category, pages") << "select * from all1 where zl='box'" << false;
        QTest::newRow("a whole table, pages, editable") << "select * from all1" << true;
        QTest::newRow("a few rows, held at once") << "select * from all1 where xh like 'O''Brien%'" << false;
        QTest::newRow("no rows") << "select * from all1 where zl='scanner'" << false;
    }
    void sameRowsAsThePlainRead()
    {
        QFETCH(QString, sql);
        QFETCH(bool, editable);
        TestFolder t(manyRows());
        QVERIFY2(t.ok(), qPrintable(t.error()));
        const QList<QVariantList> expected = plainRows(sql);

        Outcome o;
        auto rs = Recordset::open(sql, &o);
        QVERIFY2(o, qPrintable(o.message));
        QCOMPARE(rs->RecordCount(), expected.size());
        QCOMPARE(rs->fieldNames(), (QStringList{"zl", "xh", "sj", "bj", "sl"}));
        QCOMPARE(rs->isEditable(), editable);
        // from the back, so that pages are read out of order
        for (int r = expected.size() - 1; r >= 0; --r)
            for (int c = 0; c < 5; ++c)
                QVERIFY2(same(rs->valueAt(r, c), expected[r][c]), qPrintable(QStringLiteral("row %1 column %2").arg(r).arg(c)));
        // the cursor reads the same rows
        rs->MoveLast();
        if (!expected.isEmpty())
            QVERIFY(same(rs->value(1), expected.last()[1]));
        rs->MoveFirst();
        rs->Move(SnapshotTable::PageRows);
        if (expected.size() > SnapshotTable::PageRows)
            QVERIFY(same(rs->value(4), expected[SnapshotTable::PageRows][4]));
        QCOMPARE(rs->rows().size(), expected.size());
        QVERIFY(!rs->valueAt(expected.size(), 0).isValid());
        QVERIFY(!rs->valueAt(-1, 0).isValid());
    }

    // Changes made after the query ran do not show, also in pages not read yet.
    void stillASnapshot()
    {
        TestFolder t(manyRows());
        QVERIFY2(t.ok(), qPrintable(t.error()));
        Outcome o;
        auto rs = Recordset::open(QStringLiteral("select * from all1 where zl='mem'"), &o);
        QVERIFY(o);
        const int n = rs->RecordCount();
        QVERIFY(n > 2 * SnapshotTable::PageRows);
        const QVariant before = plainRows(QStringLiteral("select * from all1 where zl='mem'")).last()[4];
        QVERIFY(t.exec(QStringLiteral("update all1 set sl = -1; delete from all1 where rowid % 2 = 0")));
        QVERIFY(same(rs->valueAt(n - 1, 4), before));
        QCOMPARE(rs->RecordCount(), n);

        auto fresh = Recordset::open(QStringLiteral("select * from all1 where zl='mem'"), &o);
        QVERIFY(fresh->RecordCount() < n);
        QCOMPARE(fresh->valueAt(fresh->RecordCount() - 1, 4).toInt(), -1);
    }

    // Row edits of a result read a page at a time still touch exactly their row.
    void editsTouchTheirRow()
    {
        TestFolder t(manyRows());
        QVERIFY2(t.ok(), qPrintable(t.error()));
        Outcome o;
        auto rs = Recordset::open(QStringLiteral("select * from client"), &o);
        QVERIFY(o);
        QVERIFY(rs->isEditable());
        QCOMPARE(rs->RecordCount(), Rows);

        rs->MoveLast();
        QVERIFY(rs->setValue(0, QStringLiteral("改过")));
        QVERIFY(rs->Update());
        QCOMPARE(t.value(QStringLiteral("select xm from client where dh = ?"), {QStringLiteral("d%1").arg(Rows)}).toString(),
                 QStringLiteral("改过"));

        // a row in a page not read yet
        rs->MoveFirst();
        rs->Move(2 * SnapshotTable::PageRows + 3);
        const QString gone = rs->value(1).toString();
        const QString next = rs->valueAt(rs->position() + 1, 1).toString();
        QVERIFY(rs->Delete());
        QCOMPARE(t.value(QStringLiteral("select count(*) from client where dh = ?"), {gone}).toInt(), 0);
        QCOMPARE(rs->RecordCount(), Rows - 1);
        QCOMPARE(rs->value(1).toString(), next);
        QCOMPARE(t.value(QStringLiteral("select count(*) from client")).toInt(), Rows - 1);

        rs->AddNew();
        QVERIFY(rs->setValue(0, QStringLiteral("新客户")));
        QVERIFY(rs->Update());
        QCOMPARE(rs->RecordCount(), Rows);
        QCOMPARE(t.value(QStringLiteral("select count(*) from client where xm = '新客户'")).toInt(), 1);
    }

    void temporaryTableGoesWithTheResult()
    {
        TestFolder t(manyRows());
        QVERIFY2(t.ok(), qPrintable(t.error()));
        Outcome o;
        auto small = Recordset::open(QStringLiteral("select * from zhonglei"), &o);
        QCOMPARE(temporaryTables(), 0);
        {
            auto big = Recordset::open(QStringLiteral("select * from all1"), &o);
            QCOMPARE(temporaryTables(), 1);
            big->valueAt(Rows - 1, 0);
            QCOMPARE(temporaryTables(), 1);
            big->rows();  // everything read: SQLite's copy is no longer needed
            QCOMPARE(temporaryTables(), 0);
            big = Recordset::open(QStringLiteral("select * from all1"), &o);
            QCOMPARE(temporaryTables(), 1);
        }
        QCOMPARE(temporaryTables(), 0);
    }

    // A large copy goes a moment after its result, so that a window closes without
    // waiting for SQLite to free its pages.
    void aLargeCopyGoesSoonAfter()
    {
        TestFolder t(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000) "
                                    "insert into all1 select 'box', 'm' || i, i, i, i from n;"));
        QVERIFY2(t.ok(), qPrintable(t.error()));
        Outcome o;
        auto big = Recordset::open(Queries::category(13), &o, 1, Recordset::Read::Paged, Recordset::Keys::Kept);
        QVERIFY(o);
        QCOMPARE(temporaryTables(), 1);
        big.reset();
        QCOMPARE(temporaryTables(), 1);
        QTRY_COMPARE(temporaryTables(), 0);
    }

    // The lists of three windows over a million models: SQLite keeps their copies in a
    // bounded cache and a temporary file, not all in the program's memory (120 MiB more
    // when they stayed in memory; the identities kept beside the entries are 24 MiB).
    void manyListsStayOutOfMemory()
    {
        TestFolder t(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000000) "
                                    "insert into all1 select 'box', 'model number ' || i, i, i, i from n;"));
        QVERIFY2(t.ok(), qPrintable(t.error()));
        const auto resident = [] {
            QFile statm(QStringLiteral("/proc/self/statm"));
            if (!statm.open(QIODevice::ReadOnly))
                return -1.0;
            return statm.readAll().split(' ').value(1).toDouble() * 4096 / (1024 * 1024);
        };
        const double before = resident();
        std::vector<std::shared_ptr<Recordset>> lists;
        for (int k = 0; k < 3; ++k) {
            Outcome o;
            lists.push_back(Recordset::open(Queries::category(13), &o, 1, Recordset::Read::Paged, Recordset::Keys::Kept));
            QVERIFY2(o, qPrintable(o.message));
            QCOMPARE(lists.back()->RecordCount(), 1000000);
        }
        QCOMPARE(lists.back()->valueAt(999999, 0).toString(), QStringLiteral("model number 1000000"));
        const double grown = resident() - before;
        QVERIFY2(grown < 80, qPrintable(QStringLiteral("%1 MiB").arg(grown)));
    }

    // A list read one column at a time keeps the order of the whole query.
    void oneColumnInQueryOrder_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("narrowed");
        QTest::newRow("category by its index") << "select * from all1 where zl='box'" << 1 << true;
        QTest::newRow("whole table") << "select * from zhonglei" << 0 << true;
        // the index on mc holds every column asked: SQLite would read it in mc order
        QTest::newRow("covering index") << "select * from software" << 0 << false;
        QTest::newRow("ordered") << "select * from all1 where zl='box' order by sj" << 1 << false;
    }
    void oneColumnInQueryOrder()
    {
        QFETCH(QString, sql);
        QFETCH(int, column);
        QFETCH(bool, narrowed);
        TestFolder t(manyRows()
                     + QStringLiteral(";insert into software values ('丙', 1, 2, 3), ('甲', 1, 2, 3), ('乙', 1, 2, 3);"
                                      "insert into zhonglei values ('机箱'), ('芯片'), ('内存');"));
        QVERIFY2(t.ok(), qPrintable(t.error()));
        QCOMPARE(QueryShape::singleColumn(sql, column).isEmpty(), !narrowed);

        QStringList expected;
        for (const QVariantList &row : plainRows(sql))
            expected << row[column].toString();
        QStringList read;
        QVERIFY(Mod::readColumn(sql, column, &read));
        QCOMPARE(read, expected);
    }
};

QTEST_GUILESS_MAIN(tst_snapshot)
#include "tst_snapshot.moc"
