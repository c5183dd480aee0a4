/*
 * Takes names full of quotes, wildcards, backslashes and other awkward text through the stock,
 * price, sale and customer windows, and checks that each change lands on the exactly matching row.
 * Each name has a twin with a trailing space and figures of its own, so a loose match shows as a
 * wrong number. The windows of one run share a database and build on each other's results, so
 * their order matters. A second case stores the name as bytes and expects each window to refuse it
 * and leave the figures alone.
 */
#include "assembly/frmdiy.h"
#include "hardware_stock/frmjgsdyj.h"
#include "hardware_stock/frmjh.h"
#include "hardware_stock/frmxcspyj.h"
#include "records/frmkhxx.h"
#include "shell/MDIfrm.h"
#include "software_stock/frmjgsdrj.h"
#include "software_stock/frmjhrj.h"
#include "software_stock/frmscrj.h"
#include "store/Mod.h"
#include "support/Drive.h"
#include "support/MessageBoxAnswerer.h"
#include "support/TestFolder.h"
#include "widgets/DataGrid.h"
#include "widgets/PickList.h"

#include <QPushButton>
#include <QtTest>

namespace {

// Names that break SQL built by hand, LIKE patterns, quoting or fixed buffers,
// each beside a near twin that a sloppy match would catch too.
QStringList awkwardNameList()
{
    return {
        QStringLiteral("O'Neil 显示器"),
        QStringLiteral("\"双引号\" 型号"),
        QStringLiteral("50%_折扣"),
        QStringLiteral("反斜杠\\n型号"),
        QStringLiteral("表情😀型号"),
        QString(500, QChar(0x578B)),  // 500 characters
        QStringLiteral("x'); drop table all1; --"),
        QStringLiteral("' or '1'='1"),
    };
}
// Compares the whole text, so the twin with the trailing space is not taken for the name. Gives -1
// when nothing matches.
int indexOf(QComboBox *c, const QString &text)
{
    for (int i = 0; i < c->count(); ++i)
        if (c->itemText(i) == text)
            return i;
    return -1;
}

QString fixtureRows()
{
    QString sql;
    for (const QString &raw : awkwardNameList()) {
        QString n = raw;
        // Quotes are doubled for the SQL literal. The single arg() call below fills each %1 in one
        // pass and does not scan the inserted text again, so the % in a name is left as it is.
        n.replace(QLatin1Char('\''), QStringLiteral("''"));
        sql += QStringLiteral("insert into all1 values ('chip','%1',100,120,10),('chip','%1 ',200,220,20);"
                              "insert into software values ('%1',30,40,5),('%1 ',31,41,6);").arg(n);
    }
    // As a LIKE pattern, 50%_折扣 would match 50a9折扣 too: % takes the a and _ the 9. Its stock of 30
    // must therefore stay.
    return sql + QStringLiteral("insert into all1 values ('chip','50a9折扣',300,320,30); insert into zhonglei values ('机箱'),('芯片');");
}

} // namespace

class tst_names : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { MDIfrm::setProgramEnder([] {}); }

    void awkwardNames_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &n : awkwardNameList())
            QTest::newRow(qPrintable(n.left(24))) << n;
    }
    void awkwardNames()
    {
        QFETCH(QString, name);
        TestFolder f(fixtureRows());
        QVERIFY2(f.ok(), qPrintable(f.error()));
        MDIfrm main;
        main.show();
        MessageBoxAnswerer a(QMessageBox::No);
        // The name is bound as a parameter, so the check itself does not depend on quoting; only
        // the table and column are put into the text.
        auto sl = [&](const char *table, const char *column, const QString &n) {
            return f.value(QStringLiteral("select sl from %1 where %2=?").arg(table, column), {n}).toLongLong();
        };

        // listed literally, picked, and booked: only that name's row moves
        auto *jh = main.openChild<frmjh>();
        const int k = indexOf(named<QComboBox>(jh, "Combo", 0), name);
        // 0 fails as well as -1: the names are expected after the list's first entry.
        QVERIFY(k > 0);
        pick(named<QComboBox>(jh, "Combo", 0), k);
        // After the pick the box shows the stock on hand; what is then entered is added to it, 10
        // + 1 = 11, while the twin keeps its 20.
        QCOMPARE(named<QLineEdit>(jh, "txtsl")->text(), QStringLiteral("10"));
        named<QLineEdit>(jh, "txtsl")->setText("1");
        named<QPushButton>(jh, "cmdok")->click();
        QCOMPARE(sl("all1", "xh", name), 11);
        QCOMPARE(sl("all1", "xh", name + ' '), 20);
        QCOMPARE(f.value("select sl from all1 where xh='50a9折扣'").toInt(), 30);

        auto *jg = main.openChild<frmjgsdyj>();
        pick(named<QComboBox>(jg, "Combo", 0), indexOf(named<QComboBox>(jg, "Combo", 0), name));
        // In this window txtsl holds the price sj, not a quantity: 100 is shown and 150 replaces
        // it, with the twin left at 200.
        QCOMPARE(named<QLineEdit>(jg, "txtsl")->text(), QStringLiteral("100"));
        named<QLineEdit>(jg, "txtsl")->setText("150");
        named<QPushButton>(jg, "cmdok")->click();
        QCOMPARE(f.value("select sj from all1 where xh=?", {name}).toDouble(), 150.0);
        QCOMPARE(f.value("select sj from all1 where xh=?", {name + ' '}).toDouble(), 200.0);

        auto *diy = main.openChild<frmdiy>();
        pick(named<QComboBox>(diy, "Combo", 0), indexOf(named<QComboBox>(diy, "Combo", 0), name));
        // 150 is the price set in the window before, so this form has to be opened after that
        // change. The sale then takes 2 from the 11 in stock and leaves 9.
        QCOMPARE(named<QLineEdit>(diy, "DiyText", 0)->text(), QStringLiteral("150"));
        named<QLineEdit>(diy, "txtsl")->setText("2");
        named<QPushButton>(diy, "DiyCommand", 1)->click();
        QCOMPARE(sl("all1", "xh", name), 9);
        QCOMPARE(sl("all1", "xh", name + ' '), 20);

        // the stock view shows it as stored
        auto *view = main.openChild<frmxcspyj>();
        // The fixture stores its rows under 'chip', and the view is expected to show them for the
        // kind 芯片. Column 1 is compared in full, so the twin cannot stand in for the name.
        pick(named<QComboBox>(view, "cbozl"), indexOf(named<QComboBox>(view, "cbozl"), QStringLiteral("芯片")));
        bool shown = false;
        for (int r = 0; r < named<DataGrid>(view, "dgd")->model()->rowCount(); ++r)
            shown |= named<DataGrid>(view, "dgd")->model()->index(r, 1).data().toString() == name;
        QVERIFY(shown);

        // software: stock-in and price setting by the exact title
        auto *rj = main.openChild<frmjhrj>();
        pick(named<QComboBox>(rj, "cbomc"), indexOf(named<QComboBox>(rj, "cbomc"), name));
        named<QLineEdit>(rj, "txtsl")->setText("4");
        named<QPushButton>(rj, "cmdok")->click();
        // 5 + 4 = 9 for the name; the twin keeps its 6.
        QCOMPARE(sl("software", "mc", name), 9);
        QCOMPARE(sl("software", "mc", name + ' '), 6);
        auto *pr = main.openChild<frmjgsdrj>();
        pick(named<QComboBox>(pr, "cbomc"), indexOf(named<QComboBox>(pr, "cbomc"), name));
        QCOMPARE(named<QLineEdit>(pr, "txtbj")->text(), QStringLiteral("40"));
        named<QLineEdit>(pr, "txtbj")->setText("45");
        named<QPushButton>(pr, "cmdok")->click();
        QCOMPARE(f.value("select bj from software where mc=?", {name}).toDouble(), 45.0);
        QCOMPARE(f.value("select bj from software where mc=?", {name + ' '}).toDouble(), 41.0);

        // a customer of that name is stored as typed
        auto *kh = main.openChild<frmkhxx>();
        named<QPushButton>(kh, "cmdadd")->click();
        named<QLineEdit>(kh, "txtkh", 0)->setText(name);
        named<QPushButton>(kh, "cmdsave")->click();
        QCOMPARE(f.value("select count(*) from client where xm=?", {name}).toInt(), 1);
        QCOMPARE(a.count(), 0);  // nothing went wrong on the way
        // Eight names with two rows each, and the one 50a9折扣 row: 17. A name added to the list
        // changes the 8.
        QCOMPARE(f.value("select count(*) from all1").toInt(), 2 * 8 + 1);
    }

    // A name stored as bytes (a BLOB) lists as its text, but the changes, which match
    // the name as text, would find no row: its pick is refused, in every window.
    void namesKeptAsBytesAreRefused()
    {
        if (TestFolder::onServer())
            QSKIP("a server's text column holds no bytes");
        const QString name = QStringLiteral("字节型号");
        // Hex digits need no quoting, and x'…' makes a BLOB literal.
        const QString hex = QString::fromLatin1(name.toUtf8().toHex());
        TestFolder f(QStringLiteral("insert into all1 values ('chip',x'%1',100,120,10);"
                                    "insert into software values (x'%1',30,40,5);")
                         .arg(hex));
        QVERIFY2(f.ok(), qPrintable(f.error()));
        // Makes sure that the column kept the bytes and did not turn them into text, or the case
        // would test nothing.
        QCOMPARE(f.value("select typeof(xh) from all1"), QVariant(QStringLiteral("blob")));
        MDIfrm main;
        main.show();
        const QString refused = PickList::bytesNameMessage(name);
        MessageBoxAnswerer a;
        // Expects the name at index 1, as each table has a single row. A failed QCOMPARE in here
        // leaves only the lambda: the failure is recorded, but the test goes on with the next
        // window.
        auto refusedOnce = [&](QComboBox *list) {
            const int before = a.count();
            QCOMPARE(list->itemText(1), name);
            pick(list, 1);
            QCOMPARE(a.count(), before + 1);
            QCOMPARE(a.lastText(), refused);
            QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
            QVERIFY(list->currentIndex() != 1);  // the pick is not taken
        };

        auto *diy = main.openChild<frmdiy>();
        refusedOnce(named<QComboBox>(diy, "Combo", 0));
        QCOMPARE(named<QLineEdit>(diy, "DiyText", 0)->text(), QStringLiteral("0"));
        named<QLineEdit>(diy, "txtsl")->setText("2");
        // The click must raise no box either, which the total of 6 at the end confirms: one
        // refusal for each of the six windows and nothing for the two sales tried without a
        // choice.
        named<QPushButton>(diy, "DiyCommand", 1)->click();  // nothing chosen: nothing to sell
        refusedOnce(named<QComboBox>(main.openChild<frmjh>(), "Combo", 0));
        refusedOnce(named<QComboBox>(main.openChild<frmjgsdyj>(), "Combo", 0));
        auto *sale = main.openChild<frmscrj>();
        refusedOnce(named<QComboBox>(sale, "cbomc"));
        named<QLineEdit>(sale, "txtsl")->setText("1");
        named<QPushButton>(sale, "cmdok")->click();
        refusedOnce(named<QComboBox>(main.openChild<frmjhrj>(), "cbomc"));
        refusedOnce(named<QComboBox>(main.openChild<frmjgsdrj>(), "cbomc"));
        // Prices and stock as inserted: neither the refused picks nor the clicks on sell have
        // changed a figure.
        QCOMPARE(f.rows("select sj, bj, sl from all1"), (QList<QVariantList>{{100.0, 120.0, 10LL}}));
        QCOMPARE(f.rows("select sj, bj, sl from software"), (QList<QVariantList>{{30.0, 40.0, 5LL}}));
        QCOMPARE(a.count(), 6);
    }
};

QTEST_MAIN(tst_names)
#include "tst_names.moc"
