/*
 * Checks the main window from the splash that leads to it through its menus, exit question, popup
 * menu and child windows. Cases make a TestFolder first and then an MDIfrm on the stack, look up
 * actions by object name and trigger them as a click would, and read the outcome from the MDI
 * area. The splash case differs: there the program makes the main window itself, so it is reached
 * through MDIfrm::instance() and has to be deleted by hand. Several checks wait with QTRY macros,
 * because closing and changes of window state finish in the event loop.
 */
#include "shell/MDIfrm.h"
#include "shell/frmSplash.h"
#include "store/Mod.h"
#include "support/MessageBoxAnswerer.h"
#include "support/Named.h"
#include "support/TestFolder.h"
#include "software_stock/frmjgsdrj.h"
#include "software_stock/frmjhnew.h"
#include "software_stock/frmjhrj.h"
#include "software_stock/frmscrj.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTimer>
#include <QtTest>

namespace {
// The parent is the name of another entry, and entries with the same parent must stand in the
// order of that menu. mnu_pop is a parent without an entry of its own, since it is a menu and not
// an action.
struct Item {
    const char *name;
    const char *caption;  // "-" for a separator
    const char *parent;   // "" for the menu bar
};
// the menus as the shop sees them, in order
const Item Expected[] = {
    {"mnu_gn", "功能", ""},
    {"mnu_gn_diy", "电脑组装...", "mnu_gn"},
    {"mnu_gn_jgshd", "价格设定", "mnu_gn"},
    {"mnu_gn_jgshd_yj", "硬件...", "mnu_gn_jgshd"},
    {"mnu_gn_jgshd_rj", "软件...", "mnu_gn_jgshd"},
    {"mnu_gn_line", "-", "mnu_gn"},
    {"mnu_gn_tch", "退出", "mnu_gn"},
    {"mnu_ckgl", "仓库管理", ""},
    {"mnu_ckgl_jh", "进货", "mnu_ckgl"},
    {"mnu_ckgl_jh_yj", "硬件...", "mnu_ckgl_jh"},
    {"mnu_ckgl_jh_rj", "软件...", "mnu_ckgl_jh"},
    {"mnu_ckgl_sch", "售出...", "mnu_ckgl"},
    {"mnu_ckgl_sch_yj", "硬件...", "mnu_ckgl_sch"},
    {"mnu_ckgl_sch_rj", "软件...", "mnu_ckgl_sch"},
    {"mnu_ckgl_new", "新产品...", "mnu_ckgl"},
    {"mnu_ckgl_line", "-", "mnu_ckgl"},
    {"mnu_ckgl_xshjl", "销售记录...", "mnu_ckgl"},
    {"mnu_xcsp", "现存商品", ""},
    {"mnu_xcsp_yj", "硬件...", "mnu_xcsp"},
    {"mnu_xcsp_rj", "软件...", "mnu_xcsp"},
    {"mnu_help", "帮助", ""},
    {"mnu_help_khxx", "客户信息...", "mnu_help"},
    {"mnu_help_about", "关于...", "mnu_help"},
    {"mnu_exit", "退出", ""},
    {"mnu_pop_diy", "电脑组装...", "mnu_pop"},
    {"mnu_pop_jgsd", "价格设定", "mnu_pop"},
    {"mnu_pop_jgsd_yj", "硬件...", "mnu_pop_jgsd"},
    {"mnu_pop_jgsd_rj", "软件...", "mnu_pop_jgsd"},
    {"mnu_pop_line1", "-", "mnu_pop"},
    {"mnu_pop_jh", "进货", "mnu_pop"},
    {"mnu_pop_jh_yj", "硬件...", "mnu_pop_jh"},
    {"mnu_pop_jh_rj", "软件...", "mnu_pop_jh"},
    {"mnu_pop_sc", "售出", "mnu_pop"},
    {"mnu_pop_sc_yj", "硬件...", "mnu_pop_sc"},
    {"mnu_pop_sc_rj", "软件...", "mnu_pop_sc"},
    {"mnu_pop_line2", "-", "mnu_pop"},
    {"mnu_pop_about", "关于...", "mnu_pop"},
    {"mnu_pop_exit", "退出", "mnu_pop"},
};
} // namespace

class tst_shell : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The cases that answer Yes to the exit question need this: the process must go on to the
        // checks that follow.
        MDIfrm::setProgramEnder([] {});
    }

    void splashCountsThenShowsTheMainWindow()
    {
        TestFolder f;
        QVERIFY(f.ok());
        // The splash is expected to delete itself at the end of its count, so the test does not
        // delete it but watches the pointer turn null.
        QPointer<frmSplash> s = new frmSplash;
        QVERIFY(named<QTimer>(s, "Timer1")->isActive());
        QCOMPARE(named<QTimer>(s, "Timer1")->interval(), 30);
        // With the timer stopped after its interval is checked, the ticks below are made by hand
        // and the count does not depend on the clock.
        named<QTimer>(s, "Timer1")->stop();
        QVERIFY(s->Load());
        QCOMPARE(named<QProgressBar>(s, "probar")->minimum(), 1);
        QCOMPARE(named<QProgressBar>(s, "probar")->maximum(), 100);
        QVERIFY(named<QLabel>(s, "Label1")->text().isEmpty());
        QCOMPARE(named<QLabel>(s, "Label3")->text(), QStringLiteral("V a n d r e l"));
        QCOMPARE(s->size(), QSize(492, 282));
        s->show();
        // The text has 10 characters, and with 23 spaces that makes the 33 checked next. At tick 7
        // the label then reads these 33 characters followed by "7 %".
        const QString lead = QStringLiteral("正在进入，请稍候……") + QString(23, ' ');
        QCOMPARE(lead.size(), 33);
        for (int tick = 1; tick <= 100; ++tick) {
            s->onTimer1Timer();
            if (tick == 1 || tick == 7 || tick == 100) {
                QCOMPARE(named<QLabel>(s, "Label1")->text(), lead + QString::number(tick) + QStringLiteral(" %"));
                QCOMPARE(named<QProgressBar>(s, "probar")->value(), tick);
            }
        }
        // The bar is full at tick 100, but the main window must wait for one more tick.
        QVERIFY(!MDIfrm::instance());
        s->onTimer1Timer();  // the 101st tick
        // The extra tick opens the window without counting on to 101.
        QCOMPARE(named<QLabel>(s, "Label1")->text(), lead + QStringLiteral("100 %"));
        QVERIFY(MDIfrm::instance());
        QVERIFY(MDIfrm::instance()->isVisible());
        QTRY_VERIFY(MDIfrm::instance()->isMaximized());
        QTRY_VERIFY(!s);  // the splash is gone
        // No object here owns this window; left alive, it would still be the instance when the
        // next case starts.
        delete MDIfrm::instance();
    }

    void menusAsTheShopSeesThem()
    {
        TestFolder f;
        MDIfrm main;
        // every item with its caption, parent and place among its siblings
        QHash<QString, QStringList> order;
        for (const Item &e : Expected) {
            QAction *a = named<QAction>(&main, QString::fromLatin1(e.name));
            QVERIFY2(a, e.name);
            QCOMPARE(a->objectName(), QString::fromLatin1(e.name));
            // The contents have to be compared, as == would compare the two pointers.
            const bool separator = qstrcmp(e.caption, "-") == 0;
            QCOMPARE(a->isSeparator(), separator);
            if (!separator)
                QCOMPARE(a->text(), QString::fromUtf8(e.caption));
            // Collects the names under their parent in table order, so the list for mnu_xcsp
            // becomes mnu_xcsp_yj, mnu_xcsp_rj.
            order[QString::fromLatin1(e.parent)] << QString::fromLatin1(e.name);
        }
        auto names = [](const QList<QAction *> &actions) {
            QStringList out;
            for (QAction *a : actions)
                out << a->objectName();
            return out;
        };
        // Whole lists are compared, so an extra, missing or moved menu fails, which the lookup by
        // name above would not show.
        QCOMPARE(names(main.menuBar()->actions()), order.value(QString()));
        for (auto it = order.cbegin(); it != order.cend(); ++it) {
            if (it.key().isEmpty())
                continue;
            // The popup is looked up as a menu; the other parents are actions, and their menu is
            // taken from the action.
            QMenu *menu = it.key() == QLatin1String("mnu_pop") ? named<QMenu>(&main, "mnu_pop")
                                                                : named<QAction>(&main, it.key())->menu();
            // An entry named as a parent must really carry a menu, and the next line would read
            // through a null pointer without this check.
            QVERIFY2(menu, qPrintable(it.key()));
            QCOMPARE(names(menu->actions()), it.value());
        }
        // the popup stands in no menu bar
        QVERIFY(!main.menuBar()->actions().contains(named<QMenu>(&main, "mnu_pop")->menuAction()));
        QCOMPARE(main.windowTitle(), QStringLiteral("Vandrel"));
    }

    void exitQuestion_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("answer");
        // Three ways out with two answers make six cases. The answer travels as an int and is
        // turned back into a button in the test.
        for (const char *cmd : {"mnu_exit", "mnu_gn_tch", "mnu_pop_exit"}) {
            QTest::addRow("%s yes", cmd) << cmd << int(QMessageBox::Yes);
            QTest::addRow("%s no", cmd) << cmd << int(QMessageBox::No);
        }
    }
    void exitQuestion()
    {
        QFETCH(QString, command);
        QFETCH(int, answer);
        TestFolder f;
        MDIfrm main;
        main.show();
        // An open child gives the answer something to close, so the count of 1 at the end means
        // that it was left alone.
        main.openChild<frmjhnew>();
        // The spy has to be connected before the command runs, or it would miss the signal.
        QSignalSpy ending(&main, &MDIfrm::ending);
        MessageBoxAnswerer a{QMessageBox::StandardButton(answer)};
        named<QAction>(&main, command)->trigger();
        QCOMPARE(a.count(), 1);
        QVERIFY(isExitQuestion(a.last()));
        QCOMPARE(ending.count(), answer == QMessageBox::Yes ? 1 : 0);
        QCOMPARE(named<QMdiArea>(&main, "MDIClient")->subWindowList().size(), 1);  // No leaves every window as it was
    }

    void popupOnlyOnTheEmptyArea()
    {
        TestFolder f;
        MDIfrm main;
        main.showMaximized();
        // Clicks go to positions in the window, so it must be on screen with its size settled
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        auto *child = new QWidget;
        child->setFixedSize(200, 150);
        QMdiSubWindow *sw = named<QMdiArea>(&main, "MDIClient")->addSubWindow(child);
        sw->move(0, 0);
        sw->show();
        // The child is 200 by 150 at the corner, so (50,50) lies on it, while (400,300) further
        // down lies on the empty area beyond it.
        QTest::mouseClick(child, Qt::RightButton, {}, QPoint(50, 50));
        QVERIFY(!named<QMenu>(&main, "mnu_pop")->isVisible());
        // The same empty spot with the left button shows that the button counts and not just the
        // place.
        QTest::mouseClick(named<QMdiArea>(&main, "MDIClient")->viewport(), Qt::LeftButton, {}, QPoint(400, 300));
        QVERIFY(!named<QMenu>(&main, "mnu_pop")->isVisible());
        QTest::mouseClick(named<QMdiArea>(&main, "MDIClient")->viewport(), Qt::RightButton, {}, QPoint(400, 300));
        QTRY_VERIFY(named<QMenu>(&main, "mnu_pop")->isVisible());
        // The popup is closed before the main window that holds it goes.
        named<QMenu>(&main, "mnu_pop")->hide();
    }

    void keepsMaximised()
    {
        TestFolder f;
        MDIfrm main;
        main.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        main.showMinimized();
        // Qt keeps minimised and maximised as separate flags that can both be set, so both are
        // tested. On failure the message gives the state as a number.
        QTRY_VERIFY2(main.isMaximized() && !main.isMinimized(), qPrintable(QString::number(main.windowState())));
        main.showNormal();
        QTRY_VERIFY(main.isMaximized());
    }

    void oneWindowOfEachKind()
    {
        TestFolder f;
        MDIfrm main;
        main.showMaximized();
        named<QAction>(&main, "mnu_ckgl_new")->trigger();
        QCOMPARE(named<QMdiArea>(&main, "MDIClient")->subWindowList().size(), 1);
        QMdiSubWindow *sw = named<QMdiArea>(&main, "MDIClient")->subWindowList().first();
        QCOMPARE(sw->pos(), QPoint(0, 0));
        QVERIFY(sw->testAttribute(Qt::WA_DeleteOnClose));
        // The move marks this window: if Load ran again, it would be back at (0,0), where a new
        // one is placed.
        sw->move(40, 30);
        named<QAction>(&main, "mnu_xcsp_rj")->trigger();  // another kind opens beside it
        QCOMPARE(named<QMdiArea>(&main, "MDIClient")->subWindowList().size(), 2);
        named<QAction>(&main, "mnu_ckgl_new")->trigger();  // brought to the front, Load not run again
        QCOMPARE(named<QMdiArea>(&main, "MDIClient")->subWindowList().size(), 2);
        QCOMPARE(named<QMdiArea>(&main, "MDIClient")->activeSubWindow(), sw);
        QCOMPARE(sw->pos(), QPoint(40, 30));
        // After the close sw points to a deleted window, so its end is watched through a QPointer.
        QPointer<QMdiSubWindow> gone = sw;
        sw->close();
        QTRY_VERIFY(!gone);
        named<QAction>(&main, "mnu_ckgl_new")->trigger();  // a new one, with Load
        // Back at (0,0) and not at (40,30): the closed window's place is not carried over.
        QCOMPARE(main.openWindow<frmjhnew>()->subWindow()->pos(), QPoint(0, 0));
    }

    void popupCommandsForward()
    {
        TestFolder f;
        MDIfrm main;
        main.show();
        // The popup's commands are actions of their own, apart from those in the menu bar, so the
        // window that opens is checked by its type. The three kinds stay open side by side.
        named<QAction>(&main, "mnu_pop_jh_rj")->trigger();
        QVERIFY(main.openWindow<frmjhrj>());
        named<QAction>(&main, "mnu_pop_sc_rj")->trigger();
        QVERIFY(main.openWindow<frmscrj>());
        named<QAction>(&main, "mnu_pop_jgsd_rj")->trigger();
        QVERIFY(main.openWindow<frmjgsdrj>());
    }
};

QTEST_MAIN(tst_shell)
#include "tst_shell.moc"
