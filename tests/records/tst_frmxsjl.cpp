/*
 * Checks a read-only record grid against a temporary database, with its window loaded directly or
 * opened from the main window's menu. Each test makes its TestFolder first, because Load queries
 * the tables as they stand at that moment; the data is then read back through the grid's model.
 * Mod::rs is shared with the program: one test replaces it after loading to show that the grid
 * keeps its own result, another follows who assigns it.
 */
#include "records/frmxsjl.h"
#include "shell/MDIfrm.h"
#include "store/Mod.h"
#include "support/MessageBoxAnswerer.h"
#include "support/Named.h"
#include "support/TestFolder.h"

#include <QHeaderView>
#include <QtTest>

namespace {

QStringList headings(const frmxsjl &f)
{
    QStringList out;
    const QAbstractItemModel *m = named<DataGrid>(&f, "dgd")->model();
    for (int c = 0; c < m->columnCount(); ++c)
        out << m->headerData(c, Qt::Horizontal).toString();
    return out;
}

// Each row becomes one string with its cells joined by '|', so a whole grid compares as a list. A
// NULL gives an empty string and keeps its place: the 软件 row reads 软件||99|1|99|0.
QStringList cells(const frmxsjl &f)
{
    QStringList out;
    const QAbstractItemModel *m = named<DataGrid>(&f, "dgd")->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < m->columnCount(); ++c)
            row << m->index(r, c).data().toString();
        out << row.join(QLatin1Char('|'));
    }
    return out;
}

const QStringList Headings = {"商品名称", "实价", "报价", "数量", "总金额", "利润"};

} // namespace

class tst_frmxsjl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        MDIfrm::setProgramEnder([] {});
    }

    void grid_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("empty table") << QString() << Headings << QStringList();
        QTest::newRow("rows as stored, in query order")
            << "insert into selldata values ('内存',150,180.5,2,361,61),('软件',NULL,99,1,99,0);" << Headings
            << QStringList{"内存|150|180.5|2|361|61", "软件||99|1|99|0"};
        // The alter has to run before the insert, which names no columns and gives seven values.
        // The seventh column has no caption of its own, so its field name follows the usual six.
        QTest::newRow("an extra column under its field name")
            << "alter table selldata add column rq text; insert into selldata values ('鼠标',20,30,1,30,10,'2003-5-1');"
            << Headings + QStringList{"rq"} << QStringList{"鼠标|20|30|1|30|10|2003-5-1"};
    }
    void grid()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, headings);
        QFETCH(QStringList, cells);
        TestFolder t(sql);
        QVERIFY(t.ok());
        frmxsjl f;
        f.Load();
        // The fetched locals hide the helper functions of the same names, so the calls need the
        // leading ::.
        QCOMPARE(::headings(f), headings);
        QCOMPARE(::cells(f), cells);
        QCOMPARE(named<DataGrid>(&f, "dgd")->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    // The grid keeps its rows while other windows replace rs and the table changes.
    void keepsItsResult()
    {
        TestFolder t("insert into selldata values ('内存',150,180,2,360,60);");
        frmxsjl f;
        f.Load();
        Outcome o;
        Mod::rs = Recordset::open(QStringLiteral("select * from client"), &o);
        // Added after Load, so a grid that queried again would show a second row.
        QVERIFY(t.exec("insert into selldata values ('硬盘',500,600,1,600,100)"));
        QCOMPARE(cells(f), QStringList({"内存|150|180|2|360|60"}));
        QCOMPARE(headings(f), Headings);
    }

    void missingTableShowsTheMessage()
    {
        TestFolder t;
        QVERIFY(t.exec("drop table selldata"));
        // Must exist before Load, since the message box would otherwise wait for a click.
        MessageBoxAnswerer a;
        frmxsjl f;
        f.Load();
        QCOMPARE(a.count(), 1);
        QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
        QVERIFY(a.last().text.contains(QStringLiteral("selldata")));
        QCOMPARE(named<DataGrid>(&f, "dgd")->model()->rowCount(), 0);
    }

    void looksAsDesigned()
    {
        TestFolder t("insert into selldata values ('内存',150,180,2,360,60);");
        MDIfrm main;
        main.show();
        named<QAction>(&main, "mnu_ckgl_xshjl")->trigger();
        frmxsjl *f = main.openWindow<frmxsjl>();
        QVERIFY(f);
        QCOMPARE(f->windowTitle(), QStringLiteral("销售记录"));
        QCOMPARE(f->size(), QSize(609, 213));
        QCOMPARE(f->subWindow()->pos(), QPoint(0, 0));
        QCOMPARE(named<DataGrid>(f, "dgd")->geometry(), QRect(8, 0, 585, 145));
        QPushButton *cmdqd = named<QPushButton>(f, "cmdqd");
        QCOMPARE(cmdqd->text(), QStringLiteral("确 定"));
        QCOMPARE(cmdqd->geometry(), QRect(512, 168, 73, 33));
        QVERIFY(!cmdqd->isDefault());
    }

    // The window makes its grid's result the shared rs; the grid never touches rs.
    void theWindowAssignsRs()
    {
        TestFolder f(QStringLiteral("insert into selldata values ('内存',150,180,2,360,60), ('硬盘',500,600,1,600,100);"));
        QVERIFY2(f.ok(), qPrintable(f.error()));
        // An empty recordset as a marker: had showQuery assigned rs, the count below would be 2,
        // not 0.
        Mod::rs = std::make_shared<Recordset>();
        DataGrid grid;
        QVERIFY(grid.showQuery(QStringLiteral("select * from selldata"), {}));
        QCOMPARE(Mod::rs->RecordCount(), 0);
        frmxsjl window;
        window.Load();
        // Compares pointers: the window must share the grid's own result, not a second one with
        // equal rows.
        QCOMPARE(Mod::rs, named<DataGrid>(&window, "dgd")->result());
        QCOMPARE(Mod::rs->RecordCount(), 2);
    }
};

QTEST_MAIN(tst_frmxsjl)
#include "tst_frmxsjl.moc"
