/*
 * Drives the stock-in, sale and price-setting windows for software through their widgets and
 * compares both the screen and the software table with expected values. A typical test seeds a
 * TestFolder with insert statements, opens a window by menu command through OpenWindow, picks a
 * title, retypes a box, clicks OK and then reads the rows back. The _data slots supply the rows
 * that the test slot of the same name fetches by column name. A MessageBoxAnswerer has to be in
 * place before the click or pick that may raise a message, because the tests count the messages it
 * has seen.
 */
#include "shell/MDIfrm.h"
#include "software_stock/frmjgsdrj.h"
#include "software_stock/frmjhrj.h"
#include "software_stock/frmscrj.h"
#include "store/Mod.h"
#include "support/Drive.h"
#include "support/KeyFilterCases.h"
#include "support/MessageBoxAnswerer.h"
#include "support/OpenWindow.h"
#include "support/Slack.h"
#include "support/TestFolder.h"
#include "support/Texts.h"
#include "widgets/FormLook.h"
#include "widgets/PickList.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Every row of a query as text, NULL shown as "NULL", numbers in their shortest exact form.
QStringList table(const TestFolder &f, const QString &sql)
{
    // A row of 120.75 and 45.5 becomes "120.75|45.5", so the expected tables can be written as
    // plain string lists.
    QStringList out;
    for (const QVariantList &r : f.rows(sql)) {
        QStringList cells;
        // A null QVariant turns into an empty string, so without the marker a NULL price would
        // look the same as an empty text.
        for (const QVariant &v : r)
            cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

QVariantList stock(const TestFolder &f)
{
    // Ordering by rowid gives the rows in the order the seed statement inserted them, which is the
    // order the expected lists use.
    QVariantList out;
    for (const QVariantList &r : f.rows(QStringLiteral("select sl from software order by rowid")))
        out << r.value(0);
    return out;
}

// Checks the state a stock window has right after opening and again after a successful OK. The
// quantity reads 1 while its box is disabled, and that 1 is what OK applies when no title was
// picked. A failing QCOMPARE returns from this helper but not from the calling test, which runs on
// although it is already marked as failed.
void verifyNothingChosen(SoftwareStockForm *w)
{
    QCOMPARE(named<QComboBox>(w, "cbomc")->currentText(), PickList::None);
    QCOMPARE(named<QLineEdit>(w, "txtsl")->text(), QStringLiteral("1"));
    QVERIFY(!named<QLineEdit>(w, "txtsl")->isEnabled());
    QCOMPARE(named<QLabel>(w, "lbljg")->text(), QStringLiteral("0"));
}

const char *commandFor(const QString &window)
{
    // Any name other than frmjhrj gets the sale command, so a mistyped window name in a data row
    // would open the sale window; the objectName check in twinsChangeTheStock would then fail.
    return window == QLatin1String("frmjhrj") ? "mnu_ckgl_jh_rj" : "mnu_ckgl_sch_rj";
}

} // namespace

// QTest runs the private slots as tests, in the order they are declared, and pairs a slot with its
// data by the _data suffix. Renaming one of a pair without the other breaks the link, and the
// QFETCH calls then find no data.
class tst_software_stock : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the first test and installs a program ender that does nothing, so calling
    // the ender during the tests has no effect on the test process.
    void initTestCase() { MDIfrm::setProgramEnder([] {}); }

    // Covers both directions with the same kinds of input: stock-in adds the quantity to sl and a
    // sale subtracts it. With 4 in stock and 3 typed the results are 7 and 1.
    void twinsChangeTheStock_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("rows");       // values of software
        QTest::addColumn<int>("entry");          // 0: OK without a pick
        QTest::addColumn<QString>("shown");      // the quantity a pick shows
        QTest::addColumn<bool>("edit");          // whether the quantity is retyped
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("written");       // OK wrote and the window reset
        QTest::addColumn<QVariantList>("after"); // sl of every row, in rowid order

        // The values are mc, sj, bj and sl in that order, so this title has the quoted price 45.5
        // and a stock of 4.
        const QString one = QStringLiteral("('办公',120,45.5,4)");
        // Two rows share a name with another title between them. Picking entry 3 shows 7, the
        // stock of that very row, yet OK with 2 changes both rows of the name: 3, 5, 7 becomes 5,
        // 5, 9.
        const QString twins = QStringLiteral("('同名',1,2,3),('别的',1,2,5),('同名',1,2,7)");
        // A real row bears the text of the empty choice. OK without a pick therefore applies the
        // default quantity 1 to it, and 5 becomes 6 on stock-in or 4 on a sale.
        const QString none = QStringLiteral("('无',0,0,5),('办公',1,2,4)");
        struct Case { const char *name; const char *window; QString rows; int entry; const char *shown;
                      bool edit; const char *typed; bool written; QVariantList after; };
        // The cases fix the edge behaviour. An unedited quantity is the stock itself, so stock-in
        // doubles it (-3 becomes -6) and a sale brings it to 0. A sale may go below zero, as 2
        // minus 5 gives -3. A NULL stock shows an empty box and counts as 0 once a quantity is
        // typed. An empty box makes OK do nothing.
        const Case cases[] = {
            {"stock-in raises", "frmjhrj", one, 1, "4", true, "3", true, {7}},
            {"sale lowers", "frmscrj", one, 1, "4", true, "3", true, {1}},
            {"stock-in unedited doubles", "frmjhrj", one, 1, "4", false, "", true, {8}},
            {"sale unedited sells it all", "frmscrj", one, 1, "4", false, "", true, {0}},
            {"stock-in of 0", "frmjhrj", one, 1, "4", true, "0", true, {4}},
            {"sale of 0", "frmscrj", one, 1, "4", true, "0", true, {4}},
            {"sale beyond the stock", "frmscrj", QStringLiteral("('办公',1,2,2)"), 1, "2", true, "5", true, {-3}},
            {"stock-in on a negative stock, unedited", "frmjhrj", QStringLiteral("('办公',1,2,-3)"), 1, "-3", false, "", true, {-6}},
            {"stock-in: both rows of a name", "frmjhrj", twins, 3, "7", true, "2", true, {5, 5, 9}},
            {"sale: both rows of a name", "frmscrj", twins, 1, "3", true, "2", true, {1, 5, 5}},
            {"stock-in OK on 无", "frmjhrj", none, 0, "1", false, "", true, {6, 4}},
            {"sale OK on 无", "frmscrj", none, 0, "1", false, "", true, {4, 4}},
            {"stock-in, empty box", "frmjhrj", one, 1, "4", true, "", false, {4}},
            {"sale, empty box", "frmscrj", one, 1, "4", true, "", false, {4}},
            {"stock-in on no stock figure", "frmjhrj", QStringLiteral("('办公',1,2,NULL)"), 1, "", true, "5", true, {5}},
            {"sale on no stock figure", "frmscrj", QStringLiteral("('办公',1,2,NULL)"), 1, "", true, "5", true, {-5}},
        };
        for (const Case &c : cases)
            QTest::newRow(c.name) << c.window << c.rows << c.entry << c.shown << c.edit << c.typed
                                  << c.written << c.after;
    }
    // Runs one data row from opening to OK: first the untouched state, then the pick, the optional
    // retyping, the click, and last the table and the widgets together.
    void twinsChangeTheStock()
    {
        QFETCH(QString, window);
        QFETCH(QString, rows);
        QFETCH(int, entry);
        QFETCH(QString, shown);
        QFETCH(bool, edit);
        QFETCH(QString, typed);
        QFETCH(bool, written);
        QFETCH(QVariantList, after);

        // The seed rows have to be in the table before the window fills its list, so they are
        // handed to OpenWindow and not inserted afterwards.
        OpenWindow<SoftwareStockForm> s(QStringLiteral("insert into software values %1;").arg(rows), commandFor(window));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        SoftwareStockForm *w = s.form;
        QCOMPARE(w->objectName(), window);
        verifyNothingChosen(w);
        // Entry 0 is the empty choice the window already shows, so no pick is made and the
        // quantity box stays disabled.
        if (entry > 0) {
            pick(named<QComboBox>(w, "cbomc"), entry);
            QVERIFY(named<QLineEdit>(w, "txtsl")->isEnabled());
        }
        // For entry 0 this expects the default "1"; after a pick it expects the stock of the
        // picked row, which is empty for NULL.
        QCOMPARE(named<QLineEdit>(w, "txtsl")->text(), shown);
        if (edit)
            retype(named<QLineEdit>(w, "txtsl"), typed);
        // Read before the click, because a successful OK puts the list back to the empty choice
        // and the title could not be compared any more.
        const QString title = named<QComboBox>(w, "cbomc")->currentText();
        MessageBoxAnswerer a;
        QTest::mouseClick(named<QPushButton>(w, "cmdok"), Qt::LeftButton);
        // Even the empty box is passed over in silence: OK neither writes nor shows a message.
        QCOMPARE(a.count(), 0);
        QCOMPARE(stock(f), after);
        if (written) {
            verifyNothingChosen(w);
        } else {
            QCOMPARE(named<QComboBox>(w, "cbomc")->currentText(), title);
            QVERIFY(named<QLineEdit>(w, "txtsl")->isEnabled());
            QCOMPARE(named<QLineEdit>(w, "txtsl")->text(), typed);
        }
        // the list is not refilled, and a sale writes no sales record
        QCOMPARE(named<QComboBox>(w, "cbomc")->count(),
                 f.value(QStringLiteral("select count(*) from software")).toInt() + 1);
        QCOMPARE(f.value(QStringLiteral("select count(*) from selldata")).toInt(), 0);
    }

    // Both windows can be reached from the main menu and from a popup menu. The popup command for
    // the sale is spelled with sc where the main menu has sch, so the two names can't be derived
    // from each other.
    void twinsDifferOnlyInNameAndCaption_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("stock-in") << "mnu_ckgl_jh_rj" << "frmjhrj" << "进货软件";
        QTest::newRow("stock-in, popup") << "mnu_pop_jh_rj" << "frmjhrj" << "进货软件";
        QTest::newRow("sale") << "mnu_ckgl_sch_rj" << "frmscrj" << "售出软件";
        QTest::newRow("sale, popup") << "mnu_pop_sc_rj" << "frmscrj" << "售出软件";
    }
    // Holds both windows to one layout, so the geometry is written once and only the object name
    // and the caption come from the data.
    void twinsDifferOnlyInNameAndCaption()
    {
        QFETCH(QString, command);
        QFETCH(QString, name);
        QFETCH(QString, caption);
        OpenWindow<SoftwareStockForm> s(QStringLiteral("insert into software values ('甲',1,2,3),('乙',1,2,3);"), command);
        QVERIFY2(s.ok(), qPrintable(s.error()));
        SoftwareStockForm *w = s.form;
        QCOMPARE(w->objectName(), name);
        QCOMPARE(w->subWindow()->windowTitle(), caption);
        QCOMPARE(w->subWindow()->pos(), QPoint(0, 0));
        QCOMPARE(w->size(), QSize(tw(5940), tw(1680)));
        // Two titles plus the empty choice at index 0, which puts the second title at index 2.
        QCOMPARE(named<QComboBox>(w, "cbomc")->count(), 3);
        QCOMPARE(named<QComboBox>(w, "cbomc")->itemText(2), QStringLiteral("乙"));
        QCOMPARE(named<QComboBox>(w, "cbomc")->geometry(), QRect(tw(1080), tw(240), tw(2175), tw(300)));
        QCOMPARE(named<QLineEdit>(w, "txtsl")->geometry(), QRect(tw(4560), tw(240), tw(975), tw(375)));
        QCOMPARE(named<QLabel>(w, "lbljg")->geometry(), QRect(tw(1440), tw(960), tw(1455), tw(375)));
        QCOMPARE(named<QLabel>(w, "lbljg")->frameShape(), QFrame::Box);
        QCOMPARE(named<QPushButton>(w, "cmdok")->geometry(), QRect(tw(3360), tw(960), tw(975), tw(375)));
        QCOMPARE(named<QPushButton>(w, "cmdcancle")->geometry(), QRect(tw(4560), tw(960), tw(975), tw(375)));
        QCOMPARE(named<QPushButton>(w, "cmdok")->text(), QStringLiteral("确 定"));
        QCOMPARE(named<QPushButton>(w, "cmdcancle")->text(), QStringLiteral("取 消"));
        QCOMPARE(named<QPushButton>(w, "cmdcancle")->objectName(), QStringLiteral("cmdcancle"));
        QCOMPARE(w->defaultButton(), named<QPushButton>(w, "cmdok"));
        QCOMPARE(w->cancelButton(), named<QPushButton>(w, "cmdcancle"));
        // These captions are looked up by their text and not by an object name, so changing a
        // caption or its inner space makes the search fail.
        for (auto [label, pos] : {std::pair{"名 称", QPoint(360, 240)}, std::pair{"数 量", QPoint(3600, 360)},
                                  std::pair{"价 格", QPoint(360, 1080)}}) {
            QLabel *found = nullptr;
            for (QLabel *l : w->findChildren<QLabel *>())
                if (l->text() == QString::fromUtf8(label))
                    found = l;
            // Has to come before the position check, which dereferences the pointer; the caption
            // serves as the failure message and tells which label is absent.
            QVERIFY2(found, label);
            QCOMPARE(found->pos(), QPoint(tw(pos.x()), tw(pos.y())));
        }
    }

    // The label shows the quantity times bj, without trailing zeros. The price is a piece of SQL
    // put into the insert statement, which is how the last row can pass NULL; a NULL price and an
    // empty quantity both give 0.
    void priceLabel_data()
    {
        QTest::addColumn<QString>("bj");  // SQL literal
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("label");
        QTest::newRow("3 at 45.5") << "45.5" << "3" << "136.5";
        QTest::newRow("2 at 50") << "50" << "2" << "100";
        // In binary floating point 3 times 0.1 comes to 0.30000000000000004, so the label needs
        // rounding to read 0.3.
        QTest::newRow("3 at 0.1") << "0.1" << "3" << "0.3";
        QTest::newRow("12 at 1200.5") << "1200.5" << "12" << "14406";
        QTest::newRow("7 at 19.99") << "19.99" << "7" << "139.93";
        // The product is larger than a signed 32-bit integer can hold and must still appear in
        // plain digits, not with an exponent.
        QTest::newRow("1000000 at 2999") << "2999" << "1000000" << "2999000000";
        QTest::newRow("0 at 45.5") << "45.5" << "0" << "0";
        QTest::newRow("leading zero") << "45.5" << "03" << "136.5";
        QTest::newRow("empty box") << "45.5" << "" << "0";
        QTest::newRow("no quoted price") << "NULL" << "4" << "0";
    }
    // Uses the sale window alone; the same label is followed through the stock-in window in
    // priceFollowsEveryKeystrokeAndTheDatabase.
    void priceLabel()
    {
        QFETCH(QString, bj);
        QFETCH(QString, typed);
        QFETCH(QString, label);
        OpenWindow<frmscrj> s(QStringLiteral("insert into software values ('甲',1,%1,9);").arg(bj));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        frmscrj &w = *s.form;
        pick(named<QComboBox>(&w, "cbomc"), 1);
        retype(named<QLineEdit>(&w, "txtsl"), typed);
        QCOMPARE(named<QLabel>(&w, "lbljg")->text(), label);
    }

    // Follows the label through a series of small steps on one open window, where each expected
    // figure depends on the text left in the box by the step before.
    void priceFollowsEveryKeystrokeAndTheDatabase()
    {
        OpenWindow<frmjhrj> s(QStringLiteral("insert into software values ('甲',1,45.5,2),('乙',1,50,6);"));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        frmjhrj &w = *s.form;
        pick(named<QComboBox>(&w, "cbomc"), 1);
        QCOMPARE(named<QLineEdit>(&w, "txtsl")->text(), QStringLiteral("2"));
        // The pick alone already fills the label: a stock of 2 at 45.5 gives 91.
        QCOMPARE(named<QLabel>(&w, "lbljg")->text(), QStringLiteral("91"));
        retype(named<QLineEdit>(&w, "txtsl"), QStringLiteral("1"));
        QCOMPARE(named<QLabel>(&w, "lbljg")->text(), QStringLiteral("45.5"));
        // The digit is added after the 1 already there, so the quantity is 12 and 12 times 45.5
        // gives 546.
        QTest::keyClick(named<QLineEdit>(&w, "txtsl"), Qt::Key_2);
        QCOMPARE(named<QLabel>(&w, "lbljg")->text(), QStringLiteral("546"));
        // the quoted price is read afresh at every change
        QVERIFY(f.exec(QStringLiteral("update software set bj = 10 where mc = '甲'")));
        // Takes the box back to 1. With the new price the label reads 10, while a price remembered
        // from the pick would give 45.5.
        QTest::keyClick(named<QLineEdit>(&w, "txtsl"), Qt::Key_Backspace);
        QCOMPARE(named<QLabel>(&w, "lbljg")->text(), QStringLiteral("10"));
        // another title replaces the quantity with its own stock
        pick(named<QComboBox>(&w, "cbomc"), 2);
        QCOMPARE(named<QLineEdit>(&w, "txtsl")->text(), QStringLiteral("6"));
        // The label follows the new title as well as the new quantity: 6 at 50 gives 300.
        QCOMPARE(named<QLabel>(&w, "lbljg")->text(), QStringLiteral("300"));
        // Going back to the empty choice by hand has to leave the same state as a successful OK.
        pick(named<QComboBox>(&w, "cbomc"), 0);
        verifyNothingChosen(&w);
    }

    // With no rows the lists hold just the empty choice. The forms are created directly here, so
    // the test has to call Load itself before it looks at the widgets.
    void emptyTableGivesOnlyNone()
    {
        TestFolder f;
        QVERIFY(f.ok());
        frmjhrj w;
        w.Load();
        QCOMPARE(named<QComboBox>(&w, "cbomc")->count(), 1);
        verifyNothingChosen(&w);
        frmjgsdrj p;
        p.Load();
        QCOMPARE(named<QComboBox>(&p, "cbomc")->count(), 1);
        QCOMPARE(named<QLineEdit>(&p, "txtsj")->text(), QStringLiteral("0"));
        QVERIFY(!named<QLineEdit>(&p, "txtbj")->isEnabled());
    }

    // Puts the four number boxes of the three windows through the shared key checks of
    // checkDigitBox.
    void digitBoxes()
    {
        TestFolder f(QStringLiteral("insert into software values ('甲',1,2,3);"));
        QVERIFY(f.ok());
        frmjhrj in;
        frmscrj out;
        frmjgsdrj prices;
        // The list type is spelled out because the three pointers have different types, from which
        // a common one can't be deduced.
        for (ChildForm *w : std::initializer_list<ChildForm *>{&in, &out, &prices}) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        in.Load();
        out.Load();
        prices.Load();
        // The boxes are disabled until a title is picked, and a disabled box takes no typing, so
        // the picks have to come before the key checks.
        pick(named<QComboBox>(&in, "cbomc"), 1);
        pick(named<QComboBox>(&out, "cbomc"), 1);
        pick(named<QComboBox>(&prices, "cbomc"), 1);
        checkDigitBox(named<QLineEdit>(&in, "txtsl"));
        checkDigitBox(named<QLineEdit>(&out, "txtsl"));
        checkDigitBox(named<QLineEdit>(&prices, "txtsj"));
        checkDigitBox(named<QLineEdit>(&prices, "txtbj"));
    }

    // Twenty nines are one digit longer than the largest 64-bit integer, 9223372036854775807. OK
    // must refuse the figure with a message and keep the stock, the title and the typed text as
    // they were.
    void quantityThatCannotBeStored()
    {
        OpenWindow<frmjhrj> s(QStringLiteral("insert into software values ('甲',1,2,3);"));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        frmjhrj &w = *s.form;
        pick(named<QComboBox>(&w, "cbomc"), 1);
        // Emptied first so that the paste makes up the whole text and is not joined to the stock
        // of 3 the pick put there.
        named<QLineEdit>(&w, "txtsl")->clear();
        // all digits, so a paste passes the key rule, but no stock figure holds it
        QApplication::clipboard()->setText(QStringLiteral("99999999999999999999"));
        named<QLineEdit>(&w, "txtsl")->setFocus();
        QTest::keyClick(named<QLineEdit>(&w, "txtsl"), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(named<QLineEdit>(&w, "txtsl")->text(), QStringLiteral("99999999999999999999"));
        MessageBoxAnswerer a;
        QTest::mouseClick(named<QPushButton>(&w, "cmdok"), Qt::LeftButton);
        QCOMPARE(a.count(), 1);
        QCOMPARE(a.last().text, QStringLiteral("数量“99999999999999999999”无法保存：数量必须是整数，绝对值不超过 9223372036854775807。"));
        QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
        QCOMPARE(stock(f), QVariantList{3});
        QCOMPARE(named<QComboBox>(&w, "cbomc")->currentText(), QStringLiteral("甲"));
        QCOMPARE(named<QLineEdit>(&w, "txtsl")->text(), QStringLiteral("99999999999999999999"));
    }

    // Probes both ends of the signed 64-bit range, one step inside and one step beyond. The
    // message names the typed quantity, the title and the limit that would be crossed.
    void stockBeyond64Bits_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("rows");   // values of software; the first title is picked
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");  // empty: written
        QTest::addColumn<QVariantList>("after");
        const QString max = QStringLiteral("9223372036854775807");
        QTest::newRow("stock-in past the top") << "frmjhrj" << "('甲',1,2,5)" << max
            << "数量“9223372036854775807”无法保存：“甲”的数量加上它会超出能保存的范围（最大 9223372036854775807）。"
            << QVariantList{5};
        // 9223372036854775802 plus 5 is exactly the maximum, so this one must still be written.
        QTest::newRow("stock-in to the top") << "frmjhrj" << "('甲',1,2,5)" << "9223372036854775802"
            << "" << QVariantList{qint64(9223372036854775807LL)};
        // The picked row could take the 8, as 5 + 8 is 13, but the third row would reach
        // 9223372036854775808, one past the top. Since OK changes the rows of a name together,
        // neither may be altered.
        QTest::newRow("stock-in, the other row of the name is full") << "frmjhrj" << "('甲',1,2,5),('乙',1,2,1),('甲',1,2,9223372036854775800)"
            << "8" << "数量“8”无法保存：“甲”的数量加上它会超出能保存的范围（最大 9223372036854775807）。"
            << QVariantList{5, 1, qint64(9223372036854775800LL)};
        // -5 minus the maximum is -9223372036854775812, four below the lowest value.
        QTest::newRow("sale past the bottom") << "frmscrj" << "('甲',1,2,-5)" << max
            << "数量“9223372036854775807”无法保存：“甲”的数量减去它会超出能保存的范围（最小 -9223372036854775808）。"
            << QVariantList{-5};
        // -1 minus the maximum is exactly the lowest value. It is written as a subtraction because
        // 9223372036854775808 doesn't fit a signed 64-bit literal, so it can't simply be negated.
        QTest::newRow("sale to the bottom") << "frmscrj" << "('甲',1,2,-1)" << max
            << "" << QVariantList{qint64(-9223372036854775807LL - 1)};
        // The empty typed text leaves the shown -3 in the box. Subtracting -3 adds 3: the first
        // row would come to 0, but the second would pass the top, so a sale can break the upper
        // limit too and again neither row changes.
        QTest::newRow("sale of a negative quantity past the top") << "frmscrj" << "('甲',1,2,-3),('甲',1,2,9223372036854775806)"
            << "" << "数量“-3”无法保存：“甲”的数量减去它会超出能保存的范围（最大 9223372036854775807）。"
            << QVariantList{-3, qint64(9223372036854775806LL)};
    }
    void stockBeyond64Bits()
    {
        QFETCH(QString, window);
        QFETCH(QString, rows);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QVariantList, after);
        OpenWindow<SoftwareStockForm> s(QStringLiteral("insert into software values %1;").arg(rows), commandFor(window));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        SoftwareStockForm *w = s.form;
        pick(named<QComboBox>(w, "cbomc"), 1);
        // An empty entry means the box is left alone here, unlike in twinsChangeTheStock, where a
        // separate flag allows an empty text to be typed.
        if (!typed.isEmpty())
            retype(named<QLineEdit>(w, "txtsl"), typed);
        const QString shown = named<QLineEdit>(w, "txtsl")->text();
        // The focus starts on the button, so the later check proves that the refusal moved it back
        // to the quantity box.
        named<QPushButton>(w, "cmdok")->setFocus();
        MessageBoxAnswerer a;
        QTest::mouseClick(named<QPushButton>(w, "cmdok"), Qt::LeftButton);
        if (message.isEmpty()) {
            QCOMPARE(a.count(), 0);
            verifyNothingChosen(w);
        } else {
            QCOMPARE(a.count(), 1);
            QCOMPARE(a.last().text, message);
            QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
            QCOMPARE(named<QComboBox>(w, "cbomc")->currentText(), QStringLiteral("甲"));
            QCOMPARE(named<QLineEdit>(w, "txtsl")->text(), shown);
            QCOMPARE(w->focusWidget(), named<QLineEdit>(w, "txtsl"));
        }
        QCOMPARE(stock(f), after);
        // SQLite turns an integer sum that overflows into a floating-point number, so the storage
        // type is checked as well as the value. typeof is an SQLite function, hence the exception
        // for a server.
        if (!TestFolder::onServer())  // the file would have kept an inexact real number
            QCOMPARE(f.value("select count(*) from software where typeof(sl) <> 'integer'").toInt(), 0);
    }

    // The shown columns are the box texts after the pick, and after holds both prices of the four
    // rows. OK sets sj and bj for the rows that share the title's name.
    void priceSetting_data()
    {
        QTest::addColumn<int>("entry");  // 0: OK right after opening
        QTest::addColumn<QString>("shownSj");
        QTest::addColumn<QString>("shownBj");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("sj");
        QTest::addColumn<QString>("bj");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QStringList>("after");  // sj|bj of every row

        // rows: 甲 (decimal prices), 无, 甲 again, 乙 without prices
        const QStringList unchanged{"120.75|45.5", "1|2", "80|99", "NULL|NULL"};
        // The first row's prices overwrite the differing 80 and 99 of the third row, even though
        // nothing was typed.
        QTest::newRow("unedited writes the decimals back") << 1 << "120.75" << "45.5" << false << "" << ""
            << true << QStringList{"120.75|45.5", "1|2", "120.75|45.5", "NULL|NULL"};
        QTest::newRow("new prices, both rows of a name") << 3 << "80" << "99" << true << "100" << "150"
            << true << QStringList{"100|150", "1|2", "100|150", "NULL|NULL"};
        // A row named like the empty choice takes the zeros shown in the disabled boxes, so its 1
        // and 2 become 0 and 0.
        QTest::newRow("OK on 无 right after opening") << 0 << "0" << "0" << false << "" << ""
            << true << QStringList{"120.75|45.5", "0|0", "80|99", "NULL|NULL"};
        // The pair is written together or not at all: the 130 typed for sj is dropped because bj
        // is empty.
        QTest::newRow("an emptied box does nothing") << 1 << "120.75" << "45.5" << true << "130" << ""
            << false << unchanged;
        // NULL prices appear as empty boxes, so an immediate OK counts as incomplete and leaves
        // the NULLs in place.
        QTest::newRow("no prices show empty boxes") << 4 << "" << "" << false << "" << ""
            << false << unchanged;
        QTest::newRow("prices for a title that had none") << 4 << "" << "" << true << "7" << "9"
            << true << QStringList{"120.75|45.5", "1|2", "80|99", "7|9"};
    }
    // Follows the same course as twinsChangeTheStock, with two boxes in place of one and no price
    // label.
    void priceSetting()
    {
        QFETCH(int, entry);
        QFETCH(QString, shownSj);
        QFETCH(QString, shownBj);
        QFETCH(bool, edit);
        QFETCH(QString, sj);
        QFETCH(QString, bj);
        QFETCH(bool, written);
        QFETCH(QStringList, after);
        OpenWindow<frmjgsdrj> s(QStringLiteral("insert into software values ('甲',120.75,45.5,1),('无',1,2,3),"
                                               "('甲',80,99,5),('乙',NULL,NULL,0);"),
                                QStringLiteral("mnu_gn_jgshd_rj"));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        frmjgsdrj *w = s.form;
        if (entry > 0)
            pick(named<QComboBox>(w, "cbomc"), entry);
        QCOMPARE(named<QLineEdit>(w, "txtsj")->text(), shownSj);
        QCOMPARE(named<QLineEdit>(w, "txtbj")->text(), shownBj);
        // The boxes can be edited only after a real pick; a click on OK is still accepted without
        // one.
        QCOMPARE(named<QLineEdit>(w, "txtsj")->isEnabled(), entry > 0);
        if (edit) {
            retype(named<QLineEdit>(w, "txtsj"), sj);
            retype(named<QLineEdit>(w, "txtbj"), bj);
        }
        const QString title = named<QComboBox>(w, "cbomc")->currentText();
        MessageBoxAnswerer a;
        QTest::mouseClick(named<QPushButton>(w, "cmdok"), Qt::LeftButton);
        QCOMPARE(a.count(), 0);
        QCOMPARE(table(f, QStringLiteral("select sj, bj from software order by rowid")), after);
        // A successful OK brings back the empty choice with both boxes at 0 and disabled. A
        // refused one keeps the title, so the operator can go on editing.
        if (written) {
            QCOMPARE(named<QComboBox>(w, "cbomc")->currentText(), PickList::None);
            QCOMPARE(named<QLineEdit>(w, "txtsj")->text(), QStringLiteral("0"));
            QCOMPARE(named<QLineEdit>(w, "txtbj")->text(), QStringLiteral("0"));
            QVERIFY(!named<QLineEdit>(w, "txtsj")->isEnabled() && !named<QLineEdit>(w, "txtbj")->isEnabled());
        } else {
            QCOMPARE(named<QComboBox>(w, "cbomc")->currentText(), title);
            QVERIFY(named<QLineEdit>(w, "txtsj")->isEnabled());
        }
    }

    // Opens the window from its popup command, while priceSetting uses the main menu, so both ways
    // in are covered. No rows are needed for the layout.
    void priceSettingLayout()
    {
        OpenWindow<frmjgsdrj> s(QString(), QStringLiteral("mnu_pop_jgsd_rj"));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        frmjgsdrj *w = s.form;
        QCOMPARE(w->objectName(), QStringLiteral("frmjgsdrj"));
        QCOMPARE(w->subWindow()->windowTitle(), QStringLiteral("价格设定（软件）"));
        QCOMPARE(w->subWindow()->pos(), QPoint(0, 0));
        QCOMPARE(w->size(), QSize(tw(4740), tw(1695)));
        QCOMPARE(named<QComboBox>(w, "cbomc")->geometry(), QRect(tw(1080), tw(240), tw(1575), tw(300)));
        QCOMPARE(named<QLineEdit>(w, "txtsj")->geometry(), QRect(tw(3720), tw(240), tw(615), tw(270)));
        QCOMPARE(named<QLineEdit>(w, "txtbj")->geometry(), QRect(tw(1080), tw(960), tw(615), tw(300)));
        QCOMPARE(named<QPushButton>(w, "cmdok")->geometry(), QRect(tw(2160), tw(960), tw(975), tw(375)));
        QCOMPARE(named<QPushButton>(w, "cmdcancle")->geometry(), QRect(tw(3480), tw(960), tw(975), tw(375)));
        QCOMPARE(w->defaultButton(), named<QPushButton>(w, "cmdok"));
        QCOMPARE(w->cancelButton(), named<QPushButton>(w, "cmdcancle"));
    }

    // An SQLite column can hold text where a number is expected. The window shows such a price as
    // it stands, and OK must refuse to write it back.
    void priceThatIsNoNumber()
    {
        if (TestFolder::onServer())
            QSKIP("a server's price column holds numbers only");
        // The text has to come from the table, since the box itself takes digits when typed into.
        OpenWindow<frmjgsdrj> s(QStringLiteral("insert into software values ('甲','面议',45.5,1);"));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        frmjgsdrj &w = *s.form;
        pick(named<QComboBox>(&w, "cbomc"), 1);
        QCOMPARE(named<QLineEdit>(&w, "txtsj")->text(), QStringLiteral("面议"));
        MessageBoxAnswerer a;
        QTest::mouseClick(named<QPushButton>(&w, "cmdok"), Qt::LeftButton);
        QCOMPARE(a.count(), 1);
        QCOMPARE(a.last().text, QStringLiteral("价格“面议”无法保存：价格必须是一个数。"));
        QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
        // The valid bj is not written on its own either; the row stays exactly as seeded.
        QCOMPARE(table(f, QStringLiteral("select sj, bj from software")), QStringList{"面议|45.5"});
        QCOMPARE(named<QComboBox>(&w, "cbomc")->currentText(), QStringLiteral("甲"));
    }

    void enterConfirmsAndEscClosesAtOnce_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("stock-in") << "mnu_ckgl_jh_rj";
        QTest::newRow("sale") << "mnu_ckgl_sch_rj";
        QTest::newRow("price setting") << "mnu_gn_jgshd_rj";
    }
    // Return in a box acts as OK and Escape as the cancel button, for the three windows alike.
    // ChildForm is used as the common type because the price window is not a SoftwareStockForm.
    void enterConfirmsAndEscClosesAtOnce()
    {
        QFETCH(QString, command);
        OpenWindow<ChildForm> s(QStringLiteral("insert into software values ('甲',1,2,10);"), command);
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        ChildForm *w = s.form;
        // Key events need a window that is really on the screen, so the test waits for the main
        // window first.
        QVERIFY(QTest::qWaitForWindowExposed(s.main.get()));
        auto *list = w->findChild<QComboBox *>(QStringLiteral("cbomc"));
        pick(list, 1);
        // The price window has no quantity box, so its quoted price is edited instead.
        QLineEdit *box = w->findChild<QLineEdit *>(command == QLatin1String("mnu_gn_jgshd_rj")
                                                       ? QStringLiteral("txtbj") : QStringLiteral("txtsl"));
        retype(box, QStringLiteral("4"));
        MessageBoxAnswerer a;
        QTest::keyClick(box, Qt::Key_Return);
        // Starting from bj 2 and sl 10, typing 4 gives a stock of 14 on stock-in and 6 on a sale;
        // price setting changes bj to 4 and leaves the stock alone.
        QCOMPARE(f.rows(QStringLiteral("select bj, sl from software")).first(),
                 command == QLatin1String("mnu_ckgl_jh_rj")    ? (QVariantList{2.0, 14})
                 : command == QLatin1String("mnu_ckgl_sch_rj") ? (QVariantList{2.0, 6})
                                                               : (QVariantList{4.0, 10}));
        QCOMPARE(list->currentText(), PickList::None);
        // A QPointer becomes null when its object is deleted, so it can be tested after the window
        // has gone, where a plain pointer would dangle.
        QPointer<QMdiSubWindow> sw = w->subWindow();
        QTest::keyClick(list, Qt::Key_Escape);
        // The subwindow may be deleted only once control is back in the event loop, so this keeps
        // processing events until the pointer is null or the time runs out.
        QTRY_VERIFY(!sw);
        // Neither the confirmation nor the closing may ask or report anything.
        QCOMPARE(a.count(), 0);
    }

    // Goes through three failures in turn: a refused stock update, a refused price update, and a
    // pick whose row can't be read. After each the window must show what it showed before.
    void databaseErrorLeavesTheWindowAsItWas()
    {
        OpenWindow<frmjhrj> s(QStringLiteral("insert into software values ('甲',1,2,10),('乙',1,3,20);"));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        frmjhrj &w = *s.form;
        // Makes updates of the table fail with a text of the test's own, which can then be looked
        // for in the message shown to the operator.
        QVERIFY(f.refuse(QStringLiteral("update"), QStringLiteral("software"), QStringLiteral("库存已锁定")));
        pick(named<QComboBox>(&w, "cbomc"), 2);
        retype(named<QLineEdit>(&w, "txtsl"), QStringLiteral("5"));
        {
            // Kept in its own block so that this answerer is gone before the next one starts
            // counting from zero.
            MessageBoxAnswerer a;
            QTest::mouseClick(named<QPushButton>(&w, "cmdok"), Qt::LeftButton);
            QCOMPARE(a.count(), 1);
            QVERIFY2(a.last().text.contains(QStringLiteral("库存已锁定")), qPrintable(a.last().text));
            QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
            QCOMPARE(a.last().icon, QMessageBox::Warning);
        }
        QCOMPARE(stock(f), (QVariantList{10, 20}));
        QCOMPARE(named<QComboBox>(&w, "cbomc")->currentText(), QStringLiteral("乙"));
        QCOMPARE(named<QLineEdit>(&w, "txtsl")->text(), QStringLiteral("5"));
        // Still the typed quantity at the title's price, 5 times 3, so the failed OK did not reset
        // the label either.
        QCOMPARE(named<QLabel>(&w, "lbljg")->text(), QStringLiteral("15"));

        frmjgsdrj p;
        p.Load();
        p.show();
        pick(named<QComboBox>(&p, "cbomc"), 1);
        // Stays in use for the rest of the test, which is why the failed read further down is
        // expected to bring the count to 2.
        MessageBoxAnswerer a;
        QTest::mouseClick(named<QPushButton>(&p, "cmdok"), Qt::LeftButton);
        QCOMPARE(a.count(), 1);
        QVERIFY(a.last().text.contains(QStringLiteral("库存已锁定")));
        QCOMPARE(named<QComboBox>(&p, "cbomc")->currentText(), QStringLiteral("甲"));
        QVERIFY(named<QLineEdit>(&p, "txtsj")->isEnabled());

        // a pick that cannot be read: the list goes back to what the window showed
        QVERIFY(f.exec(QStringLiteral("drop table software")));
        pick(named<QComboBox>(&w, "cbomc"), 1);
        QCOMPARE(a.count(), 2);
        QCOMPARE(a.last().icon, QMessageBox::Warning);
        // The pick had already moved the list to the first title, so the window has to set it
        // back; otherwise the title would no longer belong to the quantity and price beside it.
        QCOMPARE(named<QComboBox>(&w, "cbomc")->currentText(), QStringLiteral("乙"));
        QCOMPARE(named<QLineEdit>(&w, "txtsl")->text(), QStringLiteral("5"));
        QCOMPARE(named<QLabel>(&w, "lbljg")->text(), QStringLiteral("15"));
    }

    // The row behind a list entry disappears after the list was filled, and in the second case a
    // different title takes over its rowid.
    void pickOfARowThatIsGone_data()
    {
        QTest::addColumn<QString>("change");
        // With a rowid taken over, finding some row under the old identity is not enough; the name
        // has to be compared as well, or the pick would show the stock of 丙 under the name 乙.
        QTest::newRow("row gone") << QStringLiteral("delete from software where mc = '乙'");
        // the entry's row gone and its identity handed to a new row (SQLite reuses the last rowid)
        QTest::newRow("another row in its place") << QStringLiteral("delete from software where mc = '乙'; insert into software values ('丙',1,9,30);");
    }
    void pickOfARowThatIsGone()
    {
        QFETCH(QString, change);
        TestFolder f(QStringLiteral("insert into software values ('甲',1,2,10),('乙',1,3,20);"));
        QVERIFY(f.ok());
        frmscrj w;
        w.Load();
        frmjgsdrj p;
        p.Load();
        // Must come after both Load calls, so that the lists still offer the entry that is no
        // longer in the table.
        QVERIFY(f.exec(change));
        MessageBoxAnswerer a;
        pick(named<QComboBox>(&w, "cbomc"), 2);
        pick(named<QComboBox>(&p, "cbomc"), 2);
        // One message from each window, both naming the title that was picked and not the one now
        // stored in its place.
        QCOMPARE(a.count(), 2);
        for (const auto &seen : a.seen())
            QCOMPARE(seen.text, staleEntryText(QStringLiteral("乙")));
        // A stale entry falls back to the empty choice, unlike the unreadable table in
        // databaseErrorLeavesTheWindowAsItWas, where the earlier title returns.
        verifyNothingChosen(&w);
        QCOMPARE(named<QComboBox>(&p, "cbomc")->currentText(), PickList::None);
        QVERIFY(!named<QLineEdit>(&p, "txtsj")->isEnabled());
    }

    // Checks the time taken to fill the lists, to pick near the end of them and to handle one
    // keystroke, with Slack stretching the limits.
    void quickWithManyTitles()
    {
        // Reading 100,000 rows at all costs SQLite itself a good part of a tenth of a
        // second on a slow machine; the bounds catch work that grows worse than that.
        TestFolder f(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
                                    "insert into software select 'title ' || i, i, i + 0.5, i from n;"));
        QVERIFY(f.ok());
        QElapsedTimer t;
        frmjhrj in;
        frmjgsdrj prices;
        // Shown before the clock starts, so that the cost of putting the windows on the screen is
        // not counted as loading time.
        in.show();
        prices.show();
        t.start();
        in.Load();
        QVERIFY2(t.elapsed() < 500 * Slack, qPrintable(QString::number(t.elapsed())));
        t.restart();
        prices.Load();
        QVERIFY2(t.elapsed() < 500 * Slack, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(named<QComboBox>(&in, "cbomc")->count(), 100001);

        t.restart();
        // The last of 100,000 titles, as the empty choice takes index 0. Its quoted price is
        // 100000.5, which times 100000 gives 10000050000.
        pick(named<QComboBox>(&in, "cbomc"), 100000);
        QVERIFY2(t.elapsed() < 100 * Slack, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(named<QLineEdit>(&in, "txtsl")->text(), QStringLiteral("100000"));
        QCOMPARE(named<QLabel>(&in, "lbljg")->text(), QStringLiteral("10000050000"));
        // the box shows the figure's beginning: the operator goes to its end first
        QTest::keyClick(named<QLineEdit>(&in, "txtsl"), Qt::Key_End);
        t.restart();
        // Removes the last zero, leaving 10000, so the label must drop to 1000005000. The price is
        // read again on this keystroke, and the limit covers that lookup too.
        QTest::keyClick(named<QLineEdit>(&in, "txtsl"), Qt::Key_Backspace);
        QVERIFY2(t.elapsed() < 100 * Slack, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(named<QLabel>(&in, "lbljg")->text(), QStringLiteral("1000005000"));
        t.restart();
        pick(named<QComboBox>(&prices, "cbomc"), 99999);
        QVERIFY2(t.elapsed() < 100 * Slack, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(named<QLineEdit>(&prices, "txtbj")->text(), QStringLiteral("99999.5"));
    }
};

// Supplies main with a QApplication, which the widgets need. The moc file is included after it
// because Q_OBJECT is used in a source file and not in a header.
QTEST_MAIN(tst_software_stock)
#include "tst_software_stock.moc"
