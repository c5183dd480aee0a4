/*
 * Works the customer window through its own buttons and boxes on a throwaway database and compares
 * three things after the steps: which buttons are enabled, what the boxes show and which rows
 * client holds. state() and boxes() read the window, clientNames() reads the table without going
 * through it, and run() and click() do the operating. A TestFolder has to exist before the form is
 * loaded, since Load() queries client, and a MessageBoxAnswerer is set up before the click that
 * raises a message. The tests share no data: each builds its own folder and window, so one can be
 * changed without upsetting the next.
 */
#include "records/frmkhxx.h"
#include "records/frmxsjl.h"
#include "shell/MDIfrm.h"
#include "store/Mod.h"
#include "support/Drive.h"
#include "support/MessageBoxAnswerer.h"
#include "support/TestFolder.h"

#include <QtTest>

namespace {

// Inserted in this order the customers get the rowids 1, 2 and 3, which the delete test counts on.
// Nearly each value carries its row's letter or digit, so a box filled from the wrong row shows
// up.
const char *const ThreeCustomers =
    "insert into client values ('A','1','11','a@x','路1','厂1'),('B','2','22','b@x','路2','厂2'),"
    "('C','3','33','c@x','路3','厂3');";

// The ten buttons as add edit del save | top pro next end | qd qx, then the boxes.
QString state(const frmkhxx &f)
{
    // The result has fixed places: four digits, a blank, four digits, a blank, two digits, a blank
    // and the box state. navigation() cuts the middle group out with mid(5, 4), so a button added
    // to the first group would shift that slice.
    QString s;
    auto bits = [&](std::initializer_list<const char *> buttons) {
        for (const char *b : buttons)
            s += named<QPushButton>(&f, b)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    };
    bits({"cmdadd", "cmdedit", "cmddel", "cmdsave"});
    s += QLatin1Char(' ');
    bits({"cmdtop", "cmdpro", "cmdnext", "cmdend"});
    s += QLatin1Char(' ');
    bits({"cmdqd", "cmdqx"});
    // Counted rather than read from one box, so that a window which locks only some of its boxes
    // gives "mixed" and matches none of the expected states. The 6 below is DetailCount written
    // out and has to change with it.
    int readOnly = 0;
    for (int i = 0; i < frmkhxx::DetailCount; ++i)
        readOnly += named<QLineEdit>(&f, "txtkh", i)->isReadOnly();
    s += readOnly == 6 ? QStringLiteral(" ro") : readOnly == 0 ? QStringLiteral(" rw") : QStringLiteral(" mixed");
    return s;
}

// Read against state(): "1010 0011 11 ro" means add and delete are open, edit and save are shut,
// only next and last can be clicked, and the boxes are locked. Edit is shut here, which is why the
// tests that edit add and save a customer first.
const QString Opened = QStringLiteral("1010 0011 11 ro");
const QString Adding = QStringLiteral("0001 0000 11 rw");
// Adding and Editing look the same from outside, so state() cannot tell them apart;
// stateTableThroughTheButtons() compares the form's mode, "add" or "edit", as well.
const QString Editing = Adding;
// After a save edit opens, while first and last stay shut until the operator moves with previous
// or next.
const QString Saved = QStringLiteral("1110 0110 11 ro");
const QString Emptied = QStringLiteral("1010 0000 11 ro");

// The texts as they stand in the boxes, blanks included, in the order name, phone, mobile, e-mail,
// address, workplace. They may differ from the stored row, as saveTrimsWhatItStores() shows.
QStringList boxes(const frmkhxx &f)
{
    QStringList out;
    for (int i = 0; i < frmkhxx::DetailCount; ++i)
        out << named<QLineEdit>(&f, "txtkh", i)->text();
    return out;
}

// Sorted by rowid, so a new customer comes last and an edited one keeps its place; the expected
// lists rely on that order.
QStringList clientNames(const TestFolder &t)
{
    QStringList out;
    for (const QVariantList &r : t.rows(QStringLiteral("select xm from client order by rowid")))
        out << r.value(0).toString();
    return out;
}

// Types text as key presses; QTest::keyClicks only knows Latin-1 keys.
void click(QPushButton *b)
{
    // A mouse click on a disabled button does nothing, and the test would go on from the wrong
    // state, so this is checked first. QVERIFY2 returns from click() only, not from its caller.
    QVERIFY2(b->isEnabled(), qPrintable(b->objectName() + QStringLiteral(" is disabled")));
    QTest::mouseClick(b, Qt::LeftButton);
}

// Runs steps like "next", "save" (a click) or "name:丁" (the name box emptied and typed).
void run(frmkhxx &f, const QStringList &steps)
{
    // A step is the button's objectName without "cmd", so "next" clicks cmdnext. For "name:丁" the
    // mid(5) drops the five characters of "name:" and leaves 丁 to be typed.
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1String("name:"))) {
            named<QLineEdit>(&f, "txtkh", 0)->clear();
            type(named<QLineEdit>(&f, "txtkh", 0), step.mid(5));
            continue;
        }
        auto *b = f.findChild<QPushButton *>(QStringLiteral("cmd") + step);
        QVERIFY2(b, qPrintable(step));
        click(b);
        // A failed check inside click() has only left click(), so the failure is asked for here;
        // otherwise the remaining steps would still be carried out on a window in an unexpected
        // state.
        if (QTest::currentTestFailed())
            return;
    }
}

// A loaded and visible form that is deleted with this object. Declare it after the TestFolder:
// locals are destroyed in reverse order, so the form goes while its folder still exists. The
// conversion to a pointer lets named<>(f, ...) take a Shown directly.
struct Shown {
    std::unique_ptr<frmkhxx> form = std::make_unique<frmkhxx>();
    Shown()
    {
        form->Load();
        form->show();
        // An unexposed window only gives a warning, as a constructor cannot end the test; the
        // comparisons that follow decide.
        if (!QTest::qWaitForWindowExposed(form.get()))
            qWarning("form not exposed");
    }
    frmkhxx &operator*() { return *form; }
    frmkhxx *operator->() { return form.get(); }
    operator frmkhxx *() { return form.get(); }
};

} // namespace

// Qt Test calls the private slots in the order they are declared, and a slot called X_data
// supplies the rows with which X is run, once for each row.
class tst_frmkhxx : public QObject
{
    Q_OBJECT
private slots:
    void looksAsDesigned()
    {
        // No customers are needed, as only texts, places and sizes are compared.
        TestFolder t;
        Shown f;
        QCOMPARE(f->objectName(), QStringLiteral("frmkhxx"));
        QCOMPARE(f->windowTitle(), QStringLiteral("客户信息"));
        QCOMPARE(f->size(), QSize(460, 217));
        const QStringList labels = {"客户姓名:", "电话:", "手机:", "E-mail:", "地址:", "工作单位:"};
        // Top left corners of the boxes, by the same index as the labels; the size is the same for
        // all six.
        const QList<QPoint> places = {{112, 16}, {336, 16}, {112, 72}, {336, 72}, {112, 128}, {336, 128}};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(named<QLineEdit>(f, "txtkh", i)->objectName(), QStringLiteral("txtkh(%1)").arg(i));
            QCOMPARE(named<QLineEdit>(f, "txtkh", i)->geometry(), QRect(places[i], QSize(73, 18)));
            QCOMPARE(named<QLabel>(f, "Label", i)->text(), labels[i]);
            QCOMPARE(named<QLabel>(f, "Label", i)->font().pointSizeF(), 10.5);
        }
        const QStringList captions = {"添加", "修改", "删除", "保存", "首记录", "上一条", "下一条", "尾记录", "确 定", "取 消"};
        // Runs parallel to captions: the loop goes by captions.size() and uses the same index
        // here, so both lists need the same length and order.
        const char *const buttons[] = {"cmdadd", "cmdedit", "cmddel", "cmdsave", "cmdtop",
                                       "cmdpro", "cmdnext", "cmdend", "cmdqd",  "cmdqx"};
        for (int i = 0; i < captions.size(); ++i)
            QCOMPARE(named<QPushButton>(f, buttons[i])->text(), captions[i]);
        QCOMPARE(named<QPushButton>(f, "cmdqd")->geometry(), QRect(280, 176, 73, 25));
        QCOMPARE(f->defaultButton(), named<QPushButton>(f, "cmdqd"));
        QCOMPARE(f->cancelButton(), named<QPushButton>(f, "cmdqx"));
    }

    // Opened, Adding, Saved, Editing, Saved, Opened after a delete, Emptied, Adding.
    void stateTableThroughTheButtons()
    {
        // One customer to begin with, so that deleting the added one falls back to 张三 and the
        // second delete empties the table.
        TestFolder t("insert into client values ('张三','010','139','z@s','北京','一厂');");
        QVERIFY(t.ok());
        Shown f;
        MessageBoxAnswerer yes(QMessageBox::Yes);

        QCOMPARE(state(*f), Opened);
        QCOMPARE(boxes(*f), QStringList({"张三", "010", "139", "z@s", "北京", "一厂"}));

        click(named<QPushButton>(f, "cmdadd"));
        QCOMPARE(state(*f), Adding);
        QCOMPARE(boxes(*f), QStringList({"", "", "", "", "", ""}));
        QCOMPARE(f->focusWidget(), named<QLineEdit>(f, "txtkh", 0));
        // The mode is compared because the button states alone would be the same for an edit.
        QCOMPARE(f->mode, QStringLiteral("add"));
        type(named<QLineEdit>(f, "txtkh", 0), QStringLiteral("李四"));
        type(named<QLineEdit>(f, "txtkh", 4), QStringLiteral("上海"));

        click(named<QPushButton>(f, "cmdsave"));
        QCOMPARE(state(*f), Saved);
        QCOMPARE(boxes(*f), QStringList({"李四", "", "", "", "上海", ""}));
        QCOMPARE(t.rows("select * from client order by rowid").last(),
                 QVariantList({"李四", "", "", "", "上海", ""}));

        click(named<QPushButton>(f, "cmdedit"));
        QCOMPARE(state(*f), Editing);
        QCOMPARE(f->mode, QStringLiteral("edit"));
        QCOMPARE(f->focusWidget(), named<QLineEdit>(f, "txtkh", 0));
        QCOMPARE(boxes(*f), QStringList({"李四", "", "", "", "上海", ""}));
        // Only the phone is typed. The comparison of both whole rows below shows that the other
        // columns of 李四 keep their values and that 张三 is not touched.
        type(named<QLineEdit>(f, "txtkh", 1), QStringLiteral("021"));
        click(named<QPushButton>(f, "cmdsave"));
        QCOMPARE(state(*f), Saved);
        QCOMPARE(t.rows("select * from client order by rowid"),
                 QList<QVariantList>({{"张三", "010", "139", "z@s", "北京", "一厂"}, {"李四", "021", "", "", "上海", ""}}));

        // After the delete the window returns to the first customer and to the state it opened in,
        // so edit is shut again.
        click(named<QPushButton>(f, "cmddel"));  // 李四 is on display
        QCOMPARE(yes.count(), 1);
        QCOMPARE(yes.last().text, QStringLiteral("您是否真的要删除？"));
        QCOMPARE(yes.last().title, QStringLiteral("提示"));
        QCOMPARE(yes.last().icon, QMessageBox::Warning);
        QCOMPARE(yes.last().buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(state(*f), Opened);
        QCOMPARE(boxes(*f).first(), QStringLiteral("张三"));
        QCOMPARE(clientNames(t), QStringList({"张三"}));
        QCOMPARE(f->focusWidget(), named<QLineEdit>(f, "txtkh", 0));

        // With the last row gone the four navigation buttons are shut as well, yet add still
        // works, as the next click shows.
        click(named<QPushButton>(f, "cmddel"));
        QCOMPARE(state(*f), Emptied);
        QCOMPARE(boxes(*f), QStringList({"", "", "", "", "", ""}));
        QCOMPARE(clientNames(t), QStringList());

        click(named<QPushButton>(f, "cmdadd"));
        QCOMPARE(state(*f), Adding);
    }

    // The window can stand one step beyond either end while the boxes keep the last customer
    // shown. From A, next three times goes B, C, past the end: still C, but "1100". Previous then
    // lands on C again and only a second previous reaches B. The same holds before the first
    // customer.
    void navigation_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("nav");  // top pro next end
        QTest::addColumn<QStringList>("client");
        const QStringList abc = {"A", "B", "C"};
        QTest::newRow("opened") << QStringList() << "A" << "0011" << abc;
        QTest::newRow("next") << QStringList{"next"} << "B" << "1110" << abc;
        // C is already the last row, but next stays open: the end is noticed only by stepping past
        // it.
        QTest::newRow("next to the last") << QStringList{"next", "next"} << "C" << "1110" << abc;
        QTest::newRow("next past the last") << QStringList{"next", "next", "next"} << "C" << "1100" << abc;
        QTest::newRow("past the last, previous once") << QStringList{"next", "next", "next", "pro"} << "C" << "0111" << abc;
        QTest::newRow("past the last, previous twice") << QStringList{"next", "next", "next", "pro", "pro"} << "B" << "0111" << abc;
        QTest::newRow("last") << QStringList{"end"} << "C" << "1100" << abc;
        QTest::newRow("first after last") << QStringList{"end", "top"} << "A" << "0011" << abc;
        QTest::newRow("previous past the first") << QStringList{"end", "pro", "pro", "pro"} << "A" << "0011" << abc;
        QTest::newRow("before the first, next once") << QStringList{"end", "pro", "pro", "pro", "next"} << "A" << "1110" << abc;
        QTest::newRow("before the first, next twice") << QStringList{"end", "pro", "pro", "pro", "next", "next"} << "B" << "1110" << abc;
        const QStringList added = {"add", "name:丁", "save"};
        const QStringList abcd = {"A", "B", "C", "丁"};
        // The added customer is on display and is the last row, so one next goes past the end
        // ("1100", still 丁) and one previous shows C ("0111").
        QTest::newRow("after a save") << added << "丁" << "0110" << abcd;
        QTest::newRow("after a save, next brings back first only") << added + QStringList{"next"} << "丁" << "1100" << abcd;
        QTest::newRow("after a save, previous brings back last only") << added + QStringList{"pro"} << "C" << "0111" << abcd;
        QTest::newRow("an added customer stands last") << added + QStringList{"pro", "pro", "end"} << "丁" << "1100" << abcd;
        // Previous shows C, next returns to 丁 and another next steps past it. Edit must then still
        // change 丁, the customer shown, and not fail for want of a current row.
        QTest::newRow("edit after next past the last changes the last")
            << added + QStringList{"pro", "next", "next", "edit", "name:戊", "save"} << "戊" << "0110"
            << QStringList{"A", "B", "C", "戊"};
        // Two steps back from 丁 reach B. The renamed row stays second in the table and no other
        // name changes.
        QTest::newRow("edit of a middle customer")
            << added + QStringList{"pro", "pro", "edit", "name:乙", "save"} << "乙" << "0110"
            << QStringList{"A", "乙", "C", "丁"};
    }
    void navigation()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, shown);
        QFETCH(QString, nav);
        QFETCH(QStringList, client);
        TestFolder t(ThreeCustomers);
        Shown f;
        run(*f, steps);
        QCOMPARE(named<QLineEdit>(f, "txtkh", 0)->text(), shown);
        // Characters 5 to 8 of the state are the navigation group: "0011" out of "1010 0011 11
        // ro".
        QCOMPARE(state(*f).mid(5, 4), nav);
        QCOMPARE(clientNames(t), client);
    }

    // An empty table opens with next and last enabled, just like a filled one. Moving must then
    // neither fail nor fill a box: next gives "1100" and previous goes back to "0011".
    void emptyClient()
    {
        TestFolder t;
        Shown f;
        QCOMPARE(state(*f), Opened);
        QCOMPARE(boxes(*f), QStringList({"", "", "", "", "", ""}));
        click(named<QPushButton>(f, "cmdnext"));
        QCOMPARE(state(*f), QStringLiteral("1010 1100 11 ro"));
        click(named<QPushButton>(f, "cmdpro"));
        QCOMPARE(state(*f), QStringLiteral("1010 0011 11 ro"));
        click(named<QPushButton>(f, "cmdend"));
        QCOMPARE(boxes(*f), QStringList({"", "", "", "", "", ""}));
        // Focus is put elsewhere first, so that its return to the name box after the delete can be
        // seen.
        named<QLineEdit>(f, "txtkh", 3)->setFocus();
        MessageBoxAnswerer yes(QMessageBox::Yes);
        // The question is asked even with no row to delete. Answered with yes, it changes nothing
        // but the focus.
        click(named<QPushButton>(f, "cmddel"));
        QCOMPARE(yes.count(), 1);
        QCOMPARE(yes.last().text, QStringLiteral("您是否真的要删除？"));
        QCOMPARE(f->focusWidget(), named<QLineEdit>(f, "txtkh", 0));
        QCOMPARE(state(*f), QStringLiteral("1010 1100 11 ro"));
        QCOMPARE(boxes(*f), QStringList({"", "", "", "", "", ""}));
    }

    void saveRefusesABlankName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "   ";
        // This is the ideographic blank of Chinese input, not the ASCII one; a name made of it
        // counts as empty too.
        QTest::newRow("full-width blank") << "　";
    }
    void saveRefusesABlankName()
    {
        QFETCH(QString, name);
        TestFolder t(ThreeCustomers);
        Shown f;
        click(named<QPushButton>(f, "cmdadd"));
        type(named<QLineEdit>(f, "txtkh", 0), name);
        type(named<QLineEdit>(f, "txtkh", 1), QStringLiteral("123"));
        // Moves the focus off the name box, otherwise the check that the refusal puts it back
        // there would prove nothing.
        named<QLineEdit>(f, "txtkh", 1)->setFocus();
        MessageBoxAnswerer ok;
        click(named<QPushButton>(f, "cmdsave"));
        QCOMPARE(ok.count(), 1);
        QCOMPARE(ok.last().text, QStringLiteral("请输入姓名！"));
        QCOMPARE(ok.last().title, QStringLiteral("提示"));
        QCOMPARE(ok.last().icon, QMessageBox::Warning);
        QCOMPARE(ok.last().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // A refusal leaves the window in Adding with the typed texts untrimmed, so the operator
        // only has to fill in the name; the count of 3 shows that nothing was inserted.
        QCOMPARE(state(*f), Adding);
        QCOMPARE(f->mode, QStringLiteral("add"));
        QCOMPARE(boxes(*f), QStringList({name, "123", "", "", "", ""}));
        QCOMPARE(f->focusWidget(), named<QLineEdit>(f, "txtkh", 0));
        QCOMPARE(t.value("select count(*) from client").toInt(), 3);
    }

    // Trimming applies to what is stored, not to what is shown: "  王五 " is stored as "王五" while
    // the box keeps its blanks. The last value starts with a full-width blank, which has to go as
    // well.
    void saveTrimsWhatItStores()
    {
        TestFolder t;
        Shown f;
        click(named<QPushButton>(f, "cmdadd"));
        const QStringList typed = {"  王五 ", " 010 ", "139  ", "", " 路 ", "　厂"};
        for (int i = 0; i < 6; ++i)
            type(named<QLineEdit>(f, "txtkh", i), typed[i]);
        click(named<QPushButton>(f, "cmdsave"));
        QCOMPARE(t.rows("select * from client"), QList<QVariantList>({{"王五", "010", "139", "", "路", "厂"}}));
        QCOMPARE(boxes(*f), typed);
    }

    // Enter is tried in a locked box and then, with both Enter keys, during an add. cmdqd is the
    // form's default button, yet the add must stay open with its text and nothing may be saved.
    void enterDoesNothing()
    {
        TestFolder t(ThreeCustomers);
        Shown f;
        MessageBoxAnswerer a;
        QTest::keyClick(named<QLineEdit>(f, "txtkh", 2), Qt::Key_Return);
        click(named<QPushButton>(f, "cmdadd"));
        type(named<QLineEdit>(f, "txtkh", 0), QStringLiteral("丁"));
        QTest::keyClick(named<QLineEdit>(f, "txtkh", 0), Qt::Key_Return);
        QTest::keyClick(named<QLineEdit>(f, "txtkh", 0), Qt::Key_Enter);
        // Gives queued events time to run, so that a late message box would still be counted.
        QTest::qWait(30);
        QCOMPARE(a.count(), 0);
        QCOMPARE(state(*f), Adding);
        QCOMPARE(named<QLineEdit>(f, "txtkh", 0)->text(), QStringLiteral("丁"));
        QCOMPARE(t.value("select count(*) from client").toInt(), 3);
    }

    void deleteTheCustomerOnDisplay_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("yes");
        // The rowid is compared along with the name because two customers may be identical in each
        // column; the name alone could not tell which of them was deleted.
        QTest::addColumn<QList<QVariantList>>("left");  // rowid, xm
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one of several") << ThreeCustomers << QStringList{"next"} << true
                                        << QList<QVariantList>{{1, "A"}, {3, "C"}} << Opened << "A";
        QTest::newRow("the first") << ThreeCustomers << QStringList() << true
                                   << QList<QVariantList>{{2, "B"}, {3, "C"}} << Opened << "B";
        // The window stands past the end here while C is still shown, and C is the one that must
        // go.
        QTest::newRow("the last, after next past it") << ThreeCustomers << QStringList{"next", "next", "next"} << true
                                                      << QList<QVariantList>{{1, "A"}, {2, "B"}} << Opened << "A";
        // "1110" is the state that next left behind: a no changes neither the rows nor the
        // buttons.
        QTest::newRow("answered no") << ThreeCustomers << QStringList{"next"} << false
                                     << QList<QVariantList>{{1, "A"}, {2, "B"}, {3, "C"}}
                                     << QStringLiteral("1010 1110 11 ro") << "B";
        QTest::newRow("the only one") << "insert into client values ('A','1','','','','');" << QStringList() << true
                                      << QList<QVariantList>() << Emptied << "";
        // A delete that looked for the column values would hit both rows; only rowid 2, the one on
        // display, may go.
        QTest::newRow("the second of two identical")
            << "insert into client values ('同','1','','','',''),('同','1','','','','');" << QStringList{"next"} << true
            << QList<QVariantList>{{1, "同"}} << Opened << "同";
    }
    void deleteTheCustomerOnDisplay()
    {
        QFETCH(QString, rows);
        QFETCH(QStringList, steps);
        QFETCH(bool, yes);
        QFETCH(QList<QVariantList>, left);
        QFETCH(QString, after);
        QFETCH(QString, shown);
        TestFolder t(rows);
        Shown f;
        run(*f, steps);
        named<QLineEdit>(f, "txtkh", 4)->setFocus();
        MessageBoxAnswerer a(yes ? QMessageBox::Yes : QMessageBox::No);
        click(named<QPushButton>(f, "cmddel"));
        QCOMPARE(a.count(), 1);
        QCOMPARE(t.rows("select rowid, xm from client order by rowid"), left);
        QCOMPARE(state(*f), after);
        QCOMPARE(named<QLineEdit>(f, "txtkh", 0)->text(), shown);
        // Also holds for the answer no, which moves the focus to the name box too. It is not
        // compared for the emptied table.
        if (after != Emptied)
            QCOMPARE(f->focusWidget(), named<QLineEdit>(f, "txtkh", 0));
    }

    // Two identical rows, so an update that found its row by the column values would change both.
    // Adding 乙 first opens edit, and one step back from it shows the second twin, position 1
    // counted from 0.
    void editTouchesOnlyTheRowOnDisplay()
    {
        TestFolder t("insert into client values ('同','1','','','',''),('同','1','','','','');");
        Shown f;
        run(*f, {"add", "name:乙", "save", "pro"});  // the second of the twins
        QCOMPARE(f->rows().position(), 1);
        click(named<QPushButton>(f, "cmdedit"));
        // Puts the text cursor at the end without selecting, so the 9 is appended and "1" becomes
        // "19".
        named<QLineEdit>(f, "txtkh", 1)->end(false);
        type(named<QLineEdit>(f, "txtkh", 1), QStringLiteral("9"));
        click(named<QPushButton>(f, "cmdsave"));
        QCOMPARE(t.rows("select rowid, xm, dh from client order by rowid"),
                 QList<QVariantList>({{1, "同", "1"}, {2, "同", "19"}, {3, "乙", ""}}));
    }

    // Other windows replace rs between this form's events; its rows and cursor stay its own.
    void rowsSurviveOtherWindowsQueries()
    {
        TestFolder t(QString::fromUtf8(ThreeCustomers) + "insert into selldata values ('货',1,2,3,6,3);");
        Shown f;
        click(named<QPushButton>(f, "cmdnext"));  // B
        Outcome o;
        // Mod::rs now holds only C and has a cursor of its own, while the form stands on B. If the
        // form used rs, the next click below would not get from B to C.
        Mod::rs = Recordset::open(QStringLiteral("select * from client where xm='C'"), &o);
        QVERIFY(o.ok);
        Mod::rs->MoveFirst();
        frmxsjl other;  // a window of its own running its query on conn
        other.Load();
        QCOMPARE(named<DataGrid>(&other, "dgd")->model()->rowCount(), 1);
        click(named<QPushButton>(f, "cmdnext"));
        QCOMPARE(named<QLineEdit>(f, "txtkh", 0)->text(), QStringLiteral("C"));
        run(*f, {"add", "name:丁", "save"});
        Mod::rs = Recordset::open(QStringLiteral("select * from selldata"), &o);
        // Previous goes from 丁 to C, which is renamed 丙, although rs holds rows of another table
        // at that moment.
        run(*f, {"pro", "edit", "name:丙", "save"});
        QCOMPARE(clientNames(t), QStringList({"A", "B", "丙", "丁"}));
        MessageBoxAnswerer yes(QMessageBox::Yes);
        Mod::rs = Recordset::open(QStringLiteral("select * from client"), &o);
        // Leaves rs on 丁, while the form shows 丙; a delete that went by rs would remove the wrong
        // customer.
        Mod::rs->MoveLast();
        click(named<QPushButton>(f, "cmddel"));  // 丙, whatever rs points at
        QCOMPARE(clientNames(t), QStringList({"A", "B", "丁"}));
        QCOMPARE(named<QLineEdit>(f, "txtkh", 0)->text(), QStringLiteral("A"));
    }

    void nullAndNumbersShowAsText()
    {
        // The phone number is too large for a 32-bit integer and must appear with its digits in
        // full, without exponent or decimals. NULL and the empty text both show as an empty box.
        TestFolder t("insert into client values ('赵', NULL, 13912345678, NULL, 2.5, '');");
        Shown f;
        QCOMPARE(boxes(*f), QStringList({"赵", "", "13912345678", "", "2.5", ""}));
    }

    // A rejected write shows the database's message; the window stays as it was.
    void rejectedWrites_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("when");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("client");
        QTest::addColumn<int>("cursor");
        QTest::newRow("new customer") << "insert" << "new.xm='坏'" << QStringList{"add", "name:坏", "save"} << Adding
                                      << QStringList{"坏", "", "", "", "", ""} << QStringList{"A", "B", "C"} << 0;
        QTest::newRow("changed customer") << "update" << "new.xm='坏'"
                                          << QStringList{"add", "name:丁", "save", "edit", "name:坏", "save"} << Editing
                                          << QStringList{"坏", "", "", "", "", ""} << QStringList{"A", "B", "C", "丁"} << 3;
        QTest::newRow("deleted customer") << "delete" << "" << QStringList{"next", "del"}
                                          << QStringLiteral("1010 1110 11 ro")
                                          << QStringList{"B", "2", "22", "b@x", "路2", "厂2"} << QStringList{"A", "B", "C"} << 1;
    }
    void rejectedWrites()
    {
        QFETCH(QString, event);
        QFETCH(QString, when);
        QFETCH(QStringList, steps);
        QFETCH(QString, after);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, client);
        QFETCH(int, cursor);
        TestFolder t(ThreeCustomers);
        QVERIFY(t.refuse(event, "client", "拒绝写入", when));
        Shown f;
        MessageBoxAnswerer a({QMessageBox::Yes, QMessageBox::Ok});
        run(*f, steps);
        // Only the last message is compared, because the delete asks its question before the error
        // is shown.
        QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
        QCOMPARE(a.last().icon, QMessageBox::Warning);
        QVERIFY2(a.last().text.contains(QStringLiteral("拒绝写入")), qPrintable(a.last().text));
        QCOMPARE(state(*f), after);
        QCOMPARE(boxes(*f), shown);
        QCOMPARE(clientNames(t), client);
        // no half-written row stays behind in the window's rows, and the cursor is back
        QCOMPARE(f->rows().RecordCount(), client.size());
        QCOMPARE(f->rows().position(), cursor);
        // The delete case is left out, since nothing was typed there. 好 does not meet the
        // condition on 坏, so the same window can now save: as a fourth row after the refused add,
        // in place of 丁 after the refused edit.
        if (after == Adding || after == Editing) {
            // what was typed is still there to be saved once corrected
            run(*f, {"name:好", "save"});
            QCOMPARE(state(*f), Saved);
            QCOMPARE(clientNames(t).last(), QStringLiteral("好"));
            QCOMPARE(f->rows().RecordCount(), clientNames(t).size());
        }
    }

    // Load() must survive a missing table: one message that names client, no rows, and the same
    // buttons as after a normal opening.
    void failedQueryLeavesAnEmptyForm()
    {
        TestFolder t;
        QVERIFY(t.exec("drop table client"));
        MessageBoxAnswerer a;
        frmkhxx f;
        f.Load();
        QCOMPARE(a.count(), 1);
        QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
        QVERIFY(a.last().text.contains(QStringLiteral("client")));
        QCOMPARE(state(f), Opened);
        QCOMPARE(f.rows().RecordCount(), 0);
    }

    void opensFromTheHelpMenu()
    {
        TestFolder t(ThreeCustomers);
        MDIfrm main;
        main.show();
        named<QAction>(&main, "mnu_help_khxx")->trigger();
        // openWindow gives null when no such window is open, which the last check of this test
        // uses to see that it has closed.
        frmkhxx *f = main.openWindow<frmkhxx>();
        QVERIFY(f);
        QCOMPARE(f->subWindow()->pos(), QPoint(0, 0));
        QCOMPARE(named<QLineEdit>(f, "txtkh", 0)->text(), QStringLiteral("A"));
        MessageBoxAnswerer yes(QMessageBox::Yes);
        click(named<QPushButton>(f, "cmdqx"));
        // The window need not be gone as soon as the click returns, so this keeps checking while
        // events run. f is not used after the click.
        QTRY_VERIFY(!main.openWindow<frmkhxx>());
    }
};

// Supplies a main() that creates the application and runs the slots. The moc file is included
// below because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(tst_frmkhxx)
#include "tst_frmkhxx.moc"
