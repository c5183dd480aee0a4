// The queries the windows run: each text has its description beside it, and the
// description reads the same rows in the same order as the text, on the file and
// on the server, whole, a page at a time, one column at a time and one row at a time.
#include "records/frmxsjl.h"
#include "store/Connection.h"
#include "store/Mod.h"
#include "store/Numbers.h"
#include "software_stock/SoftwareTitles.h"
#include "support/Named.h"
#include "support/TestFolder.h"
#include "widgets/DataGrid.h"

#include <QtTest>

namespace {

// More than one page in a category, every kind of value, and on a server rows that
// were changed after they were written, so that they stand elsewhere in its storage.
QString shopRows()
{
    return QStringLiteral(
        "insert into all1 with recursive n(k) as (select 1 union all select k + 1 from n where k < 700) "
        "select case when k % 5 = 0 then 'chip' when k % 5 = 1 then 'mem' else 'box' end, "
        "  case when k % 9 = 0 then 'O''Brien ' || k else '型号 ' || (1000 - k) end, "
        "  case when k % 7 = 0 then null else k * 1.5 end, k * 2, "
        "  k from n;"
        "update all1 set sl = sl + 1 where xh like '%3';"
        "insert into software values ('丙', 1, 2, 3), ('甲', null, 2.5, 0), ('乙', 1, 2, 3);"
        "update software set sl = 4 where mc = '丙';"
        "insert into zhonglei values ('机箱'), ('芯片'), ('内存');"
        "insert into client values ('甲','1','','','',''), ('乙',null,'2','','',''), ('丙','3','','','','');"
        "update client set dh = '9' where xm = '甲';"
        "insert into selldata values ('内存',150,180,2,360,60), ('硬盘',500,600,1,600,100);");
}

QStringList texts(const QList<QVariantList> &rows, int column = -1)
{
    QStringList out;
    for (const QVariantList &r : rows) {
        QStringList cells;
        for (int c = 0; c < r.size(); ++c)
            if (column < 0 || c == column)
                cells << (r[c].isNull() ? QStringLiteral("NULL") : Numbers::fieldText(r[c]));
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// Every row of r read from the back, so that its pages are read out of order.
QStringList backwards(const Recordset &r)
{
    QStringList out;
    for (int row = r.RecordCount() - 1; row >= 0; --row) {
        QVariantList values;
        for (int c = 0; c < r.fieldCount(); ++c)
            values << r.valueAt(row, c);
        out.prepend(texts({values}).value(0));
    }
    return out;
}

} // namespace

class tst_queries : public QObject
{
    Q_OBJECT
private slots:
    // A text without a description would be read only, and on a server in no fixed order.
    void everyTextOfTheWindowsIsDescribed()
    {
        Mod::LoadHardwareQueries();
        Mod::LoadKindQuery();
        Mod::LoadClientQuery();
        QStringList all(std::begin(Mod::hwQuery), std::end(Mod::hwQuery));
        all << Mod::kindQuery << Mod::clientQuery << SoftwareTitles::Query << QStringLiteral("select * from selldata");
        for (const QString &text : all) {
            const Query q = Query::of(text);
            QVERIFY2(q.described(), qPrintable(text));
            QCOMPARE(q.text, text);
        }
        QCOMPARE(Query::of(Mod::hwQuery[13]).params, QVariantList{QStringLiteral("box")});
        QVERIFY(Query::of(Mod::clientQuery).wholeRows());
        QVERIFY(!Query::of(Mod::hwQuery[0]).wholeRows());
        // a text the store has no description for is run as written
        QVERIFY(!Query::of(QStringLiteral("select * from client order by xm")).described());
        QVERIFY(!Query::of(QStringLiteral("select * from all1 where zl='chip' ")).described());
        QVERIFY(!Query::of(QStringLiteral("select * from client"), {1}).described());
    }

    void textAndDescriptionGiveTheSameRows_data()
    {
        QTest::addColumn<int>("which");
        const QList<Query> all = Queries::all();
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(qPrintable(all[i].text)) << i;
    }
    void textAndDescriptionGiveTheSameRows()
    {
        QFETCH(int, which);
        TestFolder f(shopRows());
        QVERIFY2(f.ok(), qPrintable(f.error()));
        const Query q = Queries::all().at(which);
        // the text as written; on a server in its fixed row order, without vandrel_row
        const QList<QVariantList> expected = f.rows(q.text);
        const QStringList rows = texts(expected);
        if (q.text == QLatin1String("select * from all1 where zl='box'"))
            QVERIFY(expected.size() > 256);  // more than a page

        Outcome o;
        auto paged = Recordset::open(q, &o);
        QVERIFY2(o, qPrintable(o.message));
        QCOMPARE(paged->isEditable(), q.wholeRows());
        QCOMPARE(paged->RecordCount(), expected.size());
        QCOMPARE(backwards(*paged), rows);
        QCOMPARE(texts(QList<QVariantList>(Recordset::open(q.text, &o)->rows())), rows);

        const int columns = expected.isEmpty() ? 1 : expected[0].size();
        for (int c = 0; c < columns; ++c) {
            auto one = Recordset::open(q, &o, c);
            QVERIFY2(o, qPrintable(o.message));
            QCOMPARE(one->fieldCount(), 1);
            QStringList read;
            for (int r = 0; r < one->RecordCount(); ++r)
                read << (one->valueAt(r, 0).isNull() ? QStringLiteral("NULL") : Numbers::fieldText(one->valueAt(r, 0)));
            QCOMPARE(read, texts(expected, c));
            QStringList column;
            QVERIFY(Mod::readColumn(q.text, c, &column));
            QCOMPARE(column.size(), expected.size());
            for (int r = 0; r < expected.size(); ++r)
                QCOMPARE(column[r], Numbers::fieldText(expected[r][c]));
        }

        for (const int at : {0, int(expected.size()) / 2, int(expected.size()) - 1, int(expected.size())}) {
            if (at < 0)
                continue;
            QVariantList row;
            bool found = false;
            QVERIFY(Mod::readRowAt(q.text, at, &row, &found));
            QCOMPARE(found, at < expected.size());
            if (found)
                QCOMPARE(texts({row}), QStringList{rows[at]});
        }
    }

    // What a window may do with its rows follows from what it reads, not from how
    // the query is spelled: every column of the whole table, in any order, can be edited.
    void anOrderOfItsOwnKeepsTheRowsEditable()
    {
        TestFolder f(shopRows());
        QVERIFY2(f.ok(), qPrintable(f.error()));
        Query q = Queries::wholeTable(QStringLiteral("client"));
        q.order = QStringLiteral("xm desc");
        Outcome o;
        auto rows = Recordset::open(q, &o);
        QVERIFY2(o, qPrintable(o.message));
        QVERIFY(rows->isEditable());
        QCOMPARE(texts(QList<QVariantList>(rows->rows())),
                 texts(f.rows(QStringLiteral("select * from client order by xm desc"))));
        rows->MoveFirst();
        QCOMPARE(rows->value(0).toString(), QStringLiteral("甲"));
        QVERIFY(rows->setValue(2, QStringLiteral("139")));
        QVERIFY2(rows->Update(), "edit");
        QCOMPARE(f.value(QStringLiteral("select shj from client where xm = '甲'")).toString(), QStringLiteral("139"));
        QCOMPARE(f.value(QStringLiteral("select count(*) from client where shj = '139'")).toInt(), 1);

        // the same order as a text of its own: read as written, and a change says it cannot be made
        auto plain = Recordset::open(QStringLiteral("select * from client order by xm desc"), &o);
        QVERIFY(o);
        QVERIFY(!plain->isEditable());
        plain->MoveFirst();
        plain->setValue(1, QStringLiteral("0"));
        const Outcome refused = plain->Update();
        QVERIFY(!refused);
        QCOMPARE(refused.message, QStringLiteral("这个查询结果不能修改。"));
        QCOMPARE(f.value(QStringLiteral("select dh from client where xm = '甲'")).toString(), QStringLiteral("9"));
    }

    // A grid reads its pages when they are shown: they show the rows as they stood when
    // it opened, whatever was changed, read again or reconnected since, and an edit on a
    // late page reaches the row it shows.
    void pagesReadLaterShowTheRowsAsTheyWere()
    {
        TestFolder f(shopRows());
        QVERIFY2(f.ok(), qPrintable(f.error()));
        const Query q = Queries::wholeTable(QStringLiteral("all1"));
        const QStringList before = texts(f.rows(q.text));
        QVERIFY(before.size() > 2 * 256);
        Outcome o;
        auto grid = Recordset::open(q, &o);
        QVERIFY2(o, qPrintable(o.message));
        QVERIFY(grid->isEditable());
        QCOMPARE(grid->RecordCount(), before.size());
        // only the first page is read now (rows() would read them all)
        QCOMPARE(grid->valueAt(0, 1).toString(), before[0].section(QLatin1Char('|'), 1, 1));
        // a list with values bound: its statement is kept prepared on a server
        Mod::LoadHardwareQueries();
        const Query boxes = Query::of(Mod::hwQuery[13]);
        const QStringList boxesBefore = texts(f.rows(boxes.text));
        auto list = Recordset::open(boxes, &o);
        QVERIFY2(o, qPrintable(o.message));
        QVERIFY(list->RecordCount() > 256);
        QCOMPARE(list->valueAt(0, 1).toString(), boxesBefore[0].section(QLatin1Char('|'), 1, 1));

        QVERIFY(f.exec(QStringLiteral("update all1 set sl = sl + 100 where xh <> '型号 301'; delete from all1 where sl % 2 = 0")));
        // the same statement again, while the first grid's rows are still to be read
        auto again = Recordset::open(q, &o);
        QVERIFY2(o, qPrintable(o.message));
        const QStringList after = texts(f.rows(q.text));
        QCOMPARE(again->RecordCount(), after.size());
        QCOMPARE(texts(QList<QVariantList>(again->rows())), after);
        auto boxesAgain = Recordset::open(boxes, &o);
        QVERIFY2(o, qPrintable(o.message));
        QCOMPARE(texts(QList<QVariantList>(boxesAgain->rows())), texts(f.rows(boxes.text)));
        if (Mod::connection().server())
            QVERIFY(Mod::connection().reconnect());

        QCOMPARE(backwards(*grid), before);
        QCOMPARE(backwards(*list), boxesBefore);

        // a row left as it was, on the last page: its edit reaches it alone
        grid->MoveFirst();
        grid->Move(grid->RecordCount() - 2);
        QCOMPARE(grid->value(1).toString(), QStringLiteral("型号 301"));
        QVERIFY(grid->setValue(4, 7777));
        const Outcome saved = grid->Update();
        QVERIFY2(saved, qPrintable(saved.message));
        QCOMPARE(texts(f.rows(QStringLiteral("select xh from all1 where sl = 7777"))), QStringList{QStringLiteral("型号 301")});
    }

    // The window makes its grid's result the shared rs; the grid never touches rs.
    void theWindowAssignsRs()
    {
        TestFolder f(shopRows());
        QVERIFY2(f.ok(), qPrintable(f.error()));
        Mod::rs = std::make_shared<Recordset>();
        DataGrid grid;
        QVERIFY(grid.showQuery(QStringLiteral("select * from selldata"), {}));
        QCOMPARE(Mod::rs->RecordCount(), 0);
        frmxsjl window;
        window.Load();
        QCOMPARE(Mod::rs, named<DataGrid>(&window, "dgd")->result());
        QCOMPARE(Mod::rs->RecordCount(), 2);
    }
};

QTEST_MAIN(tst_queries)
#include "tst_queries.moc"
