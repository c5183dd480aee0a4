/*
 * Checks the stock-in window frmjh and the hardware price window frmjgsdyj through their common
 * base HardwareModelForm, against real rows of the table all1. A test fills the table, opens a
 * window by its menu command, picks a model from one of the category lists, edits the boxes and
 * presses OK, then compares both the table and the window. The window is expected in one of two
 * states: fresh, as verifyFresh describes it, or with one list chosen, as verifyChosen does.
 * Message boxes are caught by an answerer that has to exist before the step that may raise one.
 */
#include "hardware_stock/frmjgsdyj.h"
#include "hardware_stock/frmjh.h"
#include "shell/MDIfrm.h"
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
#include <QtTest>

namespace {

// Any name other than "frmjh" gives the price window's command, so a misspelt name in a test row
// opens the price window.
QString commandFor(const QString &window)
{
    return window == QLatin1String("frmjh") ? QStringLiteral("mnu_ckgl_jh_yj") : QStringLiteral("mnu_gn_jgshd_yj");
}

// Box k below the lists, by its name in the window's design.
QLineEdit *box(const HardwareModelForm *w, int k)
{
    // k must be below boxCount(). In the stock-in window box 0 is the quantity; in the price
    // window box 0 is the actual price, although it is also named txtsl, and box 1 is the quoted
    // price.
    return named<QLineEdit>(w, w->design().boxes[k].name);
}

// The entry texts in list order, so index 0 is "无" and the first model has index 1.
QStringList entries(const QComboBox *combo)
{
    QStringList out;
    for (int k = 0; k < combo->count(); ++k)
        out << combo->itemText(k);
    return out;
}

// The columns that the window writes, of every row in rowid order.
QVariantList written(const TestFolder &f, const QString &window)
{
    // Stock-in changes sl alone, the price window sj and bj. The values are returned as one flat
    // list, so five rows give five values for stock-in and ten for prices, in the order sj, bj,
    // sj, bj and so on.
    const QString sql = window == QLatin1String("frmjh") ? QStringLiteral("select sl from all1 order by rowid")
                                                         : QStringLiteral("select sj, bj from all1 order by rowid");
    QVariantList out;
    // A null read from the database can carry a column type and would then differ from a plain
    // QVariant(), so it is replaced by one to match the expected lists.
    for (const QVariantList &r : f.rows(sql))
        for (const QVariant &v : r)
            out << (v.isNull() ? QVariant() : v);
    return out;
}

// Nothing chosen: every list shows "无" and is enabled, the boxes show their
// empty value and are disabled, and every list holds "无" and its models once.
void verifyFresh(const HardwareModelForm *w, const TestFolder &f)
{
    for (int i = 0; i < CategoryCount; ++i) {
        QCOMPARE(named<QComboBox>(w, "Combo", i)->currentText(), PickList::None);
        QVERIFY(named<QComboBox>(w, "Combo", i)->isEnabled());
        // The expected entries are read from the table at the time of the call. A test that
        // changes the models after the window loaded has to undo that, or have the window reload,
        // before it calls this.
        QStringList models{PickList::None};
        for (const QVariantList &r : f.rows(QStringLiteral("select xh from all1 where zl = ? order by rowid"),
                                            {hardwareCategories()[i].code}))
            models << r.value(0).toString();
        QCOMPARE(entries(named<QComboBox>(w, "Combo", i)), models);
    }
    // stock-in starts at one unit, the price boxes at nothing
    const QString empty = w->objectName() == QLatin1String("frmjh") ? QStringLiteral("1") : QStringLiteral("0");
    for (int k = 0; k < w->boxCount(); ++k) {
        QCOMPARE(box(w, k)->text(), empty);
        QVERIFY(!box(w, k)->isEnabled());
    }
}

// The window after a pick: the list in question alone stays enabled and the boxes are open with
// the given texts. A missing text counts as empty, because value() gives an empty string beyond
// the end.
void verifyChosen(const HardwareModelForm *w, int list, const QStringList &boxes)
{
    for (int i = 0; i < CategoryCount; ++i)
        QCOMPARE(named<QComboBox>(w, "Combo", i)->isEnabled(), i == list);
    QCOMPARE(w->currentListIndex(), list);
    for (int k = 0; k < w->boxCount(); ++k) {
        QVERIFY(box(w, k)->isEnabled());
        QCOMPARE(box(w, k)->text(), boxes.value(k));
    }
}

// Five rows whose rowid order the expected values follow, with stock 3, 4, 6, 2 and null. "同名"
// stands in two categories, list 0 and list 12, to show what an update by name touches; "甲" has a
// decimal price; one model has the same name as the entry for no choice; "空" has neither prices
// nor stock.
const QString Twins = QStringLiteral(
    "insert into all1 values ('chip','同名',100,110,3),('chip','甲',1200.5,1380,4),"
    "('keyboard','同名',400,410,6),('mem','无',5,6,2),('chip','空',NULL,NULL,NULL);");

} // namespace

// Each test works on a database of its own, so none depends on what another has written and they
// can be run singly.
class tst_hardware_stock : public QObject
{
    Q_OBJECT
private slots:
    // An empty program ender, so that a call to it does not stop the test run. It is set before
    // any test creates a main window.
    void initTestCase() { MDIfrm::setProgramEnder([] {}); }

    // Each window is listed twice, once by the command of the main menu and once by that of the
    // popup menu; both have to lead to the same window.
    void looksAsDesigned_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<QRect>>("places");  // twips
        QTest::addColumn<QString>("empty");
        // A twip is 1/1440 of an inch. The first box has the same place in both windows, and the
        // second exists in the price window alone.
        const QList<QRect> one{QRect(1200, 4800, 735, 270)};
        const QList<QRect> two{QRect(1200, 4800, 735, 270), QRect(3240, 4800, 855, 270)};
        QTest::newRow("stock-in") << "mnu_ckgl_jh_yj" << "frmjh" << "进货" << QStringList{"txtsl"}
                                  << QStringList{"数量:"} << one << "1";
        QTest::newRow("stock-in, popup") << "mnu_pop_jh_yj" << "frmjh" << "进货" << QStringList{"txtsl"}
                                         << QStringList{"数量:"} << one << "1";
        QTest::newRow("prices") << "mnu_gn_jgshd_yj" << "frmjgsdyj" << "价格设定（硬件）"
                                << QStringList{"txtsl", "txtjj"} << QStringList{"实 价:", "报 价:"} << two << "0";
        QTest::newRow("prices, popup") << "mnu_pop_jgsd_yj" << "frmjgsdyj" << "价格设定（硬件）"
                                       << QStringList{"txtsl", "txtjj"} << QStringList{"实 价:", "报 价:"} << two
                                       << "0";
    }
    // Sizes and box places are compared exactly. The lists, labels and buttons are checked by how
    // they lie to each other, so they may move as long as columns, rows and gaps hold.
    void looksAsDesigned()
    {
        QFETCH(QString, command);
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, labels);
        QFETCH(QList<QRect>, places);
        QFETCH(QString, empty);

        // Fills the database and opens the window in one go. ok() has to be checked before form is
        // used, as the opening may have failed.
        OpenWindow<HardwareModelForm> s(Twins, command);
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        HardwareModelForm *w = s.form;
        QCOMPARE(w->objectName(), name);
        QCOMPARE(w->subWindow()->windowTitle(), caption);
        QCOMPARE(w->subWindow()->pos(), QPoint(0, 0));
        QCOMPARE(w->size(), QSize(tw(7785), tw(6075)));
        const QRect client = w->rect();

        for (int i = 0; i < CategoryCount; ++i) {
            auto *combo = named<QComboBox>(w, QStringLiteral("Combo(%1)").arg(i));
            auto *label = named<QLabel>(w, QStringLiteral("DiyLabel(%1)").arg(i));
            QVERIFY(combo && label);
            QVERIFY(!combo->isEditable());
            QCOMPARE(combo->size(), QSize(tw(2415), tw(300)));
            QCOMPARE(combo->palette().color(QPalette::Base), Colours::Pink);
            QCOMPARE(label->text(), hardwareCategories()[i].label + QLatin1Char(':'));
            QCOMPARE(label->y(), combo->y());
            QVERIFY(label->geometry().right() < combo->x());
            QVERIFY(client.contains(combo->geometry()));
            // 0 to 8 down the left column, 9 to 16 down the right one
            const QComboBox *first = named<QComboBox>(w, "Combo", i < 9 ? 0 : 9);
            QCOMPARE(combo->x(), first->x());
            // Lists 0 and 9 head their columns and have no list above them to compare with; each
            // other list must start below the bottom edge of the one before it.
            if (i != 0 && i != 9)
                QVERIFY(combo->y() > named<QComboBox>(w, "Combo", i - 1)->geometry().bottom());
        }
        // The two columns start at the same height and do not overlap sideways.
        QCOMPARE(named<QComboBox>(w, "Combo", 9)->y(), named<QComboBox>(w, "Combo", 0)->y());
        QVERIFY(named<QComboBox>(w, "Combo", 9)->x() > named<QComboBox>(w, "Combo", 0)->geometry().right());

        QCOMPARE(w->boxCount(), boxes.size());
        for (int k = 0; k < boxes.size(); ++k) {
            auto *box = named<QLineEdit>(w, boxes[k]);
            // The box labels are numbered from 18, while the lists' labels take 0 to 16.
            auto *label = named<QLabel>(w, QStringLiteral("DiyLabel(%1)").arg(18 + k));
            QVERIFY(box && label);
            QCOMPARE(w->design().boxes[k].name, boxes[k]);
            const QRect p = places[k];
            QCOMPARE(box->geometry(), QRect(tw(p.x()), tw(p.y()), tw(p.width()), tw(p.height())));
            QVERIFY(box->y() > named<QComboBox>(w, "Combo", 8)->geometry().bottom());
            QCOMPARE(box->palette().color(QPalette::Base), Colours::Olive);
            QCOMPARE(box->text(), empty);
            QVERIFY(!box->isEnabled());
            QCOMPARE(label->text(), labels[k]);
            QCOMPARE(label->y(), box->y());
            QVERIFY(label->geometry().right() < box->x());
            // The local variable box hides the helper of the same name, so the helper is called
            // with a leading ::. The label of the second box must start to the right of the first
            // box.
            if (k > 0)
                QVERIFY(label->x() > ::box(w, k - 1)->geometry().right());
        }

        auto *ok = named<QPushButton>(w, QStringLiteral("cmdok"));
        auto *cancel = named<QPushButton>(w, QStringLiteral("cmdcancel"));
        QVERIFY(ok && cancel);
        QCOMPARE(ok->text(), QStringLiteral("确 定"));
        QCOMPARE(cancel->text(), QStringLiteral("取 消"));
        // Enter and Esc depend on these two settings; okWrites confirms by Enter in some of its
        // rows.
        QCOMPARE(w->defaultButton(), ok);
        QCOMPARE(w->cancelButton(), cancel);
        for (QPushButton *b : {ok, cancel}) {
            QCOMPARE(b->size(), QSize(tw(975), tw(375)));
            QVERIFY(client.contains(b->geometry()));
            QVERIFY(b->y() > box(w, 0)->geometry().bottom());
            QVERIFY(b->x() > client.width() / 2);
        }
        QCOMPARE(ok->y(), cancel->y());
        QVERIFY(ok->geometry().right() < cancel->x());
        verifyFresh(w, f);
        // The index is 0 straight after opening even though nothing is chosen, so it cannot be
        // used to tell whether there is a choice.
        QCOMPARE(w->currentListIndex(), 0);
    }

    // An entry is an index into the list, where 0 is "无". The chip list reads 无, 同名, 甲, 空, so
    // entry 3 is the model with null values, which the boxes show as empty text.
    void pickShowsThatRowAndLocksTheOthers_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("list");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("stock-in, first of a name") << "frmjh" << 0 << 1 << QStringList{"3"};
        QTest::newRow("stock-in, same name elsewhere") << "frmjh" << 12 << 1 << QStringList{"6"};
        QTest::newRow("stock-in, no stock figure") << "frmjh" << 0 << 3 << QStringList{""};
        // The box texts of this row are not looked at, because the test returns before it comes to
        // them.
        QTest::newRow("stock-in, model called 无") << "frmjh" << 3 << 1 << QStringList{"1", ""};
        QTest::newRow("prices, first of a name") << "frmjgsdyj" << 0 << 1 << QStringList{"100", "110"};
        QTest::newRow("prices, same name elsewhere") << "frmjgsdyj" << 12 << 1 << QStringList{"400", "410"};
        QTest::newRow("prices, decimal") << "frmjgsdyj" << 0 << 2 << QStringList{"1200.5", "1380"};
        QTest::newRow("prices, no prices") << "frmjgsdyj" << 0 << 3 << QStringList{"", ""};
    }
    // Picks an entry, changes all the rows behind the window's back, picks the same entry again
    // and at last goes back to "无".
    void pickShowsThatRowAndLocksTheOthers()
    {
        QFETCH(QString, window);
        QFETCH(int, list);
        QFETCH(int, entry);
        QFETCH(QStringList, boxes);

        OpenWindow<HardwareModelForm> s(Twins, commandFor(window));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        HardwareModelForm *w = s.form;
        MessageBoxAnswerer a;
        pick(named<QComboBox>(w, "Combo", list), entry);
        // Decided by the text shown, not by the index: entry 1 of list 3 is a real row here, yet
        // its name equals the entry for no choice and the window has to stay fresh.
        if (named<QComboBox>(w, "Combo", list)->currentText() == PickList::None) {
            // a model literally named "无" counts as no choice
            verifyFresh(w, f);
            QCOMPARE(w->currentListIndex(), list);
            return;
        }
        verifyChosen(w, list, boxes);
        // the row is read afresh at each pick
        QVERIFY(f.exec(QStringLiteral("update all1 set sj = 7, bj = 8, sl = 9")));
        pick(named<QComboBox>(w, "Combo", list), entry);
        // The update above set sl to 9 and sj, bj to 7 and 8, so values kept from the first pick
        // would show up here.
        verifyChosen(w, list, window == QLatin1String("frmjh") ? QStringList{"9"} : QStringList{"7", "8"});
        pick(named<QComboBox>(w, "Combo", list), 0);
        verifyFresh(w, f);
        // Going back to "无" clears the choice but the window still remembers which list was used
        // last.
        QCOMPARE(w->currentListIndex(), list);
        QCOMPARE(a.count(), 0);
    }

    // Each row gives a pick, the typed texts and the table's values afterwards. A model name is
    // not bound to its category: OK changes all the rows that carry the picked name.
    void okWrites_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<int>("list");         // -1: no pick
        QTest::addColumn<int>("entry");
        QTest::addColumn<QStringList>("typed"); // per box; a null text leaves the box as the pick filled it
        QTest::addColumn<bool>("enter");        // confirm with Enter instead of a click
        QTest::addColumn<bool>("wrote");        // the update ran and the window reloaded
        // What written() returns after OK: five stock figures, or ten prices in pairs, for the
        // usual rows.
        QTest::addColumn<QVariantList>("after");

        const QString rows = Twins;
        // Two null texts serve both windows, as the stock-in window has one box and does not look
        // at the second.
        const QStringList asPicked{QString(), QString()};
        // The 5 is added in both categories that have the name: 3 + 5 = 8 in chip and 6 + 5 = 11
        // in keyboard.
        QTest::newRow("stock-in raises every row of the name") << "frmjh" << rows << 0 << 1 << QStringList{"5"} << false
                                                               << true << QVariantList{8, 4, 11, 2, QVariant()};
        QTest::newRow("stock-in by Enter") << "frmjh" << rows << 12 << 1 << QStringList{"5"} << true << true
                                           << QVariantList{8, 4, 11, 2, QVariant()};
        // The pick puts the present stock, 4, into the box and OK adds the box to the stock, so 4
        // + 4 = 8.
        QTest::newRow("stock-in unedited doubles") << "frmjh" << rows << 0 << 2 << asPicked << false << true
                                                   << QVariantList{3, 8, 6, 2, QVariant()};
        QTest::newRow("stock-in of 0") << "frmjh" << rows << 0 << 2 << QStringList{"0"} << false << true
                                       << QVariantList{3, 4, 6, 2, QVariant()};
        // The text is taken as a number: 007 is 7, and 4 + 7 = 11.
        QTest::newRow("stock-in, leading zeros") << "frmjh" << rows << 0 << 2 << QStringList{"007"} << false << true
                                                 << QVariantList{3, 11, 6, 2, QVariant()};
        // An empty box makes OK do nothing at all: no message, no write, and the choice stays.
        QTest::newRow("stock-in, empty box") << "frmjh" << rows << 0 << 1 << QStringList{""} << false << false
                                             << QVariantList{3, 4, 6, 2, QVariant()};
        // With no choice made the update still runs, for the name "无" and the box's starting value
        // 1. The model that is really called so goes from 2 to 3.
        QTest::newRow("stock-in, OK on 无 after opening") << "frmjh" << rows << -1 << 0 << asPicked << false << true
                                                         << QVariantList{3, 4, 6, 3, QVariant()};
        QTest::newRow("stock-in, OK after picking 无") << "frmjh" << rows << 12 << 0 << asPicked << true << true
                                                     << QVariantList{3, 4, 6, 3, QVariant()};
        // A missing stock figure counts as 0, so 5 is stored and not null.
        QTest::newRow("stock-in, no stock figure yet") << "frmjh" << rows << 0 << 3 << QStringList{"5"} << false
                                                       << true << QVariantList{3, 4, 6, 2, 5};
        // The pick shows -3 in the box and OK takes it as it stands: -3 + -3 = -6.
        QTest::newRow("stock-in, negative stock unedited") << "frmjh" << QStringLiteral("insert into all1 values ('mem','条',1,1,-3);")
                                                           << 3 << 1 << asPicked << false << true << QVariantList{-6};
        // The doubled quote is SQL for a single one, so the model is called 1' 条. The name has to
        // reach the update whole for 2 + 4 = 6 to be stored.
        QTest::newRow("stock-in, apostrophe") << "frmjh" << QStringLiteral("insert into all1 values ('mem','1'' 条',1,1,2);")
                                              << 3 << 1 << QStringList{"4"} << false << true << QVariantList{6};

        // Picked in the keyboard list, yet the chip of the same name gets 150 and 160 too. Prices
        // replace the old ones and are not added.
        QTest::newRow("prices of every row of the name") << "frmjgsdyj" << rows << 12 << 1 << QStringList{"150", "160"}
                                                         << false << true
                                                         << QVariantList{150, 160, 1200.5, 1380, 150, 160, 5, 6, QVariant(), QVariant()};
        QTest::newRow("prices by Enter") << "frmjgsdyj" << rows << 0 << 1 << QStringList{"150", "160"} << true << true
                                         << QVariantList{150, 160, 1200.5, 1380, 150, 160, 5, 6, QVariant(), QVariant()};
        QTest::newRow("prices unedited keep their decimals") << "frmjgsdyj" << rows << 0 << 2 << asPicked << false << true
                                                             << QVariantList{100, 110, 1200.5, 1380, 400, 410, 5, 6, QVariant(), QVariant()};
        QTest::newRow("prices, actual price empty") << "frmjgsdyj" << rows << 0 << 1 << QStringList{"", "160"} << false
                                                    << false << QVariantList{100, 110, 1200.5, 1380, 400, 410, 5, 6, QVariant(), QVariant()};
        // The null text leaves the first box at the 100 from the pick and the empty one clears the
        // second. One empty box is enough to keep both prices from being written.
        QTest::newRow("prices, quoted price empty") << "frmjgsdyj" << rows << 0 << 1 << QStringList{QString(), ""} << true
                                                    << false << QVariantList{100, 110, 1200.5, 1380, 400, 410, 5, 6, QVariant(), QVariant()};
        QTest::newRow("prices, no prices yet: both empty") << "frmjgsdyj" << rows << 0 << 3 << asPicked << false << false
                                                           << QVariantList{100, 110, 1200.5, 1380, 400, 410, 5, 6, QVariant(), QVariant()};
        QTest::newRow("prices, no prices yet: typed") << "frmjgsdyj" << rows << 0 << 3 << QStringList{"1", "2"} << false << true
                                                      << QVariantList{100, 110, 1200.5, 1380, 400, 410, 5, 6, 1, 2};
        // The boxes stand at 0 while nothing is chosen, so the model named "无" goes from 5 and 6
        // to 0 and 0.
        QTest::newRow("prices, OK on 无 after opening") << "frmjgsdyj" << rows << -1 << 0 << asPicked << false << true
                                                       << QVariantList{100, 110, 1200.5, 1380, 400, 410, 0, 0, QVariant(), QVariant()};
    }
    // The steps have to run in this order: pick and type, note the box texts, add a marker row,
    // confirm, remove the marker, and only then compare the table.
    void okWrites()
    {
        QFETCH(QString, window);
        QFETCH(QString, rows);
        QFETCH(int, list);
        QFETCH(int, entry);
        QFETCH(QStringList, typed);
        QFETCH(bool, enter);
        QFETCH(bool, wrote);
        QFETCH(QVariantList, after);

        OpenWindow<HardwareModelForm> s(rows, commandFor(window));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        HardwareModelForm *w = s.form;
        if (list >= 0)
            pick(named<QComboBox>(w, "Combo", list), entry);
        // value() gives a null text for a box that the row does not mention, so that box is left
        // alone just like one with an explicit null.
        for (int k = 0; k < w->boxCount(); ++k)
            if (!typed.value(k).isNull())
                retype(box(w, k), typed[k]);
        QStringList kept;
        for (int k = 0; k < w->boxCount(); ++k)
            kept << box(w, k)->text();

        // a row added meanwhile shows in the lists only if the window reloaded
        QVERIFY(f.exec(QStringLiteral("insert into all1 values ('scanner','新',1,1,1)")));
        MessageBoxAnswerer a;
        // A disabled widget takes no key presses, so without a choice Enter goes to the first list
        // and not to the box. The cast gives both branches of the condition one common type.
        if (enter)
            QTest::keyClick(box(w, 0)->isEnabled() ? static_cast<QWidget *>(box(w, 0)) : named<QComboBox>(w, "Combo", 0),
                            Qt::Key_Return);
        else
            QTest::mouseClick(named<QPushButton>(w, "cmdok"), Qt::LeftButton);
        QCOMPARE(a.count(), 0);
        // The marker is removed first, as the expected values do not include it.
        QVERIFY(f.exec(QStringLiteral("delete from all1 where zl = 'scanner'")));
        QCOMPARE(written(f, window), after);
        // List 16 holds the scanners. A reload during OK has found the marker, which makes two
        // entries with "无"; otherwise "无" stands alone.
        QCOMPARE(named<QComboBox>(w, "Combo", 16)->count(), wrote ? 2 : 1);
        if (wrote) {
            // verifyFresh compares the lists with the table, and the reloaded list still shows the
            // marker, so the row is put back for it.
            QVERIFY(f.exec(QStringLiteral("insert into all1 values ('scanner','新',1,1,1)")));
            verifyFresh(w, f);
        } else {
            verifyChosen(w, list, kept);
        }
    }

    // Confirms a decimal price unedited, which sends it from the table through the text of a box
    // and back again. 1200.5 must come back neither rounded nor as text.
    void decimalPricesKeepTheirType()
    {
        OpenWindow<frmjgsdyj> s(Twins);
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        frmjgsdyj &w = *s.form;
        pick(named<QComboBox>(&w, "Combo", 0), 2);
        QTest::mouseClick(named<QPushButton>(&w, "cmdok"), Qt::LeftButton);
        QCOMPARE(f.rows(QStringLiteral("select sj, bj from all1 where xh = '甲'")).value(0), (QVariantList{1200.5, 1380}));
        // typeof is a function of SQLite and tells a stored number from a text with the same
        // digits, so this is asked only there.
        if (!TestFolder::onServer())
            QCOMPARE(f.value(QStringLiteral("select typeof(sj) from all1 where xh = '甲'")).toString(), QStringLiteral("real"));
    }

    void severalConfirmationsInARow_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("stock-in") << "frmjh";
        QTest::newRow("prices") << "frmjgsdyj";
    }
    // Confirms four times in the same window, which shows that the reload after each OK leaves
    // nothing of the choice before it.
    void severalConfirmationsInARow()
    {
        QFETCH(QString, window);
        OpenWindow<HardwareModelForm> s(Twins, commandFor(window));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        HardwareModelForm *w = s.form;
        // For stock-in each pick adds 2. "同名" is picked three times, twice in list 0 and once in
        // list 12, and each time both its rows grow: 3 to 9 and 6 to 12. "甲" is picked once, 4 to
        // 6.
        const std::pair<int, int> picks[] = {{0, 1}, {12, 1}, {0, 2}, {0, 1}};
        for (auto [list, entry] : picks) {
            pick(named<QComboBox>(w, "Combo", list), entry);
            // Only the first box is typed in. In the price window the quoted price is therefore
            // written back as the pick showed it, which is how the keyboard's 410 becomes the
            // chip's 110 on the first OK.
            retype(box(w, 0), QStringLiteral("2"));
            QTest::mouseClick(named<QPushButton>(w, "cmdok"), Qt::LeftButton);
            verifyFresh(w, f);
        }
        if (window == QLatin1String("frmjh"))
            QCOMPARE(written(f, window), (QVariantList{9, 6, 12, 2, QVariant()}));
        else
            QCOMPARE(written(f, window), (QVariantList{2, 110, 2, 1380, 2, 110, 5, 6, QVariant(), QVariant()}));
    }

    // A null typed text keeps what the pick put in the box, which is how a bad value already in
    // the table is sent back. The focused column is the number of the box that has to get the
    // focus.
    void valuesThatCannotBeStored_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focused");
        QTest::addColumn<bool>("sqliteOnly");  // a server's number columns hold numbers only
        // One more than the largest signed 64-bit number, 9223372036854775807.
        QTest::newRow("quantity beyond 64 bits") << "frmjh" << "('mem','条',1,1,2)" << QStringList{"9223372036854775808"}
            << "数量“9223372036854775808”无法保存：数量必须是整数，绝对值不超过 9223372036854775807。" << 0 << false;
        QTest::newRow("stock figure not whole") << "frmjh" << "('mem','条',1,1,2.5)" << QStringList{QString()}
            << "数量“2.5”无法保存：数量必须是整数，绝对值不超过 9223372036854775807。" << 0 << true;
        // The picked mem row would reach only 10, but the disk of the same name would come to
        // 9223372036854775808, one beyond the limit. The whole update is refused, so the mem row
        // must stay at 2 as well.
        QTest::newRow("stock would overflow") << "frmjh" << "('mem','条',1,1,2),('disk','条',1,1,9223372036854775800)"
            << QStringList{"8"} << "数量“8”无法保存：“条”的数量加上它会超出能保存的范围（最大 9223372036854775807）。" << 0 << false;
        QTest::newRow("actual price not a number") << "frmjgsdyj" << "('mem','条','abc',1,2)"
            << QStringList{QString(), QString()} << "实价“abc”无法保存：实价必须是一个数。" << 0 << true;
        // The actual price, 1, is fine here, so the focus has to go to the second box.
        QTest::newRow("quoted price not a number") << "frmjgsdyj" << "('mem','条',1,'12元',2)"
            << QStringList{QString(), QString()} << "报价“12元”无法保存：报价必须是一个数。" << 1 << true;
    }
    void valuesThatCannotBeStored()
    {
        QFETCH(QString, window);
        QFETCH(QString, rows);
        QFETCH(QStringList, typed);
        QFETCH(QString, message);
        QFETCH(int, focused);
        QFETCH(bool, sqliteOnly);
        if (sqliteOnly && TestFolder::onServer())
            QSKIP("the server does not store such a value in a number column");

        OpenWindow<HardwareModelForm> s(QStringLiteral("insert into all1 values %1;").arg(rows), commandFor(window));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        HardwareModelForm *w = s.form;
        pick(named<QComboBox>(w, "Combo", 3), 1);
        for (int k = 0; k < w->boxCount(); ++k)
            if (!typed.value(k).isNull())
                retype(box(w, k), typed[k]);
        QStringList kept;
        for (int k = 0; k < w->boxCount(); ++k)
            kept << box(w, k)->text();
        const QVariantList before = written(f, window);
        // The whole table is compared, not just the picked row, so that a write that got through
        // for some of the rows is noticed.
        const auto rowsBefore = f.rows(QStringLiteral("select * from all1 order by rowid"));
        MessageBoxAnswerer a;
        QTest::mouseClick(named<QPushButton>(w, "cmdok"), Qt::LeftButton);
        QCOMPARE(a.count(), 1);
        QCOMPARE(a.last().text, message);
        QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
        QCOMPARE(f.rows(QStringLiteral("select * from all1 order by rowid")), rowsBefore);
        // After the message the choice and the typed texts are still there, so the user can
        // correct the value and press OK again.
        verifyChosen(w, 3, kept);
        QCOMPARE(w->focusWidget(), box(w, focused));
    }

    void pickReadsTheRowItsEntryStandsFor_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("change");  // what another counter does after the window loaded
        QTest::addColumn<QStringList>("boxes");
        // the rows before it moved: its position now holds another row, the entry's own row is unchanged
        QTest::newRow("stock-in, a row before it gone") << "frmjh" << "delete from all1 where xh = '甲'" << QStringList{"6"};
        QTest::newRow("prices, rows before it replaced") << "frmjgsdyj"
            << "delete from all1 where xh = '甲'; insert into all1 values ('mem','丙',7,8,9)" << QStringList{"4", "5"};
        // the second of two 乙: the same name, another row
        QTest::newRow("stock-in, the first of the name gone") << "frmjh" << "delete from all1 where sl = 3" << QStringList{"6"};
    }
    // The window loads its lists first, then the table changes, and only then is entry 2 picked.
    // It must show the values of the row that was second at loading, such as stock 6, wherever
    // that row stands now.
    void pickReadsTheRowItsEntryStandsFor()
    {
        QFETCH(QString, window);
        QFETCH(QString, change);
        QFETCH(QStringList, boxes);
        const QString rows = QStringLiteral("insert into all1 values ('mem','甲',1,2,3),('mem','乙',4,5,6);");
        // For the row about equal names both models are renamed before the window opens, so its
        // list shows "乙" twice.
        OpenWindow<HardwareModelForm> s(rows + (change.contains(QLatin1String("sl = 3")) ? QStringLiteral("update all1 set xh = '乙';")
                                                                                          : QString()),
                                        commandFor(window));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        HardwareModelForm *w = s.form;
        QVERIFY(f.exec(change));
        MessageBoxAnswerer a;
        pick(named<QComboBox>(w, "Combo", 3), 2);
        // Checked before the boxes so that an unexpected message is printed with its text.
        QVERIFY2(a.count() == 0, qPrintable(a.count() ? a.last().text : QString()));
        verifyChosen(w, 3, boxes);
    }

    // chosenFirst is used both as a flag and as the entry to pick: 1 picks "甲" before the database
    // changes, and 0 leaves the window fresh.
    void picksThatFail_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("chosenFirst");  // 0: nothing chosen before the pick
        QTest::addColumn<QString>("change");   // what happens to the database before the pick
        QTest::addColumn<QString>("message");  // empty: the database's own message
        QTest::newRow("stock-in, row gone") << "frmjh" << 0 << "delete from all1 where xh = '乙'"
                                            << staleEntryText(QStringLiteral("乙"));
        QTest::newRow("prices, row gone") << "frmjgsdyj" << 0 << "delete from all1 where xh = '乙'"
                                          << staleEntryText(QStringLiteral("乙"));
        // SQLite hands the freed rowid of the last row to the next new one
        QTest::newRow("stock-in, another row in its place") << "frmjh" << 0 << "delete from all1 where xh = '乙'; insert into all1 values ('mem','丙',7,8,9)"
                                                            << staleEntryText(QStringLiteral("乙"));
        QTest::newRow("prices, row gone while one is chosen") << "frmjgsdyj" << 1 << "delete from all1 where xh = '乙'"
                                                              << staleEntryText(QStringLiteral("乙"));
        // The read itself fails here, so the text comes from the database and differs between
        // databases.
        QTest::newRow("stock-in, table gone") << "frmjh" << 0 << "alter table all1 rename to old" << QString();
        QTest::newRow("prices, table gone while one is chosen") << "frmjgsdyj" << 1 << "alter table all1 rename to old"
                                                                << QString();
    }
    // Picks entry 2, "乙", after its row or the table has gone. One warning must appear and the
    // window must go back to the state noted before the change.
    void picksThatFail()
    {
        QFETCH(QString, window);
        QFETCH(int, chosenFirst);
        QFETCH(QString, change);
        QFETCH(QString, message);

        OpenWindow<HardwareModelForm> s(QStringLiteral("insert into all1 values ('mem','甲',1,2,3),('mem','乙',4,5,6);"), commandFor(window));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        HardwareModelForm *w = s.form;
        if (chosenFirst)
            pick(named<QComboBox>(w, "Combo", 3), chosenFirst);
        QStringList shown;
        for (int k = 0; k < w->boxCount(); ++k)
            shown << box(w, k)->text();
        QVERIFY(f.exec(change));
        MessageBoxAnswerer a;
        pick(named<QComboBox>(w, "Combo", 3), 2);
        QCOMPARE(a.count(), 1);
        QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
        QCOMPARE(a.last().icon, QMessageBox::Warning);
        if (message.isEmpty())
            QVERIFY2(a.last().text.contains(QStringLiteral("old")) || a.last().text.contains(QStringLiteral("all1")),
                     qPrintable(a.last().text));
        else
            QCOMPARE(a.last().text, message);
        // the window as it was before the pick
        QCOMPARE(named<QComboBox>(w, "Combo", 3)->currentIndex(), chosenFirst);
        // With chosenFirst 0 the boxes stay disabled and all the lists enabled. With 1 the boxes
        // keep the values of "甲", and list 3 is the one list that can be used.
        for (int k = 0; k < w->boxCount(); ++k) {
            QCOMPARE(box(w, k)->text(), shown[k]);
            QCOMPARE(box(w, k)->isEnabled(), chosenFirst != 0);
        }
        for (int i = 0; i < CategoryCount; ++i)
            QCOMPARE(named<QComboBox>(w, "Combo", i)->isEnabled(), !chosenFirst || i == 3);
    }

    void updateThatFails_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("stock-in") << "frmjh";
        QTest::newRow("prices") << "frmjgsdyj";
    }
    // Makes the database refuse updates of the table, then confirms a price or quantity of 9.
    // Picking only reads, so it still works after the refusal is set up.
    void updateThatFails()
    {
        QFETCH(QString, window);
        OpenWindow<HardwareModelForm> s(QStringLiteral("insert into all1 values ('mem','甲',1,2,3);"), commandFor(window));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        HardwareModelForm *w = s.form;
        QVERIFY(f.refuse(QStringLiteral("update"), QStringLiteral("all1"), QStringLiteral("库存已冻结")));
        pick(named<QComboBox>(w, "Combo", 3), 1);
        retype(box(w, 0), QStringLiteral("9"));
        MessageBoxAnswerer a;
        QTest::mouseClick(named<QPushButton>(w, "cmdok"), Qt::LeftButton);
        QCOMPARE(a.count(), 1);
        QVERIFY2(a.last().text.contains(QStringLiteral("库存已冻结")), qPrintable(a.last().text));
        QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
        QCOMPARE(a.last().icon, QMessageBox::Warning);
        QCOMPARE(f.rows(QStringLiteral("select sj, bj, sl from all1")).value(0), (QVariantList{1, 2, 3}));
        // The typed 9 stays in the first box. In the price window the second box still shows the 2
        // from the pick.
        verifyChosen(w, 3, window == QLatin1String("frmjh") ? QStringList{"9"} : QStringList{"9", "2"});
    }

    // Creates both windows directly, without a main window, on a database that has lost the table,
    // and calls Load itself.
    void loadThatFails()
    {
        TestFolder f(QStringLiteral("drop table all1;"));
        QVERIFY(f.ok());
        // The element type is written out because the two pointers have different types and no
        // common one could be deduced.
        for (HardwareModelForm *w : std::initializer_list<HardwareModelForm *>{new frmjh, new frmjgsdyj}) {
            // A new answerer for each window, so that the count of one message starts from 0 both
            // times.
            MessageBoxAnswerer a;
            w->Load();
            QCOMPARE(a.count(), 1);
            QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
            QVERIFY2(a.last().text.contains(QStringLiteral("缺少")), qPrintable(a.last().text));
            for (int i = 0; i < CategoryCount; ++i)
                QCOMPARE(entries(named<QComboBox>(w, "Combo", i)), QStringList{PickList::None});
            QVERIFY(!box(w, 0)->isEnabled());
            delete w;
        }
    }

    void boxesTakeDigitsOnly_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("box");
        QTest::newRow("stock-in quantity") << "frmjh" << "txtsl";
        QTest::newRow("actual price") << "frmjgsdyj" << "txtsl";
        QTest::newRow("quoted price") << "frmjgsdyj" << "txtjj";
    }
    // The pick has to come first, since the boxes are disabled until a model is chosen and would
    // take no keys.
    void boxesTakeDigitsOnly()
    {
        QFETCH(QString, window);
        // This name hides the helper box() inside the test, so the box is looked up by its name.
        QFETCH(QString, box);
        OpenWindow<HardwareModelForm> s(Twins, commandFor(window));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        HardwareModelForm *w = s.form;
        QVERIFY(QTest::qWaitForWindowExposed(s.main.get()));
        pick(named<QComboBox>(w, "Combo", 0), 1);
        checkDigitBox(named<QLineEdit>(w, box));
    }

    void quickWithManyModels_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("last");  // the boxes after picking the last entry
        QTest::newRow("stock-in") << "frmjh" << QStringList{"100000"};
        QTest::newRow("prices") << "frmjgsdyj" << QStringList{"100000", "100000.5"};
    }
    // Times the opening, two picks and one OK on a list of 100,000 models. Model number i has sj =
    // i, bj = i + 0.5 and sl = i, so the expected box texts follow from the entry number.
    void quickWithManyModels()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, last);
        OpenWindow<HardwareModelForm> s(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
                                                       "insert into all1 select 'chip', 'model ' || i, i, i + 0.5, i from n;"),
                                        QString());
        // No command is given above, so that filling the table is not timed. There is no window
        // yet, and so the folder is checked and not the whole opening.
        QVERIFY2(s.folder.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        // Opening reads all 100,000 models into the list, which costs the database
        // driver alone well over a tenth of a second on a slow machine; the bound
        // catches work that grows worse than that. Picks read one row.
        QElapsedTimer t;
        t.start();
        HardwareModelForm *w = s.open(commandFor(window));
        QVERIFY2(t.elapsed() < 500 * Slack, qPrintable(QString::number(t.elapsed())));
        QVERIFY(w);
        // All the models and "无" at index 0, which makes entry k the model number k.
        QCOMPARE(named<QComboBox>(w, "Combo", 0)->count(), 100001);
        t.restart();
        pick(named<QComboBox>(w, "Combo", 0), 100000);
        QVERIFY2(t.elapsed() < 100 * Slack, qPrintable(QString::number(t.elapsed())));
        verifyChosen(w, 0, last);
        t.restart();
        // A second pick from the middle of the list, made while another model is chosen, has to
        // keep the same bound.
        pick(named<QComboBox>(w, "Combo", 0), 50000);
        QVERIFY2(t.elapsed() < 100 * Slack, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(box(w, 0)->text(), QStringLiteral("50000"));
        retype(box(w, 0), QStringLiteral("1"));
        // Restarted after the typing, so that what is measured is the update together with the
        // reload of all the entries.
        t.restart();
        QTest::mouseClick(named<QPushButton>(w, "cmdok"), Qt::LeftButton);
        QVERIFY2(t.elapsed() < 500 * Slack, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(named<QComboBox>(w, "Combo", 0)->currentText(), PickList::None);
        // One sum covers both windows. Stock-in leaves sj at 50000 and raises sl to 50001; the
        // price window sets sj to 1 and leaves sl at 50000.
        QCOMPARE(f.value(QStringLiteral("select sj + sl from all1 where xh = 'model 50000'")).toDouble(),
                 window == QLatin1String("frmjh") ? 50000.0 + 50001.0 : 1.0 + 50000.0);
    }
};

QTEST_MAIN(tst_hardware_stock)
#include "tst_hardware_stock.moc"
