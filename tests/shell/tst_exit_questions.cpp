/*
 * Runs seven windows of the program through their exit question from one table, windows(). An
 * entry holds the menu action, the rows to seed, and steps written as short text commands that
 * run() carries out on the named control. The data functions put plain strings in the test rows,
 * and windowNamed() finds the entry again inside the test. To show that No changes nothing,
 * askedBeforeClosing() compares look() taken before the question and after it; everyRow() does the
 * same for the database, from before the main window is made to the end of the case.
 */
#include "hardware_stock/HardwareModelForm.h"
#include "records/frmkhxx.h"
#include "shell/MDIfrm.h"
#include "support/Drive.h"
#include "support/MessageBoxAnswerer.h"
#include "support/TestFolder.h"
#include "widgets/ChildForm.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QtTest>
#include <memory>

// The windows that ask "你确实要退出吗？" before they close, asked every way the
// operator can: the question as the program asks it, No leaving the window and
// every control as they were, Yes closing it, and the database untouched either way.

namespace {

// The name 同名 stands under both chip and keyboard, so the name alone does not pick a row. The
// expected txtjj=110 fits the chip row and not the keyboard row, which has 410.
const QString Twins = QStringLiteral(
    "insert into all1 values ('chip','同名',100,110,3),('chip','甲',1200.5,1380,4),"
    "('keyboard','同名',400,410,6),('mem','无',5,6,2),('chip','空',NULL,NULL,NULL);");
// Two rows have the kind chip, 酷睿 and 锐龙, and that is the "dgd=2 rows" expected once 芯片 is picked;
// the NULL in 锐龙 must not drop it from the grid. 机箱 also stands here a second time with a trailing
// space.
const QString KindsAndStock = QStringLiteral(
    "insert into zhonglei values ('芯片'),('机箱'),('网卡'),('打印机'),('机箱 '),('Chip');"
    "insert into all1 values ('box','先马',129,159,15),('chip','酷睿',850,999,12),('box','酷冷',259.5,299,7),"
    "('MODEM','网卡甲',69,89,25),('chip','锐龙',699,799,NULL);");
const QString ThreeCustomers = QStringLiteral(
    "insert into client values ('A','1','11','a@x','路1','厂1'),('B','2','22','b@x','路2','厂2'),"
    "('C','3','33','c@x','路3','厂3');");
// The figures agree with each other: 2 at 180 make 360, and 2 times the 30 between 150 and 180
// make 60.
const QString OneSale = QStringLiteral("insert into selldata values ('内存',150,180,2,360,60);");

// Rows, names and steps must fit together: a control named in a step has to exist in that window,
// and the counts in shown follow from the seeded rows.
struct Window {
    const char *name;
    const char *command;  // the menu action that opens it
    QString rows;
    QStringList before;   // what the operator did first: "pick Combo(0) 1", "type txtsl 42", "click cmdadd"
    QStringList asks;     // the ways that ask: "click cmdcancel", "key txtsl Escape", "key txtlx Alt+C"
    QStringList silent;   // keys that ask nothing: "key dgd Escape" ("key form ..." on the window itself)
    QStringList shown;    // what No leaves on display: "txtsl=42", "cbozl=芯片", "dgd=2 rows"
};

const QList<Window> &windows()
{
    // Built on the first call and kept until the program ends, so references into it stay valid. A
    // new entry here joins both tests without further code.
    static const QList<Window> list{
        {"frmjh", "mnu_ckgl_jh_yj", Twins, {"pick Combo(0) 1", "type txtsl 42"},
         {"click cmdcancel", "key txtsl Escape"}, {}, {"txtsl=42"}},
        {"frmjgsdyj", "mnu_gn_jgshd_yj", Twins, {"pick Combo(0) 1", "type txtsl 42"},
         {"click cmdcancel", "key txtsl Escape"}, {}, {"txtsl=42", "txtjj=110"}},
        {"frmxcspyj", "mnu_xcsp_yj", KindsAndStock, {"pick cbozl 0"}, {"click cmdok", "key cbozl Return"}, {},
         {"cbozl=芯片", "dgd=2 rows"}},
        {"frmxcsprj", "mnu_xcsp_rj", QString(), {}, {"click cmdok", "key dgd Return"}, {"key dgd Escape"}, {}},
        {"frmjhnew", "mnu_ckgl_new", QString(), {"type txtlx X1"},
         {"click cmdcancel", "key txtlx Escape", "key txtlx Alt+C"}, {}, {"txtlx=X1"}},
        {"frmxsjl", "mnu_ckgl_xshjl", OneSale, {}, {"click cmdqd"},
         {"key dgd Return", "key dgd Enter", "key dgd Escape", "key form Return", "key form Enter", "key form Escape"},
         {"dgd=1 rows"}},
        {"frmkhxx", "mnu_help_khxx", ThreeCustomers, {"click cmdadd", "type txtkh(0) 半途"},
         {"click cmdqx", "key txtkh(0) Escape"}, {}, {"txtkh(0)=半途"}},
    };
    return list;
}

const Window &windowNamed(const QString &name)
{
    for (const Window &w : windows())
        if (name == QLatin1String(w.name))
            return w;
    // A wrong name is a mistake in the table, so the run ends here; qFatal does not come back,
    // which is why no return follows.
    qFatal("no window %s in the table", qPrintable(name));
}

QWidget *control(ChildForm *form, const QString &name)
{
    // "form" stands for the window itself, which a search among its children would not find.
    return name == QLatin1String("form") ? form : named<QWidget>(form, name);
}

// One step of the operator's: "pick NAME INDEX", "type NAME TEXT", "click NAME" or "key NAME KEY".
void run(ChildForm *form, const QString &step)
{
    // Splitting at spaces means that neither a name nor a typed text may hold one. "type txtsl 42"
    // becomes type, txtsl and 42.
    const QStringList w = step.split(QLatin1Char(' '));
    QWidget *target = control(form, w.value(1));
    if (w[0] == QLatin1String("pick")) {
        pick(qobject_cast<QComboBox *>(target), w.value(2).toInt());
    } else if (w[0] == QLatin1String("type")) {
        auto *box = qobject_cast<QLineEdit *>(target);
        box->setFocus();
        // With the old text selected, typing replaces it instead of adding to it.
        box->selectAll();
        type(box, w.value(2));
    } else if (w[0] == QLatin1String("click")) {
        QTest::mouseClick(target, Qt::LeftButton);
    } else if (w[0] == QLatin1String("key")) {
        // "Alt+C" is parsed into the key C and the Alt modifier, and "Return" into a key without
        // modifiers. Return and Enter are different keys in Qt, the second being the keypad's, so
        // the table lists both.
        const QKeySequence key = QKeySequence::fromString(w.value(2));
        QTest::keyClick(target, Qt::Key(key[0].key()), key[0].keyboardModifiers());
    } else {
        qFatal("unknown step %s", qPrintable(step));
    }
}

// What the operator sees of the window, control by control, and what it will act on.
QStringList look(ChildForm *form)
{
    QStringList out{form->windowTitle()};
    for (QWidget *w : form->findChildren<QWidget *>()) {
        // Qt gives inner parts of its widgets names that start with qt_; they and unnamed widgets
        // are left out, as they are no controls of the operator's.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // isVisibleTo(form) tells whether the control would show with its window, whatever the
        // state of the main window around it. An enabled, shown, writable txtsl holding 42 gives:
        // txtsl 1 1 "42" 0.
        QString s = QStringLiteral("%1 %2 %3").arg(w->objectName()).arg(w->isEnabled()).arg(w->isVisibleTo(form));
        if (auto *e = qobject_cast<QLineEdit *>(w))
            s += QStringLiteral(" \"%1\" %2").arg(e->text()).arg(e->isReadOnly());
        else if (auto *c = qobject_cast<QComboBox *>(w))
            s += QStringLiteral(" %1 \"%2\" %3").arg(c->currentIndex()).arg(c->currentText()).arg(c->count());
        else if (auto *v = qobject_cast<QAbstractItemView *>(w))
            s += QStringLiteral(" %1 rows").arg(v->model()->rowCount());
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            s += QStringLiteral(" \"%1\"").arg(b->text());
        out << s;
    }
    // These two kinds of window also report state of their own, so a No that shifted it would fail
    // the comparison even with the controls looking the same.
    if (auto *h = qobject_cast<HardwareModelForm *>(form))
        out << QStringLiteral("acts on list %1").arg(h->currentListIndex());
    if (auto *k = qobject_cast<frmkhxx *>(form))
        out << QStringLiteral("mode %1, row %2").arg(k->mode).arg(k->shownRow());
    return out;
}

// The text a control shows: a box's text, a list's entry, a grid's "N rows".
QString shownText(QWidget *w)
{
    // Gives the bare text, without the state look() adds, to be set against the part after "=" in
    // the table. Other kinds of control give an empty string.
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    if (auto *v = qobject_cast<QAbstractItemView *>(w))
        return QStringLiteral("%1 rows").arg(v->model()->rowCount());
    return QString();
}

QList<QVariantList> everyRow(const TestFolder &f)
{
    QList<QVariantList> out;
    for (const char *table : {"all1", "software", "client", "selldata", "zhonglei"}) {
        // The table's name goes ahead of its rows, so a difference can be placed and equal rows in
        // two tables are not mixed up.
        out << QVariantList{QString::fromLatin1(table)};
        out << f.rows(QStringLiteral("select * from %1").arg(QLatin1String(table)));
    }
    return out;
}

} // namespace

class tst_exit_questions : public QObject
{
    Q_OBJECT
private slots:
    // An empty function stands in for what ends the program, so the test process lives on when a
    // main window goes.
    void initTestCase() { MDIfrm::setProgramEnder([] {}); }

    void askedBeforeClosing_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("ask");
        QTest::addColumn<bool>("yes");
        // The table has 14 ways of asking, and each is tried with No and with Yes, which makes 28
        // cases.
        for (const Window &w : windows())
            for (const QString &ask : w.asks)
                for (bool yes : {false, true})
                    QTest::addRow("%s, %s, %s", w.name, qPrintable(ask), yes ? "Yes" : "No")
                        << QString::fromLatin1(w.name) << ask << yes;
    }
    void askedBeforeClosing()
    {
        QFETCH(QString, window);
        QFETCH(QString, ask);
        QFETCH(bool, yes);
        const Window &w = windowNamed(window);
        TestFolder f(w.rows);
        QVERIFY(f.ok());
        // Taken before the main window exists, so a write made by opening the window or by the
        // first steps would show as well.
        const QList<QVariantList> rows = everyRow(f);
        MDIfrm main;
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));  // access keys need it
        named<QAction>(&main, w.command)->trigger();
        QMdiSubWindow *active = named<QMdiArea>(&main, "MDIClient")->activeSubWindow();
        QVERIFY(active);
        // QPointer turns null when the object is deleted, which is how the test sees that the
        // window is really gone and not just hidden.
        QPointer<ChildForm> form = qobject_cast<ChildForm *>(active->widget());
        QVERIFY(form);
        QCOMPARE(form->objectName(), window);
        QPointer<QMdiSubWindow> sw = form->subWindow();
        for (const QString &step : w.before)
            run(form, step);
        // Taken after the operator's first steps, so it holds the half-finished input that No has
        // to keep.
        const QStringList before = look(form);

        // Held by pointer so that it can be removed before another answerer is set up. It is in
        // place before the silent keys, so a question from one of them would be counted.
        auto a = std::make_unique<MessageBoxAnswerer>(yes ? QMessageBox::Yes : QMessageBox::No);
        for (const QString &step : w.silent)
            run(form, step);
        // A question may come a moment late; without the wait a count of 0 would prove little.
        QTest::qWait(30);
        QCOMPARE(a->count(), 0);
        QVERIFY(sw && sw->isVisible());

        run(form, ask);
        QTRY_COMPARE(a->count(), 1);  // an access key clicks a moment later
        QVERIFY(isExitQuestion(a->last()));
        if (yes) {
            QTRY_VERIFY(!sw);
            // The window is a child of its MDI frame and is deleted with it.
            QVERIFY(!form);
            QVERIFY(named<QMdiArea>(&main, "MDIClient")->subWindowList().isEmpty());
        } else {
            QVERIFY(sw && sw->isVisible());
            QCOMPARE(look(form), before);
            for (const QString &s : w.shown) {
                // "txtkh(0)=半途" has its "=" at 8: the 8 characters before it are the control's
                // name, the rest from 9 on the text.
                const int eq = int(s.indexOf(QLatin1Char('=')));
                QCOMPARE(shownText(control(form, s.left(eq))), s.mid(eq + 1));
            }
            QCOMPARE(a->count(), 1);
            // Gone before the next one is made, so that one box is not answered or counted twice.
            a.reset();
            // and asked again, Yes closes it
            main.activateWindow();  // what the window manager does once the box is gone
            QVERIFY(QTest::qWaitForWindowActive(&main));
            MessageBoxAnswerer again(QMessageBox::Yes);
            run(form, ask);
            QTRY_COMPARE(again.count(), 1);
            QVERIFY(isExitQuestion(again.last()));
            QTRY_VERIFY(!sw);
            QCOMPARE(again.count(), 1);
        }
        // Still set after Yes alone; it catches a second question asked while the window was
        // closing.
        if (a)
            QCOMPARE(a->count(), 1);
        QCOMPARE(everyRow(f), rows);
    }

    void closeBoxAsksNothing_data()
    {
        QTest::addColumn<QString>("window");
        for (const Window &w : windows())
            QTest::newRow(w.name) << QString::fromLatin1(w.name);
    }
    void closeBoxAsksNothing()
    {
        QFETCH(QString, window);
        const Window &w = windowNamed(window);
        TestFolder f(w.rows);
        QVERIFY(f.ok());
        MDIfrm main;
        main.show();
        named<QAction>(&main, w.command)->trigger();
        QPointer<QMdiSubWindow> sw = named<QMdiArea>(&main, "MDIClient")->activeSubWindow();
        QVERIFY(sw);
        // No is ready as the answer, so a question would show twice over: in the count, and by
        // keeping the window open. The steps in before are not run here.
        MessageBoxAnswerer a(QMessageBox::No);
        sw->close();
        QTRY_VERIFY(!sw);
        QCOMPARE(a.count(), 0);
    }
};

QTEST_MAIN(tst_exit_questions)
#include "tst_exit_questions.moc"
