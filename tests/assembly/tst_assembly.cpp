/*
 * Drives the assembly form and its print sheet as an operator would, through menu commands, picks,
 * typing and button clicks, and checks the controls, the database, the quotation file and the
 * printed PDF. Each test builds a Shop of its own, so stock changed by one test is not seen by the
 * next. Functions ending in _data supply rows for the test of the same name, which runs once per
 * row with a new Shop. Message boxes are modal, so an answerer has to exist before the click or
 * pick that may raise one; its count then also shows that nothing unexpected was said.
 */
#include "assembly/CurrentPrinter.h"
#include "assembly/QuotationFile.h"
#include "assembly/frmdiy.h"
#include "assembly/frmprn.h"
#include "shell/MDIfrm.h"
#include "store/Mod.h"
#include "support/Drive.h"
#include "support/KeyFilterCases.h"
#include "support/MessageBoxAnswerer.h"
#include "support/PrintDialogAnswerer.h"
#include "support/ShopUser.h"
#include "support/TestFolder.h"
#include "support/Texts.h"
#include "widgets/CategoryLists.h"
#include "widgets/FormLook.h"
#include "widgets/PickList.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// rowid order: 1 A, 2 同名, 3 同名, 4 B, 5 N, 6 A (the same model in another category)
const QString Stock = QStringLiteral(
    "insert into all1 values ('chip','A',850,999,10),('chip','同名',100,0,1),('chip','同名',200,0,2),"
    "('mainboard','B',1200.5,0,5),('graph','N',NULL,0,3),('mem','A',50,0,7);");

// A test's program folder and main window; the windows close before the database does.
struct Shop {
    // Members are destroyed in reverse order, so this one has to stay above main: the windows may
    // still use the database while they close.
    TestFolder f;
    MDIfrm main;
    explicit Shop(const QString &sql = Stock) : f(sql) { main.show(); }

    frmdiy *open(const char *command = "mnu_gn_diy")
    {
        // Goes through the menu action, as the operator does, so the command's wiring is tested
        // along with the form. The window is then looked up by its type, whether the command made
        // it or only brought it to the front.
        named<QAction>(&main, QString::fromLatin1(command))->trigger();
        return main.openWindow<frmdiy>();
    }
    frmprn *sheet() const { return main.openWindow<frmprn>(); }
};

// Pairs of (category, list position), picked in turn.
void pickAll(frmdiy *w, const QList<int> &picks)
{
    // Order matters, as a later pair can change an earlier pick: {0, 1, 1, 1, 1, 0} takes entry 1
    // of Combo(0), entry 1 of Combo(1), then goes back to "无" in Combo(1). A last element without
    // a partner is skipped.
    for (int k = 0; k + 1 < picks.size(); k += 2)
        pick(named<QComboBox>(w, "Combo", picks[k]), picks[k + 1]);
}

// The quantities in rowid order, so that index 0 is rowid 1 and a whole sale can be compared with
// one list. For the default stock the result is 10, 1, 2, 5, 3, 7.
QList<int> stock(const TestFolder &f)
{
    QList<int> out;
    for (const QVariantList &r : f.rows(QStringLiteral("select sl from all1 order by rowid")))
        out << r.value(0).toInt();
    return out;
}

// Columns of the list view: 0 is the category with its colon, 1 the chosen model, 2 the price.
QString rowText(const frmdiy *w, int row, int column)
{
    return w->lvwdiy->topLevelItem(row)->text(column);
}

QRect twips(int left, int top, int width, int height)
{
    // Each figure is rounded by itself, as placeTw does it; rounding the right and bottom edges
    // instead could differ from the form by a pixel.
    return QRect(tw(left), tw(top), tw(width), tw(height));
}

// The state both of a newly opened form and of one that was refilled: nothing picked, prices 0,
// quantity 1, the window in the corner.
void verifyFresh(const frmdiy *w)
{
    QCOMPARE(w->lvwdiy->topLevelItemCount(), 17);
    for (int i = 0; i < CategoryCount; ++i) {
        // -1 is "not picked yet" and differs from 0, which is a pick of "无": that one shows its
        // text in the list view, while here the model column stays empty.
        QCOMPARE(named<QComboBox>(w, "Combo", i)->currentIndex(), -1);
        QCOMPARE(named<QComboBox>(w, "Combo", i)->currentText(), QString());
        QCOMPARE(named<QLineEdit>(w, "DiyText", i)->text(), QStringLiteral("0"));
        QCOMPARE(rowText(w, i, 0), hardwareCategories()[i].label + QLatin1Char(':'));
        QCOMPARE(rowText(w, i, 1), QString());
        QCOMPARE(rowText(w, i, 2), QStringLiteral("0"));
    }
    // Box 20 is the deal price; the boxes 0 to 16 belong to the categories.
    QCOMPARE(named<QLineEdit>(w, "DiyText", 20)->text(), QStringLiteral("0"));
    QCOMPARE(named<QLineEdit>(w, "txtsl")->text(), QStringLiteral("1"));
    // Only refill (3) and leave (4) work on an empty form; print (0), sell (1) and save (2) wait
    // for the first pick.
    for (int k = 0; k < 5; ++k)
        QCOMPARE(named<QPushButton>(w, "DiyCommand", k)->isEnabled(), k >= 3);
    QCOMPARE(w->subWindow()->pos(), QPoint(0, 0));
}

// Checks what the two modes show differently: title, list view and buttons. Sale mode keeps only
// sell (1) and leave (4), moved to a row of their own at the height of 6000 twips.
void verifyLayout(const frmdiy *w, bool saleMode)
{
    QCOMPARE(w->windowTitle(), saleMode ? QStringLiteral("售出") : QStringLiteral("电脑DIY"));
    QCOMPARE(w->subWindow()->windowTitle(), w->windowTitle());
    QCOMPARE(w->lvwdiy->isVisible(), !saleMode);
    const int normalLefts[] = {5445, 6075, 6690, 7305, 7920};
    for (int k = 0; k < 5; ++k) {
        const bool shown = !saleMode || k == 1 || k == 4;
        QCOMPARE(named<QPushButton>(w, "DiyCommand", k)->isVisible(), shown);
        // The place of a hidden button is left unchecked.
        if (!shown)
            continue;
        // 7000 twips are no whole number of pixels: tw gives (14000 + 15) / 30 = 467. The expected
        // place has to go through tw as well, or it would miss by a fraction.
        const QPoint at = saleMode ? QPoint(tw(k == 1 ? 7000 : 7920), tw(6000))
                                   : QPoint(tw(normalLefts[k]), tw(2310));
        QCOMPARE(named<QPushButton>(w, "DiyCommand", k)->pos(), at);
    }
}

// The GBK bytes of the category labels, with their colon.
QByteArray gbkLabel(int i)
{
    // Written out as bytes so that the expected file does not depend on the encoder under test.
    // The order has to follow hardwareCategories(), because both are read with the same index.
    static const char *const labels[] = {
        "\xd0\xbe\xc6\xac", "\xd6\xf7\xb0\xe5", "\xcf\xd4\xbf\xa8", "\xc4\xda\xb4\xe6", "\xd3\xb2\xc5\xcc",
        "\xc9\xf9\xbf\xa8", "\xb9\xe2\xc7\xfd", "\xc8\xed\xc7\xfd", "\xcf\xd4\xca\xbe\xc6\xf7",
        "\xcd\xf8\xbf\xa8", "\xd2\xf4\xcf\xe4", "\xca\xf3\xb1\xea", "\xbc\xfc\xc5\xcc", "\xbb\xfa\xcf\xe4",
        "\xb5\xe7\xd4\xb4", "\xb4\xf2\xd3\xa1\xbb\xfa", "\xc9\xa8\xc3\xe8\xd2\xc7"};
    return QByteArray(labels[i]) + ':';
}

// A file that cannot be opened yields "<missing>", so a comparison tells it from a file that is
// there but empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

int pageCount(const QByteArray &pdf)
{
    // Latin-1 turns each byte into one character, so binary parts of the PDF do no harm to the
    // search. The lookahead keeps "/Type /Pages", the node of the page tree, from being counted as
    // a page.
    return int(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"))));
}

// Prints into a PDF file, or with no file to the print service's default queue.
void printTo(const QString &pdfPath)
{
    // currentPrinter() is shared by the whole process. Assigning a new PrinterChoice first clears
    // a queue or file that an earlier test left there.
    currentPrinter() = PrinterChoice();
    currentPrinter().fileName = pdfPath;
}

} // namespace

// QCOMPARE and QVERIFY return from the function they stand in. A failure inside a helper such as
// verifyFresh ends only the helper, and the test that called it goes on, though it is counted as
// failed.
class tst_assembly : public QObject
{
    Q_OBJECT
private slots:
    void freshFormAndItsLayout()
    {
        Shop shop;
        frmdiy *w = shop.open();
        QVERIFY(w);
        verifyFresh(w);
        verifyLayout(w, false);
        QCOMPARE(w->size(), QSize(tw(8955), tw(6705)));
        // Three chip rows and "无" in front.
        QCOMPARE(named<QComboBox>(w, "Combo", 0)->count(), 4);
        QCOMPARE(named<QComboBox>(w, "Combo", 0)->itemText(0), QStringLiteral("无"));
        QCOMPARE(named<QComboBox>(w, "Combo", 16)->count(), 1);  // a category without rows: "无" alone
        QVERIFY(!named<QLineEdit>(w, "DiyText", 0)->isEnabled());
        QVERIFY(!named<QLineEdit>(w, "DiyText", 20)->isEnabled());
        QCOMPARE(named<QComboBox>(w, "Combo", 0)->palette().color(QPalette::Base), Colours::LightBlue);
        QCOMPARE(named<QLineEdit>(w, "DiyText", 20)->palette().color(QPalette::Base), Colours::Pink);
        QCOMPARE(named<QLineEdit>(w, "txtsl")->palette().color(QPalette::Base), Colours::Pink);

        // Samples from both columns of the form: 0 and 13 are the ends of the left one, 14 and 16
        // those of the right one. The places are in twips, so Combo(13) at 5565 is expected at
        // pixel 371.
        const struct { QWidget *control; QRect at; } places[] = {
            {named<QComboBox>(w, "Combo", 0), twips(1095, 360, 2415, 300)},
            {named<QComboBox>(w, "Combo", 13), twips(1095, 5565, 2415, 300)},
            {named<QComboBox>(w, "Combo", 14), twips(5445, 360, 2415, 300)},
            {named<QComboBox>(w, "Combo", 16), twips(5445, 1155, 2415, 300)},
            {named<QLineEdit>(w, "DiyText", 9), twips(3570, 3960, 615, 270)},
            {named<QLineEdit>(w, "DiyText", 15), twips(7905, 765, 615, 270)},
            {named<QLineEdit>(w, "txtsl"), twips(5445, 1845, 855, 270)},
            {named<QLineEdit>(w, "DiyText", 20), twips(7200, 1845, 855, 270)},
            {w->lvwdiy, twips(4560, 2760, 4215, 3735)},
        };
        for (const auto &p : places)
            QCOMPARE(p.control->geometry(), p.at);
        // A caption starts 60 twips, 4 pixels, below the top of its box: DiyText(9) stands at
        // 3960, its label at 4020, pixel 268.
        QCOMPARE(named<QLabel>(w, "DiyLabel", 9)->pos(), QPoint(tw(600), tw(3960 + 60)));
        QCOMPARE(named<QLabel>(w, "DiyLabel", 14)->pos().x(), tw(4950));
        QCOMPARE(named<QLabel>(w, "DiyLabel", 15)->pos().x(), tw(4755));
        QCOMPARE(named<QLabel>(w, "DiyLabel", 19)->text(), QStringLiteral("数量:"));
        QCOMPARE(named<QLabel>(w, "DiyLabel", 20)->text(), QStringLiteral("成交价:"));
        QCOMPARE(named<QLabel>(w, "DiyLabel", 20)->pos(), QPoint(tw(6555), tw(1890)));

        const QStringList headers{QStringLiteral("类别"), QStringLiteral("配置名"), QStringLiteral("价格")};
        // 2500 twips come out as 167 pixels, rounded up from 166.67; the other two are whole, 50
        // and 60.
        const int widths[] = {750, 2500, 900};
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(w->lvwdiy->headerItem()->text(c), headers[c]);
            QCOMPARE(w->lvwdiy->header()->sectionSize(c), tw(widths[c]));
        }
        QVERIFY(!w->lvwdiy->rootIsDecorated());
        // one control per name: the names are how tests and tools find them
        QCOMPARE(w->findChildren<QLineEdit *>(QStringLiteral("DiyText(20)")).size(), 1);
        QCOMPARE(named<QPushButton>(w, "DiyCommand", 3)->text(), QStringLiteral("重填"));
    }

    // The deal price is the sum of the chosen models' prices times the quantity. With A at 850 and
    // B at 1200.5 one PC costs 2050.5, so a quantity of 2 gives 4101.
    void dealPrice_data()
    {
        QTest::addColumn<QList<int>>("picks");  // (category, position) pairs
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("deal");
        QTest::addColumn<QStringList>("prices");  // DiyText(0) … DiyText(3)
        QTest::addColumn<QStringList>("models");  // list-view column 2, rows 0 … 3
        const QStringList ab{QStringLiteral("A"), QStringLiteral("B"), QString(), QString()};
        QTest::newRow("two parts, two PCs") << QList<int>{0, 1, 1, 1} << "2" << "4101"
                                            << QStringList{"850", "1200.5", "0", "0"} << ab;
        // An empty quantity counts as 0, so the deal price falls to 0 while the single prices
        // stay.
        QTest::newRow("quantity emptied") << QList<int>{0, 1, 1, 1} << "" << "0"
                                          << QStringList{"850", "1200.5", "0", "0"} << ab;
        // "007" is read as 7, and 7 * 2050.5 = 14353.5.
        QTest::newRow("leading zeros") << QList<int>{0, 1, 1, 1} << "007" << "14353.5"
                                       << QStringList{"850", "1200.5", "0", "0"} << ab;
        // N has NULL for a price: its box and its list row go empty instead of showing 0, and it
        // adds nothing to the sum, which stays at A's 850.
        QTest::newRow("price unknown") << QList<int>{0, 1, 2, 1} << "1" << "850"
                                       << QStringList{"850", "0", "", "0"}
                                       << QStringList{"A", "", "N", ""};
        // Going back to "无" leaves 1200.5 in the price box and in the list row, yet the deal price
        // drops to 850. The deal price therefore follows the picks and cannot be had by adding up
        // the boxes.
        QTest::newRow("model, then none") << QList<int>{0, 1, 1, 1, 1, 0} << "1" << "850"
                                          << QStringList{"850", "1200.5", "0", "0"}
                                          << QStringList{"A", "无", "", ""};
        // A first pick of "无" puts that text into the list row, with a price of 0; three times
        // nothing is still 0.
        QTest::newRow("first pick none") << QList<int>{3, 0} << "3" << "0"
                                         << QStringList{"0", "0", "0", "0"}
                                         << QStringList{"", "", "", "无"};
    }

    void dealPrice()
    {
        QFETCH(QList<int>, picks);
        QFETCH(QString, quantity);
        QFETCH(QString, deal);
        QFETCH(QStringList, prices);
        QFETCH(QStringList, models);
        Shop shop;
        frmdiy *w = shop.open();
        pickAll(w, picks);
        // Checked for every data row, so a pick of "无" alone is also enough to enable print, sell
        // and save.
        for (int k = 0; k < 3; ++k)
            QVERIFY(named<QPushButton>(w, "DiyCommand", k)->isEnabled());
        retype(named<QLineEdit>(w, "txtsl"), quantity);
        // The box keeps what was typed, leading zeros included; only the calculation reads it as a
        // number.
        QCOMPARE(named<QLineEdit>(w, "txtsl")->text(), quantity);
        QCOMPARE(named<QLineEdit>(w, "DiyText", 20)->text(), deal);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(named<QLineEdit>(w, "DiyText", i)->text(), prices[i]);
            QCOMPARE(rowText(w, i, 1), models[i]);
            QCOMPARE(rowText(w, i, 2), prices[i]);
        }
    }

    // A pick in one category reads the prices of the other chosen models afresh, so a deal price
    // is not made up of old and new figures.
    void pickRereadsEveryChosenPrice()
    {
        Shop shop;
        frmdiy *w = shop.open();
        pickAll(w, {0, 1, 1, 1});
        QVERIFY(shop.f.exec(QStringLiteral("update all1 set sj = 900 where xh = 'A'; update all1 set sj = 1300.25 where xh = 'B'")));
        // Changing the database alone does not touch the form; the new prices arrive with the next
        // pick.
        QCOMPARE(named<QLineEdit>(w, "DiyText", 0)->text(), QStringLiteral("850"));
        pick(named<QComboBox>(w, "Combo", 2), 0);  // a pick elsewhere
        QCOMPARE(named<QLineEdit>(w, "DiyText", 0)->text(), QStringLiteral("900"));
        QCOMPARE(named<QLineEdit>(w, "DiyText", 1)->text(), QStringLiteral("1300.25"));
        QCOMPARE(rowText(w, 1, 2), QStringLiteral("1300.25"));
        // 900 + 1300.25: the deal price is worked out from the prices just read, not from those
        // shown before.
        QCOMPARE(named<QLineEdit>(w, "DiyText", 20)->text(), QStringLiteral("2200.25"));
    }

    // Entries 2 and 3 of the chip list have the same name but different rows, priced 100 and 200.
    // Looking the price up by name would give the same row for both picks.
    void sameModelNameResolvesByPosition()
    {
        Shop shop;
        frmdiy *w = shop.open();
        pick(named<QComboBox>(w, "Combo", 0), 2);
        QCOMPARE(named<QLineEdit>(w, "DiyText", 0)->text(), QStringLiteral("100"));
        pick(named<QComboBox>(w, "Combo", 0), 3);
        QCOMPARE(named<QLineEdit>(w, "DiyText", 0)->text(), QStringLiteral("200"));
        // The second pick replaces the first in its category: 200, not 300.
        QCOMPARE(named<QLineEdit>(w, "DiyText", 20)->text(), QStringLiteral("200"));
    }

    // A pick rewrites only the rows whose texts changed: the list must still end as a
    // refill would leave it, every row right, nothing selected, its top shown.
    void pickLeavesTheListAsARefill()
    {
        Shop shop;
        frmdiy *w = shop.open();
        auto *list = w->findChild<QTreeWidget *>(QStringLiteral("lvwdiy"));
        auto *cases = w->findChild<QComboBox *>(QStringLiteral("Combo(0)"));
        QVERIFY(list && cases);
        pick(cases, 2);
        // Gives the list a current row and a scrolled view, so that the checks at the end have
        // something to find if the next picks fail to clear them.
        list->setCurrentItem(list->topLevelItem(5));
        list->scrollToBottom();
        pick(cases, 3);
        pick(w->findChild<QComboBox *>(QStringLiteral("Combo(1)")), 1);
        QCOMPARE(list->topLevelItemCount(), CategoryCount);
        for (int i = 0; i < CategoryCount; ++i) {
            const auto *combo = w->findChild<QComboBox *>(QStringLiteral("Combo(%1)").arg(i));
            const auto *price = w->findChild<QLineEdit *>(QStringLiteral("DiyText(%1)").arg(i));
            QVERIFY(combo && price);
            QCOMPARE(rowText(w, i, 0), hardwareCategories()[i].label + QLatin1Char(':'));
            QCOMPARE(rowText(w, i, 1), combo->currentText());
            QCOMPARE(rowText(w, i, 2), price->text());
        }
        // The loop compares the list with the form's own boxes, which would also agree if both
        // were out of date; this fixed figure rules that out.
        QCOMPARE(rowText(w, 0, 2), QStringLiteral("200"));
        QVERIFY(list->selectedItems().isEmpty());
        // Checked apart from the selection, since a tree widget can have a current item that is
        // not selected.
        QCOMPARE(list->currentItem(), nullptr);
        QCOMPARE(list->verticalScrollBar()->value(), 0);
    }

    // Two ways for an open list to go out of date. In the first the picked row is gone with all of
    // its category. In the second row 1 is gone and position 1 now belongs to "同名": taking the row
    // by position alone would put another model's price under "A".
    void pickOfAGoneRow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("entry");
        QTest::newRow("row deleted") << "delete from all1 where zl = 'chip'" << 3 << "同名";
        QTest::newRow("rows shifted") << "delete from all1 where rowid = 1" << 1 << "A";
    }

    void pickOfAGoneRow()
    {
        QFETCH(QString, change);
        QFETCH(int, position);
        QFETCH(QString, entry);
        Shop shop;
        frmdiy *w = shop.open();
        // Gives the form a deal price of 1200.5, so that the refused pick has something it could
        // spoil.
        pick(named<QComboBox>(w, "Combo", 1), 1);
        QVERIFY(shop.f.exec(change));
        // Made after the setup, so its count covers just the pick that follows.
        MessageBoxAnswerer answers;
        pick(named<QComboBox>(w, "Combo", 0), position);
        QCOMPARE(answers.count(), 1);
        QCOMPARE(answers.last().text, staleEntryText(entry));
        QCOMPARE(answers.last().title, QStringLiteral("Vandrel"));
        QCOMPARE(answers.last().icon, QMessageBox::Warning);
        // the pick is not taken: list, price box, rows and deal price as before
        QCOMPARE(named<QComboBox>(w, "Combo", 0)->currentIndex(), -1);
        QCOMPARE(named<QLineEdit>(w, "DiyText", 0)->text(), QStringLiteral("0"));
        QCOMPARE(rowText(w, 0, 1), QString());
        QCOMPARE(named<QLineEdit>(w, "DiyText", 20)->text(), QStringLiteral("1200.5"));
    }

    // A sale takes the quantity off every row that bears a chosen name, in whatever category, and
    // then sets the quantity box back to 1. The expected deal price is the one worked out again
    // for that 1.
    void sell_data()
    {
        QTest::addColumn<bool>("saleMode");
        QTest::addColumn<QList<int>>("picks");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QList<int>>("after");  // sl by rowid
        QTest::addColumn<QString>("boxAfter");
        QTest::addColumn<QString>("dealAfter");
        const QList<int> before{10, 1, 2, 5, 3, 7};
        // An empty box stops the sale before the reset: the box stays empty and the deal price
        // stays 0.
        QTest::newRow("quantity empty") << false << QList<int>{0, 1, 1, 1} << "" << before << "" << "0";
        // Unlike an empty box, a 0 goes through as a sale: no stock changes, but the box returns
        // to 1 and the deal price to 2050.5.
        QTest::newRow("quantity 0") << false << QList<int>{0, 1, 1, 1} << "0" << before << "1" << "2050.5";
        // Two models are picked but three rows change: A goes from 10 to 7 as a chip and from 7 to
        // 4 as memory, since the rows are matched by name. B goes from 5 to 2.
        QTest::newRow("three PCs") << false << QList<int>{0, 1, 1, 1} << "3" << QList<int>{7, 1, 2, 2, 3, 4}
                                   << "1" << "2050.5";
        QTest::newRow("three PCs, sale mode") << true << QList<int>{0, 1, 1, 1} << "3"
                                              << QList<int>{7, 1, 2, 2, 3, 4} << "1" << "2050.5";
        // With "无" in both lists there is nothing to take off, yet the quantity box is reset all
        // the same.
        QTest::newRow("nothing chosen") << false << QList<int>{0, 0, 1, 0} << "2" << before << "1" << "0";
        // Both rows named "同名" lose one, 1 to 0 and 2 to 1, while the price of 100 comes from the
        // picked row alone.
        QTest::newRow("a name twice in a category") << false << QList<int>{0, 2} << "1"
                                                    << QList<int>{10, 0, 1, 5, 3, 7} << "1" << "100";
        // Stock may go negative: 1 - 5 = -4 and 2 - 5 = -3, with no message.
        QTest::newRow("stock goes below zero") << false << QList<int>{0, 2} << "5"
                                               << QList<int>{10, -4, -3, 5, 3, 7} << "1" << "100";
    }

    void sell()
    {
        QFETCH(bool, saleMode);
        QFETCH(QList<int>, picks);
        QFETCH(QString, quantity);
        QFETCH(QList<int>, after);
        QFETCH(QString, boxAfter);
        QFETCH(QString, dealAfter);
        Shop shop;
        frmdiy *w = shop.open(saleMode ? "mnu_ckgl_sch_yj" : "mnu_gn_diy");
        pickAll(w, picks);
        retype(named<QLineEdit>(w, "txtsl"), quantity);
        MessageBoxAnswerer answers;
        QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 1), Qt::LeftButton);
        // Selling neither asks beforehand nor reports success, whichever data row is run.
        QCOMPARE(answers.count(), 0);
        QCOMPARE(stock(shop.f), after);
        QCOMPARE(named<QLineEdit>(w, "txtsl")->text(), boxAfter);
        QCOMPARE(named<QLineEdit>(w, "DiyText", 20)->text(), dealAfter);
        // The sale changes only stock figures; no record is added to selldata.
        QCOMPARE(shop.f.value(QStringLiteral("select count(*) from selldata")).toInt(), 0);
    }

    // The update of B is made to fail while A is sold along with it. Whichever of them is written
    // first, A's stock has to be back at 10 afterwards, which takes one transaction around the
    // whole sale.
    void sellIsAllOrNothing()
    {
        Shop shop;
        QVERIFY(shop.f.refuse(QStringLiteral("update"), QStringLiteral("all1"), QStringLiteral("B 锁定"),
                              QStringLiteral("new.xh = 'B'")));
        frmdiy *w = shop.open();
        pickAll(w, {0, 1, 1, 1});
        retype(named<QLineEdit>(w, "txtsl"), QStringLiteral("2"));
        {
            // The inner block ends this answerer before the second sale gets one of its own, so
            // the two do not compete for the same box.
            MessageBoxAnswerer answers;
            QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 1), Qt::LeftButton);
            QCOMPARE(answers.count(), 1);
            QCOMPARE(answers.last().text, QStringLiteral("售出没有完成，所有型号的库存都没有改动。\n数据库错误：B 锁定"));
            QCOMPARE(answers.last().icon, QMessageBox::Warning);
        }
        QCOMPARE(stock(shop.f), (QList<int>{10, 1, 2, 5, 3, 7}));
        // Quantity and deal price stay as entered after a failure, so the operator can try again
        // without typing; only a completed sale resets them.
        QCOMPARE(named<QLineEdit>(w, "txtsl")->text(), QStringLiteral("2"));
        QCOMPARE(named<QLineEdit>(w, "DiyText", 20)->text(), QStringLiteral("4101"));
        // nothing was left open: the next sale goes through
        QVERIFY(shop.f.allow(QStringLiteral("update"), QStringLiteral("all1")));
        MessageBoxAnswerer none;
        QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 1), Qt::LeftButton);
        QCOMPARE(none.lastText(), QString());
        // Two off each matching row: 10 to 8, 5 to 3 and 7 to 5. The failed attempt before it has
        // left no trace in these figures.
        QCOMPARE(stock(shop.f), (QList<int>{8, 1, 2, 3, 3, 5}));
    }

    // a figure that would leave 64 bits stops the whole sale, before anything is written
    void sellRefusesAStockOutOfRange()
    {
        // "Low" starts one above the smallest 64-bit number. Taking 2 off would pass the limit,
        // taking 1 off lands exactly on it, so both sides of the border are tested.
        Shop shop(QStringLiteral("insert into all1 values ('chip','A',850,999,10),"
                                 "('mainboard','Low',1,0,-9223372036854775807);"));
        frmdiy *w = shop.open();
        pickAll(w, {0, 1, 1, 1});
        retype(named<QLineEdit>(w, "txtsl"), QStringLiteral("2"));
        // A digest from before the sale shows that A was not written either, although its own
        // subtraction would have fitted.
        const QByteArray before = shop.f.digest();
        {
            MessageBoxAnswerer answers;
            QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 1), Qt::LeftButton);
            QCOMPARE(answers.count(), 1);
            QCOMPARE(answers.last().text,
                     QStringLiteral("数量“2”无法保存：“Low”的数量减去它会超出能保存的范围（最小 -9223372036854775808）。"));
            QCOMPARE(answers.last().title, QStringLiteral("Vandrel"));
            // A refusal comes as a plain notice without an icon; the warning icon belongs to
            // database errors, the same split that showOutcome makes.
            QCOMPARE(answers.last().icon, QMessageBox::NoIcon);
        }
        QCOMPARE(shop.f.digest(), before);
        QCOMPARE(named<QLineEdit>(w, "txtsl")->text(), QStringLiteral("2"));
        // one fewer fits
        retype(named<QLineEdit>(w, "txtsl"), QStringLiteral("1"));
        MessageBoxAnswerer none;
        QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 1), Qt::LeftButton);
        QCOMPARE(none.lastText(), QString());
        // A is at 10 - 1 = 9. The smallest 64-bit value is written as a subtraction because C++
        // reads the minus sign apart from the digits, and 9223372036854775808 by itself does not
        // fit a signed 64-bit integer.
        QCOMPARE(shop.f.rows(QStringLiteral("select sl from all1 order by rowid")),
                 (QList<QVariantList>{{9}, {qint64(-9223372036854775807LL - 1)}}));
    }

    // Walks one main window through closed, sale mode, closed, normal and sale mode again. The
    // mode is chosen when the form opens, and an open form can go from normal to sale mode; the
    // normal command does not turn a sale form back.
    void saleModeTransitions()
    {
        Shop shop;
        // Kept for the whole walk and checked at the end: none of the steps may raise a message
        // box.
        MessageBoxAnswerer answers;
        // closed -> sale command (from the popup): sale mode, fresh
        frmdiy *w = shop.open("mnu_pop_sc_yj");
        QVERIFY(w);
        verifyLayout(w, true);
        verifyFresh(w);
        QVERIFY(w->isSaleMode());
        // a pick works as in normal mode and enables selling
        pick(named<QComboBox>(w, "Combo", 0), 1);
        QVERIFY(named<QPushButton>(w, "DiyCommand", 1)->isEnabled());
        QCOMPARE(named<QLineEdit>(w, "DiyText", 0)->text(), QStringLiteral("850"));
        // sale mode -> normal command: brought to the front, still in sale mode
        QCOMPARE(shop.open("mnu_gn_diy"), w);
        verifyLayout(w, true);
        QCOMPARE(named<QLineEdit>(w, "DiyText", 0)->text(), QStringLiteral("850"));
        // leave: closed at once, without a question
        QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 4), Qt::LeftButton);
        // Closing is completed in the event loop, so the check is repeated while events are
        // handled instead of being made once.
        QTRY_VERIFY(!shop.main.openWindow<frmdiy>());
        // closed -> normal command: the normal layout again
        w = shop.open("mnu_gn_diy");
        // w was set anew just before, since the window it pointed to has been closed.
        verifyLayout(w, false);
        verifyFresh(w);
        // normal mode with choices -> sale command: choices, prices and quantity kept
        pickAll(w, {0, 1, 1, 1});
        retype(named<QLineEdit>(w, "txtsl"), QStringLiteral("2"));
        // Called directly instead of through a menu action; the form that is already open has to
        // be reused with its choices.
        shop.main.openSaleMode();
        QCOMPARE(shop.main.openWindow<frmdiy>(), w);
        verifyLayout(w, true);
        QCOMPARE(named<QComboBox>(w, "Combo", 1)->currentText(), QStringLiteral("B"));
        QCOMPARE(named<QLineEdit>(w, "DiyText", 1)->text(), QStringLiteral("1200.5"));
        QCOMPARE(named<QLineEdit>(w, "txtsl")->text(), QStringLiteral("2"));
        QCOMPARE(named<QLineEdit>(w, "DiyText", 20)->text(), QStringLiteral("4101"));
        QCOMPARE(answers.count(), 0);
    }

    void refillStartsAfresh()
    {
        Shop shop;
        frmdiy *w = shop.open();
        pickAll(w, {0, 1, 1, 1, 3, 0});
        retype(named<QLineEdit>(w, "txtsl"), QStringLiteral("4"));
        // Moved off its corner so that verifyFresh can tell whether the refill puts the window
        // back at (0, 0).
        w->subWindow()->move(40, 30);
        // Refill has to read the lists again too: the scanner list grows from "无" alone to two
        // entries, while the chip list stays at four.
        QVERIFY(shop.f.exec(QStringLiteral("insert into all1 values ('scanner','S',1,1,1)")));
        QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 3), Qt::LeftButton);
        verifyFresh(w);
        QCOMPARE(named<QComboBox>(w, "Combo", 16)->count(), 2);
        QCOMPARE(named<QComboBox>(w, "Combo", 0)->count(), 4);
    }

    // The file holds one line per category, picked or not: a double quote, the label with its
    // colon, two blanks, the model, two blanks, the price, a double quote and CR LF. The text is
    // GBK.
    void saveWritesDiyTxt()
    {
        Shop shop(QStringLiteral("insert into all1 values ('chip',' 酷睿 i5 ',850,0,1),('sound','声\"卡\"',1200.5,0,1);"));
        frmdiy *w = shop.open();
        pickAll(w, {0, 1, 5, 1, 9, 0});
        QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 2), Qt::LeftButton);
        QByteArray expected;
        for (int i = 0; i < CategoryCount; ++i) {
            // An unpicked category has an empty model and a price of 0, so its line shows four
            // blanks in a row between the colon and the 0.
            QByteArray model, price = "0";
            if (i == 0) {
                model = "\xbf\xe1\xee\xa3" " i5";  // the model's own blanks trimmed
                price = "850";
            } else if (i == 5) {
                // Quotes within a name are written as they are, neither doubled nor escaped,
                // though the line itself is quoted.
                model = "\xc9\xf9\"\xbf\xa8\"";
                price = "1200.5";
            } else if (i == 9) {
                model = "\xce\xde";  // 无
            }
            expected += '"' + gbkLabel(i) + "  " + model + "  " + price + "\"\r\n";
        }
        QCOMPARE(readFile(QuotationFile::path()), expected);

        // a second save replaces the whole file
        QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 3), Qt::LeftButton);
        // After the refill only category 2 has a pick, so anything left over from the longer first
        // file would show in the comparison.
        pick(named<QComboBox>(w, "Combo", 2), 0);
        QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 2), Qt::LeftButton);
        expected.clear();
        for (int i = 0; i < CategoryCount; ++i)
            expected += '"' + gbkLabel(i) + (i == 2 ? "  \xce\xde  0\"\r\n" : "    0\"\r\n");
        QCOMPARE(readFile(QuotationFile::path()), expected);
    }

    // Everyday model names with characters that code page 936 lacks: each such character
    // is one "?", as that code page writes it, and the save says nothing.
    void saveWritesWhatGbkLacksAsQuestionMarks_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("registered, trade mark") << QStringLiteral("Intel® Core™ i5") << QByteArray("Intel? Core? i5");
        QTest::newRow("bullet") << QStringLiteral("罗技•无线") << QByteArray("\xc2\xde\xbc\xbc?\xce\xde\xcf\xdf");
        QTest::newRow("no-break space") << QStringLiteral("Dell\u00a0U2414H") << QByteArray("Dell?U2414H");
        QTest::newRow("one half") << QStringLiteral("½高") << QByteArray("?\xb8\xdf");
        QTest::newRow("zero-width space") << QStringLiteral("SSD\u200b1TB") << QByteArray("SSD?1TB");
        // outside the basic plane: one character, one "?"
        QTest::newRow("emoji") << QStringLiteral("键盘😀限量") << QByteArray("\xbc\xfc\xc5\xcc?\xcf\xde\xc1\xbf");
        // what GBK has stays itself
        QTest::newRow("accent, dash, degree") << QStringLiteral("Café–27°") << QByteArray("Caf\xa8\xa6\xa8" "C27\xa1\xe3");
    }
    void saveWritesWhatGbkLacksAsQuestionMarks()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, bytes);
        // Braces are needed: with round brackets this line would declare a function. The argument
        // also takes the place of the default stock, so the inserted model is the only keyboard
        // and stands at position 1.
        Shop shop{QString()};
        // The name is bound as a value, not written into the SQL text, so it reaches the table
        // exactly as the data row gives it.
        QVERIFY(Mod::execute(QStringLiteral("insert into all1 values ('keyboard',?,99,0,1)"), {model}));
        frmdiy *w = shop.open();
        pick(named<QComboBox>(w, "Combo", 12), 1);
        MessageBoxAnswerer answers;
        QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 2), Qt::LeftButton);
        // Lets the event loop run for a moment, so that a message box raised after the click would
        // still be counted.
        QTest::qWait(20);
        QCOMPARE(answers.count(), 0);
        QByteArray expected;
        for (int i = 0; i < CategoryCount; ++i)
            expected += '"' + gbkLabel(i) + (i == 12 ? "  " + bytes + "  99\"\r\n" : QByteArray("    0\"\r\n"));
        QCOMPARE(readFile(QuotationFile::path()), expected);
    }

    // Names put into the database by hand with line breaks or a NUL: the file keeps its
    // seventeen CR LF lines, each control character a blank; double quotes stay.
    void saveKeepsSeventeenLinesWhateverANameHolds_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("bytes");
        // Each control character becomes a blank of its own, so CR LF leaves two.
        QTest::newRow("CR LF") << QStringLiteral("A\r\nB") << QByteArray("A  B");
        QTest::newRow("LF") << QStringLiteral("A\nB") << QByteArray("A B");
        QTest::newRow("CR") << QStringLiteral("A\rB") << QByteArray("A B");
        // The length has to be given, because without it the string would end at the NUL.
        QTest::newRow("NUL") << QString::fromUtf16(u"A\0B", 3) << QByteArray("A B");
        // The literal is split after \x7f because C is a hexadecimal digit and would otherwise be
        // read as part of the escape.
        QTest::newRow("tab, DEL, next line") << QStringLiteral("A\tB\x7f" "C\u0085D") << QByteArray("A B C D");
        // The blanks that replace a trailing break are trimmed like any others, so nothing remains
        // after the A.
        QTest::newRow("a break at the end") << QStringLiteral("A\r\n") << QByteArray("A");
        QTest::newRow("quotes and a break") << QStringLiteral("\"A\"\n\"B\"") << QByteArray("\"A\" \"B\"");
    }
    void saveKeepsSeventeenLinesWhateverANameHolds()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, bytes);
        if (TestFolder::onServer() && model.contains(QChar(0)))
            QSKIP("a server's text holds no NUL");
        Shop shop{QString()};
        QVERIFY(Mod::execute(QStringLiteral("insert into all1 values ('keyboard',?,99,0,1)"), {model}));
        frmdiy *w = shop.open();
        pick(named<QComboBox>(w, "Combo", 12), 1);
        // The list shows the name unchanged, breaks included; blanks are put in only on the way to
        // the file.
        QCOMPARE(named<QComboBox>(w, "Combo", 12)->currentText(), model);
        QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 2), Qt::LeftButton);
        const QByteArray file = readFile(QuotationFile::path());
        // Three equal counts together prove the line ends: 17 pairs use up all 17 LF and all 17
        // CR, so no single one can be hidden inside a line.
        QCOMPARE(file.count("\r\n"), 17);
        QCOMPARE(file.count('\n'), 17);
        QCOMPARE(file.count('\r'), 17);
        QVERIFY(!file.contains('\0'));
        QByteArray expected;
        for (int i = 0; i < CategoryCount; ++i)
            expected += '"' + gbkLabel(i) + (i == 12 ? "  " + bytes + "  99\"\r\n" : QByteArray("    0\"\r\n"));
        QCOMPARE(file, expected);
    }

    // Two obstacles to the save: a folder that already bears the file's name, and a program folder
    // in which nothing may be created. The %1 in the message is filled with the file's path by the
    // test.
    void saveThatCannotBeWritten_data()
    {
        QTest::addColumn<bool>("folderInTheWay");
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::addColumn<QString>("message");
        QTest::newRow("diy.txt is a folder") << true << false << QStringLiteral("报价单没有保存到 %1：");
        QTest::newRow("program folder read-only") << false << true << QStringLiteral("报价单没有保存到 %1：");
    }

    void saveThatCannotBeWritten()
    {
        QFETCH(bool, folderInTheWay);
        QFETCH(bool, readOnlyFolder);
        QFETCH(QString, message);
        if (readOnlyFolder)
            REQUIRE_FILE_MODES();
        Shop shop(QStringLiteral("insert into all1 values ('keyboard','键😀',99,0,1),('keyboard','K',99,0,1);"));
        frmdiy *w = shop.open();
        const QString file = QuotationFile::path();
        const QString expected = message.arg(QDir::toNativeSeparators(file));
        if (folderInTheWay) {
            QVERIFY(QDir().mkpath(file));
        } else {
            // An earlier quotation with known content, to show that a failed save leaves the old
            // file whole.
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
            old.close();
        }
        const QString folder = Mod::programFolder();
        const QFile::Permissions modes = QFile::permissions(folder);
        if (readOnlyFolder)
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        // A failed check returns early, so the permissions are restored by a guard. It is declared
        // after shop and therefore runs before the Shop is destroyed, which leaves the folder
        // writable again for clearing away.
        const auto restore = qScopeGuard([&] { QFile::setPermissions(folder, modes); });
        // Position 2 is the plain "K"; the name with the emoji stands at position 1.
        pick(named<QComboBox>(w, "Combo", 12), 2);
        MessageBoxAnswerer answers;
        QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 2), Qt::LeftButton);
        QCOMPARE(answers.count(), 1);
        // Only the beginning is compared, because what follows the colon is not the same for both
        // obstacles.
        QVERIFY2(answers.last().text.startsWith(expected), qPrintable(answers.last().text));
        QCOMPARE(answers.last().icon, QMessageBox::Warning);
        QCOMPARE(QFileInfo(file).isDir(), folderInTheWay);
        if (!folderInTheWay)
            QCOMPARE(readFile(file), QByteArray("old"));
        // no half-written file left behind
        QCOMPARE(QDir(Mod::programFolder()).entryList(QDir::Files),
                 folderInTheWay ? QStringList() : QStringList{QStringLiteral("diy.txt")});
    }

    void quantityBoxTakesDigitsOnly()
    {
        Shop shop;
        frmdiy *w = shop.open();
        pickAll(w, {0, 1});
        checkDigitBox(named<QLineEdit>(w, "txtsl"));
        // The digit checks end with a deal price of 0, although A is still picked.
        QCOMPARE(named<QLineEdit>(w, "DiyText", 20)->text(), QStringLiteral("0"));
        // Nine digits are typed and eight stay. 12345678 * 850 = 10493826300 is more than 32 bits
        // can hold, so this also checks that the deal price is not cut short.
        QTest::keyClicks(named<QLineEdit>(w, "txtsl"), QStringLiteral("123456789"));
        QCOMPARE(named<QLineEdit>(w, "txtsl")->text(), QStringLiteral("12345678"));
        QCOMPARE(named<QLineEdit>(w, "DiyText", 20)->text(), QStringLiteral("10493826300"));
    }

    // The sheet takes its texts from the list view once, as it opens. From then on it is
    // independent: later picks, another print command and the closing of the form leave it
    // unchanged.
    void printSheetCopiesTheListView()
    {
        Shop shop;
        frmdiy *w = shop.open();
        // Covers three kinds of row: A with its price, a category set back to "无" after B, and N,
        // whose price is unknown.
        pickAll(w, {0, 1, 1, 1, 1, 0, 2, 1});
        QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 0), Qt::LeftButton);
        frmprn *s = shop.sheet();
        QVERIFY(s);
        QCOMPARE(s->size(), QSize(tw(6645), tw(10005)));
        QCOMPARE(s->subWindow()->pos(), QPoint(0, 0));
        // The sheet has no close button in its frame; it is left by its cancel button or by
        // printing.
        QVERIFY(!(s->subWindow()->windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(s->palette().color(QPalette::Window), QColor(Qt::white));
        QVERIFY(s->autoFillBackground());
        QCOMPARE(named<QLabel>(s, "lbl", 17)->text(), QStringLiteral("类别"));
        QCOMPARE(named<QLabel>(s, "lbl1", 17)->text(), QStringLiteral("配置名"));
        QCOMPARE(named<QLabel>(s, "lbl2", 17)->text(), QStringLiteral("价格"));
        for (int i = 0; i < CategoryCount; ++i) {
            QCOMPARE(named<QLabel>(s, "lbl", i)->text(), hardwareCategories()[i].label + QLatin1Char(':'));
            QCOMPARE(named<QLabel>(s, "lbl1", i)->text(), rowText(w, i, 1));
            QCOMPARE(named<QLabel>(s, "lbl2", i)->text(), rowText(w, i, 2));
        }
        // The row is copied as the list shows it: "无" beside the 1200.5 left from B, which is not
        // corrected for print.
        QCOMPARE(named<QLabel>(s, "lbl1", 1)->text(), QStringLiteral("无"));
        QCOMPARE(named<QLabel>(s, "lbl2", 1)->text(), QStringLiteral("1200.5"));
        QCOMPARE(named<QLabel>(s, "lbl2", 2)->text(), QString());
        // Index 17 is the heading, above the category rows 0 to 16.
        QCOMPARE(named<QLabel>(s, "lbl", 17)->geometry(), twips(480, 240, 735, 375));
        QCOMPARE(named<QLabel>(s, "lbl", 3)->geometry(), twips(480, 2250, 735, 375));
        // The model label lies 15 twips, one pixel, lower than the category label in the same row:
        // 2265 against 2250.
        QCOMPARE(named<QLabel>(s, "lbl1", 3)->geometry(), twips(1440, 2265, 3375, 375));
        QCOMPARE(named<QLabel>(s, "lbl2", 16)->geometry(), twips(5280, 8880, 735, 375));
        QCOMPARE(named<QPushButton>(s, "Cmdprn")->geometry(), twips(2400, 9360, 1455, 495));
        QCOMPARE(named<QPushButton>(s, "cmdprnset")->text(), QStringLiteral("打印设置"));
        QCOMPARE(named<QPushButton>(s, "cmdexit")->text(), QStringLiteral("取消"));

        // later picks and a second print command leave the open sheet as it was
        pick(named<QComboBox>(w, "Combo", 1), 1);
        QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 0), Qt::LeftButton);
        // The same window is found again, so the second command has not made a new sheet; with B
        // now picked, a new copy would no longer say "无" in row 1.
        QCOMPARE(shop.sheet(), s);
        QCOMPARE(named<QLabel>(s, "lbl1", 1)->text(), QStringLiteral("无"));
        // the sheet keeps its texts when the assembly form closes
        QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 4), Qt::LeftButton);
        QTRY_VERIFY(!shop.main.openWindow<frmdiy>());
        QCOMPARE(named<QLabel>(s, "lbl1", 0)->text(), QStringLiteral("A"));
        // cancel closes it at once
        QTest::mouseClick(named<QPushButton>(s, "cmdexit"), Qt::LeftButton);
        QTRY_VERIFY(!shop.sheet());
    }

    void printGoesToThePrinterAndCloses()
    {
        Shop shop;
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("quotation.pdf"));
        // Set before the sheet is used, so that the print ends in a file that can be read back and
        // needs no print service.
        printTo(pdf);
        frmdiy *w = shop.open();
        pickAll(w, {0, 1});
        QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 0), Qt::LeftButton);
        frmprn *s = shop.sheet();
        // the printer dialog, cancelled: the print goes where it went before
        PrintDialogAnswerer cancel([](QPrintDialog *d) { d->close(); });
        QTest::mouseClick(named<QPushButton>(s, "cmdprnset"), Qt::LeftButton);
        QTRY_COMPARE(cancel.seen(), 1);
        // Waits until the dialog is really gone: while it is modal, the click on the print button
        // would not reach the sheet.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(currentPrinter().fileName, pdf);
        QCOMPARE(currentPrinter().queue, QString());

        MessageBoxAnswerer answers;
        QTest::mouseClick(named<QPushButton>(s, "Cmdprn"), Qt::LeftButton);
        QCOMPARE(answers.count(), 0);
        // Read straight after the click, so the file has to be complete by the time the button's
        // handler returns.
        const QByteArray bytes = readFile(pdf);
        QVERIFY(bytes.startsWith("%PDF"));
        QCOMPARE(pageCount(bytes), 1);
        // A successful print closes the sheet, whereas a failed one leaves it open, as the next
        // test checks.
        QTRY_VERIFY(!shop.sheet());
    }

    void printWithoutAWorkingPrinter_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        // the queues themselves, on a print service of the test's own: tst_print_service
        QTest::newRow("no print service") << QString()
                                          << QStringLiteral("打印没有完成：打印服务没有运行，报价单还在这里。请启动打印服务（CUPS）后再打印。");
        // The folder in this path does not exist, so the PDF cannot be created; the message names
        // the path where a printer's name would stand.
        QTest::newRow("printer fails") << QStringLiteral("/nonexistent-folder/q.pdf")
                                       << QStringLiteral("打印没有完成：打印机“/nonexistent-folder/q.pdf”不能打印，报价单还在这里。");
    }

    void printWithoutAWorkingPrinter()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        QTemporaryDir nowhere;
        // Points CUPS at a socket in a new, empty folder, where nothing listens. It is set before
        // the form opens, so the result does not depend on a print service running on the machine.
        qputenv("CUPS_SERVER", nowhere.filePath(QStringLiteral("cups.sock")).toLocal8Bit());
        Shop shop;
        printTo(file);
        frmdiy *w = shop.open();
        pickAll(w, {0, 1});
        QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 0), Qt::LeftButton);
        frmprn *s = shop.sheet();
        MessageBoxAnswerer answers;
        QTest::mouseClick(named<QPushButton>(s, "Cmdprn"), Qt::LeftButton);
        QTRY_COMPARE(answers.count(), 1);
        // The environment belongs to the whole process, so it is put back before the checks below,
        // any of which may end the function.
        qunsetenv("CUPS_SERVER");
        QCOMPARE(answers.last().text, message);
        QCOMPARE(answers.last().icon, QMessageBox::Warning);
        // The same sheet is still open with its three buttons shown, so the operator can choose
        // another printer and print again.
        QCOMPARE(shop.sheet(), s);
        QVERIFY(named<QPushButton>(s, "Cmdprn")->isVisible() && named<QPushButton>(s, "cmdprnset")->isVisible()
                && named<QPushButton>(s, "cmdexit")->isVisible());
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because a class with Q_OBJECT in a .cpp file gets its meta-object code that way.
QTEST_MAIN(tst_assembly)
#include "tst_assembly.moc"
