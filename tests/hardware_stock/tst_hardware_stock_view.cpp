/*
 * Drives the frmxcspyj window against small test databases and checks what its list and grid show.
 * A test fills the tables zhonglei and all1 with SQL, opens the window either inside the main
 * window or by calling Load() on a bare form, picks entries in cbozl and compares the grid with
 * the expected rows. The expected values follow from the shared SQL strings, so a change to those
 * strings must be carried into the row lists and entry indexes. Message boxes are answered and
 * counted by a MessageBoxAnswerer, which has to exist before the action that may raise one.
 */
#include "hardware_stock/frmjh.h"
#include "hardware_stock/frmxcspyj.h"
#include "shell/MDIfrm.h"
#include "store/Mod.h"
#include "support/Drive.h"
#include "support/MessageBoxAnswerer.h"
#include "support/OpenWindow.h"
#include "support/Slack.h"
#include "support/TestFolder.h"
#include "widgets/DataGrid.h"
#include "widgets/FormLook.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Covers the five fixed columns. Tables with further columns are compared against these first five
// here, and the caller checks the remaining headings itself.
const QStringList Headings{"种类", "型号", "实价", "报价", "数量"};

// What the grid shows: its headings, whether the kind column is hidden, and its rows as text.
void verifyGrid(const frmxcspyj *v, const QList<QStringList> &rows, int columns = 5)
{
    const QAbstractItemModel *m = named<DataGrid>(v, "dgd")->model();
    // QCOMPARE returns from this helper alone on failure: the failure is recorded, but the calling
    // test runs on. Checking the sizes before the cells keeps the later loops from reading a grid
    // of the wrong shape.
    QCOMPARE(m->columnCount(), columns);
    for (int c = 0; c < Headings.size(); ++c)
        QCOMPARE(m->headerData(c, Qt::Horizontal).toString(), Headings[c]);
    QVERIFY(named<DataGrid>(v, "dgd")->isColumnHidden(0));
    for (int c = 1; c < columns; ++c)
        QVERIFY(!named<DataGrid>(v, "dgd")->isColumnHidden(c));
    QCOMPARE(m->rowCount(), rows.size());
    // value(c) gives an empty string past the end of a row, so a row written too short is compared
    // as having blank cells. A NULL in the table is likewise expected as "".
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < columns; ++c)
            QCOMPARE(m->data(m->index(r, c)).toString(), rows[r].value(c));
}

// The position in this list is the index the tests pass to pick(): 0 芯片, 1 机箱, 2 网卡, 3 打印机.
// Entries 4 and 5 are near misses, a label with a trailing blank and one spelled like a category
// code in different case.
const QString Kinds = QStringLiteral("insert into zhonglei values ('芯片'),('机箱'),('网卡'),('打印机'),('机箱 '),('Chip');");
// The values are category, xh, sj, bj and sl, in table order. The box rows are deliberately not
// adjacent, one price has a fraction and one quantity is NULL, so filtering, order and text
// conversion all show in the results.
const QString Stock = QStringLiteral(
    "insert into all1 values ('box','先马',129,159,15),('chip','酷睿',850,999,12),('box','酷冷',259.5,299,7),"
    "('MODEM','网卡甲',69,89,25),('chip','锐龙',699,799,NULL);");
// The two box rows of Stock in insertion order, as the grid is expected to print them: 259.5 keeps
// its fraction and 129 gets none.
const QList<QStringList> BoxRows{{"box", "先马", "129", "159", "15"}, {"box", "酷冷", "259.5", "299", "7"}};

} // namespace

class tst_hardware_stock_view : public QObject
{
    Q_OBJECT
private slots:
    // Runs before the other slots, so the empty callback is in place before any main window
    // exists.
    void initTestCase() { MDIfrm::setProgramEnder([] {}); }

    void looksAsDesigned()
    {
        // The second argument names the main window's action that opens the form, so the position
        // and title checked below are those of the MDI subwindow.
        OpenWindow<frmxcspyj> s(Kinds + Stock, QStringLiteral("mnu_xcsp_yj"));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        frmxcspyj *v = s.form;
        QCOMPARE(v->objectName(), QStringLiteral("frmxcspyj"));
        QCOMPARE(v->subWindow()->windowTitle(), QStringLiteral("硬件"));
        QCOMPARE(v->subWindow()->pos(), QPoint(0, 0));
        QCOMPARE(v->size(), QSize(tw(8040), tw(4350)));
        struct Place { const char *name; QRect twips; };
        // Positions and sizes are listed in twips. The four numbers are converted one by one with
        // tw(), so the expected rectangle is rounded per number, not from its right and bottom
        // edges.
        for (const Place &p : {Place{"Label1", {480, 720, 855, 735}}, Place{"cbozl", {1440, 720, 1095, 300}},
                               Place{"cmdok", {960, 3360, 1095, 375}}, Place{"dgd", {2640, 240, 5175, 3975}}}) {
            auto *w = named<QWidget>(v, QString::fromLatin1(p.name));
            QVERIFY(w);
            const QRect r = p.twips;
            QCOMPARE(w->geometry(), QRect(tw(r.x()), tw(r.y()), tw(r.width()), tw(r.height())));
        }
        QCOMPARE(named<QLabel>(v, "Label1")->text(), QStringLiteral("种   类"));
        QCOMPARE(named<QLabel>(v, "Label1")->font().pointSizeF(), 12.0);
        QCOMPARE(named<QLabel>(v, "Label1")->font().families(), songti(12).families());
        QVERIFY(!named<QComboBox>(v, "cbozl")->isEditable());
        QCOMPARE(named<QPushButton>(v, "cmdok")->text(), QStringLiteral("确 定"));
        // The default button matters beyond looks: theGridIsReadOnly relies on Enter in the grid
        // reaching it.
        QCOMPARE(v->defaultButton(), named<QPushButton>(v, "cmdok"));
        QVERIFY(!v->cancelButton());
        QCOMPARE(v->findChildren<DataGrid *>(), QList<DataGrid *>{named<DataGrid>(v, "dgd")});

        // Esc has no effect of its own
        MessageBoxAnswerer a(QMessageBox::No);
        QTest::keyClick(named<DataGrid>(v, "dgd"), Qt::Key_Escape);
        // The wait lets a message box that was raised through the event loop appear before the
        // count is read.
        QTest::qWait(30);
        QCOMPARE(a.count(), 0);
        QVERIFY(s.main->openWindow<frmxcspyj>());
    }

    // The four lists put 机箱 second, first, or nowhere, yet the test expects the box rows each
    // time: the opening rows do not depend on the selected entry.
    void opensOnTheCases_data()
    {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QStringList>("list");
        QTest::newRow("cases listed second") << Kinds
                                             << QStringList{"芯片", "机箱", "网卡", "打印机", "机箱 ", "Chip"};
        QTest::newRow("cases listed first") << "insert into zhonglei values ('机箱'),('芯片');" << QStringList{"机箱", "芯片"};
        QTest::newRow("an unknown kind first") << "insert into zhonglei values ('杂项'),('网卡');" << QStringList{"杂项", "网卡"};
        QTest::newRow("no kinds") << QString() << QStringList{};
    }
    void opensOnTheCases()
    {
        QFETCH(QString, kinds);
        QFETCH(QStringList, list);
        // Created before the window, so a message raised while opening would be counted.
        MessageBoxAnswerer a;
        OpenWindow<frmxcspyj> s(kinds + Stock, QStringLiteral("mnu_xcsp_yj"));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        frmxcspyj *v = s.form;
        QCOMPARE(a.count(), 0);
        QStringList shown;
        for (int k = 0; k < named<QComboBox>(v, "cbozl")->count(); ++k)
            shown << named<QComboBox>(v, "cbozl")->itemText(k);
        QCOMPARE(shown, list);
        QCOMPARE(named<QComboBox>(v, "cbozl")->currentIndex(), list.isEmpty() ? -1 : 0);
        // value(0) yields an empty string for an empty list, which matches the text of a combo box
        // with no current entry.
        QCOMPARE(named<QComboBox>(v, "cbozl")->currentText(), list.value(0));
        verifyGrid(v, BoxRows);
    }

    void aPickedLabelShowsItsCategory_data()
    {
        // An index into Kinds. Where the label matches nothing, the expected rows are the MODEM
        // row left by the earlier pick of entry 2.
        QTest::addColumn<int>("entry");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("芯片") << 0 << QList<QStringList>{{"chip", "酷睿", "850", "999", "12"}, {"chip", "锐龙", "699", "799", ""}};
        QTest::newRow("网卡 lists MODEM") << 2 << QList<QStringList>{{"MODEM", "网卡甲", "69", "89", "25"}};
        // A known label without stock empties the grid, unlike an unknown label, which leaves the
        // old rows standing.
        QTest::newRow("打印机 has no rows") << 3 << QList<QStringList>{};
        QTest::newRow("a trailing blank matches nothing") << 4 << QList<QStringList>{{"MODEM", "网卡甲", "69", "89", "25"}};
        QTest::newRow("the code matches nothing") << 5 << QList<QStringList>{{"MODEM", "网卡甲", "69", "89", "25"}};
    }
    void aPickedLabelShowsItsCategory()
    {
        QFETCH(int, entry);
        QFETCH(QList<QStringList>, rows);
        OpenWindow<frmxcspyj> s(Kinds + Stock, QStringLiteral("mnu_xcsp_yj"));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        frmxcspyj *v = s.form;
        // first another category, so that "nothing" is visible as keeping it
        pick(named<QComboBox>(v, "cbozl"), 2);
        MessageBoxAnswerer a;
        pick(named<QComboBox>(v, "cbozl"), entry);
        QCOMPARE(a.count(), 0);
        verifyGrid(v, rows);
        // Going on to 机箱 proves that the list still works after a pick that matched nothing.
        pick(named<QComboBox>(v, "cbozl"), 1);
        verifyGrid(v, BoxRows);
    }

    void extraColumnsFollowTheQuantity()
    {
        // The columns must be added before the insert, which names no columns and supplies seven
        // values.
        TestFolder f(QStringLiteral("alter table all1 add column bz text; alter table all1 add column dw text;"
                                    "insert into all1 values ('box','先马',129,159,15,'白色','台');"));
        QVERIFY(f.ok());
        frmxcspyj v;
        v.Load();
        verifyGrid(&v, {{"box", "先马", "129", "159", "15", "白色", "台"}}, 7);
        // Columns past the fifth carry their table column names as headings.
        QCOMPARE(named<DataGrid>(&v, "dgd")->model()->headerData(5, Qt::Horizontal).toString(), QStringLiteral("bz"));
        QCOMPARE(named<DataGrid>(&v, "dgd")->model()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("dw"));
    }

    void theGridKeepsItsRowsWhileOthersWrite()
    {
        OpenWindow<frmxcspyj> s(Kinds + Stock, QStringLiteral("mnu_xcsp_yj"));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        frmxcspyj *v = s.form;

        // a stock-in in its own window while the view is open
        named<QAction>(s.main.get(), QStringLiteral("mnu_ckgl_jh_yj"))->trigger();
        auto *in = s.main->openWindow<frmjh>();
        QVERIFY(in);
        pick(named<QComboBox>(in, "Combo", 13), 1);
        named<QLineEdit>(in, "txtsl")->setFocus();
        // Selects the present text so that the typed 5 replaces it; otherwise the digit would be
        // added to whatever the field holds.
        QTest::keyClick(named<QLineEdit>(in, "txtsl"), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(named<QLineEdit>(in, "txtsl"), QStringLiteral("5"));
        {
            MessageBoxAnswerer a;
            QTest::mouseClick(named<QPushButton>(in, "cmdok"), Qt::LeftButton);
            QCOMPARE(a.count(), 0);
        }
        // Stock starts 先马 at 15, and the stock-in of 5 makes 20. This confirms the write took
        // place, without which the unchanged grid below would prove nothing.
        QCOMPARE(f.value(QStringLiteral("select sl from all1 where xh = '先马'")).toInt(), 20);
        QVERIFY(Mod::execute(QStringLiteral("update all1 set sj = ? where xh = ?"), {300, QStringLiteral("酷冷")}));
        // another connection can commit too: the view holds no read transaction
        // (a server's readers never hold back a writer)
        const QString write = QStringLiteral("update all1 set bj = 1 where xh = '先马'");
        // The second connection is opened through a local SQLite file, so a server run does the
        // same update over the program's own connection.
        if (TestFolder::onServer()) {
            QVERIFY(Mod::execute(write));
        } else {
            {
                // The connection and its query live in an inner block because
                // QSqlDatabase::removeDatabase needs both gone. A select still being read by the
                // view would keep SQLite from committing this update.
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
                other.setDatabaseName(f.dbPath());
                QVERIFY(other.open());
                QSqlQuery q(other);
                QVERIFY2(q.exec(write), qPrintable(q.lastError().text()));
            }
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        }

        // and another window's rows replace rs: the grid shows the rows of its own query
        Mod::rs = Recordset::open(QStringLiteral("select * from zhonglei"), nullptr);
        verifyGrid(v, BoxRows);
        pick(named<QComboBox>(v, "cbozl"), 1);
        // The new pick queries again and shows all three writes: sl 15 + 5 = 20 and bj 1 for 先马,
        // sj 300 for 酷冷.
        verifyGrid(v, {{"box", "先马", "129", "1", "20"}, {"box", "酷冷", "300", "299", "7"}});
    }

    void theGridIsReadOnly()
    {
        OpenWindow<frmxcspyj> s(Kinds + Stock);
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        frmxcspyj &v = *s.form;
        // The cell rectangle and the mouse events need a window that has been laid out and shown.
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        const QModelIndex cell = named<DataGrid>(&v, "dgd")->model()->index(0, 4);
        QVERIFY(!(named<DataGrid>(&v, "dgd")->model()->flags(cell) & Qt::ItemIsEditable));
        const QRect r = named<DataGrid>(&v, "dgd")->visualRect(cell);
        // Double click, typing and F2 are the usual ways to start editing in an item view; an
        // editor would turn up as a QLineEdit below the grid.
        QTest::mouseDClick(named<DataGrid>(&v, "dgd")->viewport(), Qt::LeftButton, {}, r.center());
        QTest::keyClicks(named<DataGrid>(&v, "dgd"), QStringLiteral("99"));
        QTest::keyClick(named<DataGrid>(&v, "dgd"), Qt::Key_F2);
        QVERIFY(!named<DataGrid>(&v, "dgd")->findChild<QLineEdit *>());
        {
            // Enter in the grid opens no editor: it presses the default button
            MessageBoxAnswerer a(QMessageBox::No);
            // The button's exit question is answered No, so the window stays open for the checks
            // that follow.
            QTest::keyClick(named<DataGrid>(&v, "dgd"), Qt::Key_Return);
            QCOMPARE(a.count(), 1);
            QVERIFY(isExitQuestion(a.last()));
        }
        QVERIFY(!named<DataGrid>(&v, "dgd")->findChild<QLineEdit *>());
        QCOMPARE(f.value(QStringLiteral("select sl from all1 where xh = '先马'")).toInt(), 15);
        verifyGrid(&v, BoxRows);
    }

    void queriesThatFail()
    {
        {
            // no kinds table: one message, the grid still opens on the cases
            TestFolder f(Stock + QStringLiteral("drop table zhonglei;"));
            QVERIFY(f.ok());
            frmxcspyj v;
            MessageBoxAnswerer a;
            v.Load();
            QCOMPARE(a.count(), 1);
            QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
            QCOMPARE(a.last().icon, QMessageBox::Warning);
            QVERIFY2(a.last().text.contains(QStringLiteral("zhonglei")), qPrintable(a.last().text));
            QCOMPARE(named<QComboBox>(&v, "cbozl")->count(), 0);
            verifyGrid(&v, BoxRows);
        }
        {
            // neither table: still one message
            TestFolder f(QStringLiteral("drop table zhonglei; drop table all1;"));
            QVERIFY(f.ok());
            frmxcspyj v;
            MessageBoxAnswerer a;
            v.Load();
            // Both the list query and the grid query have lost their table here, yet one message
            // is expected, not two.
            QCOMPARE(a.count(), 1);
            QCOMPARE(named<DataGrid>(&v, "dgd")->model()->rowCount(), 0);
        }
        {
            // a pick whose query fails: the message, and the grid keeps its rows
            TestFolder f(Kinds + Stock);
            QVERIFY(f.ok());
            frmxcspyj v;
            v.Load();
            // Renaming after Load() lets the opening query succeed and makes the next one fail, so
            // there are rows that can be kept.
            QVERIFY(f.exec(QStringLiteral("alter table all1 rename to old")));
            MessageBoxAnswerer a;
            pick(named<QComboBox>(&v, "cbozl"), 0);
            QCOMPARE(a.count(), 1);
            QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
            QVERIFY2(a.last().text.contains(QStringLiteral("all1")), qPrintable(a.last().text));
            // The list now stands on 芯片 while the grid still holds the box rows.
            verifyGrid(&v, BoxRows);
        }
    }

    void quickWithManyRows()
    {
        // Row i gets the model "model i", the prices i and i + 0.5 and the quantity i, for i from
        // 1 to 100000. The window is opened further down, so that filling the table stays outside
        // the timing.
        OpenWindow<frmxcspyj> s(Kinds + QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
                                                       "insert into all1 select 'box', 'model ' || i, i, i + 0.5, i from n;"),
                                QString());
        QVERIFY2(s.folder.ok(), qPrintable(s.error()));
        // the snapshot reads every row of the category once; the bound catches worse
        QElapsedTimer t;
        t.start();
        frmxcspyj *v = s.open(QStringLiteral("mnu_xcsp_yj"));
        // Runs the pending events within the measured time, so layout and painting that were put
        // off count too.
        QCoreApplication::processEvents();
        QVERIFY2(t.elapsed() < 1000 * Slack, qPrintable(QString::number(t.elapsed())));
        QVERIFY(v);
        QCOMPARE(named<DataGrid>(v, "dgd")->model()->rowCount(), 100000);
        // The last row, index 99999, comes from i = 100000, and column 3 holds i + 0.5.
        const QModelIndex last = named<DataGrid>(v, "dgd")->model()->index(99999, 3);
        QCOMPARE(named<DataGrid>(v, "dgd")->model()->data(last).toString(), QStringLiteral("100000.5"));
        t.restart();
        // Stock is not inserted in this test, so 芯片 has no rows. Dropping the large result gets a
        // bound ten times tighter than loading it.
        pick(named<QComboBox>(v, "cbozl"), 0);
        QCoreApplication::processEvents();
        QVERIFY2(t.elapsed() < 100 * Slack, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(named<DataGrid>(v, "dgd")->model()->rowCount(), 0);
        t.restart();
        pick(named<QComboBox>(v, "cbozl"), 1);
        QCoreApplication::processEvents();
        QVERIFY2(t.elapsed() < 1000 * Slack, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(named<DataGrid>(v, "dgd")->model()->rowCount(), 100000);
        // Makes the grid lay out and paint its far end as well; no value is compared afterwards.
        named<DataGrid>(v, "dgd")->scrollToBottom();
        QCoreApplication::processEvents();
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_hardware_stock_view)
#include "tst_hardware_stock_view.moc"
