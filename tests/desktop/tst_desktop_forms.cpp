#include "XInput.h"
#include "hardware_stock/frmjh.h"
#include "records/frmkhxx.h"
#include "shell/MDIfrm.h"
#include "support/Named.h"
#include "support/TestFolder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <functional>
#include <memory>

// Calls `seen` each time `target` receives an event of type `type`.
class EventWatch : public QObject
{
public:
    EventWatch(QObject *target, QEvent::Type type, std::function<void()> seen)
        : m_type(type), m_seen(std::move(seen))
    {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == m_type)
            m_seen();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

// The windows on a real desktop: where the focus goes, what Enter and Esc do
// in the exit question, and a stock-in made only with the mouse and the keys.
class tst_desktop_forms : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { MDIfrm::setProgramEnder([] {}); }

    void init()
    {
        m_folder = std::make_unique<TestFolder>(
            QStringLiteral("insert into all1 values ('mem','条',1,1,2),('mem','块',3,4,5);"
                           "insert into client values ('甲','1','2','a@b','路','厂');"));
        QVERIFY(m_folder->ok());
        m_main = std::make_unique<MDIfrm>();
        m_main->showMaximized();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    }

    void cleanup()
    {
        m_main.reset();
        m_folder.reset();
    }

    void customerFormFocus()
    {
        auto *w = open<frmkhxx>("mnu_help_khxx");
        QVERIFY(w);
        QLineEdit *name = w->findChild<QLineEdit *>(QStringLiteral("txtkh(0)"));
        QVERIFY(name);

        // Add: what the operator types goes into the name box
        QVERIFY(XInput::click(named<QPushButton>(w, "cmdadd")));
        QVERIFY(XInput::type(QStringLiteral("Zhang")));
        QCOMPARE(name->text(), QStringLiteral("Zhang"));

        // a refused Save: the message, then the typing goes on in the name box
        QVERIFY(XInput::key(QStringLiteral("ctrl+a")));
        QVERIFY(XInput::key(QStringLiteral("BackSpace")));
        QCOMPARE(name->text(), QString());
        RealKeyAnswerer answers({QStringLiteral("Return")});
        QVERIFY(XInput::click(named<QPushButton>(w, "cmdsave")));
        QVERIFY(XInput::waitUntil([&] { return answers.count() == 1 && !QApplication::activeModalWidget(); }));
        QCOMPARE(answers.seen().first().text, QStringLiteral("请输入姓名！"));
        QCOMPARE(answers.seen().first().title, QStringLiteral("提示"));
        QVERIFY(XInput::waitUntil([&] { return QApplication::focusWidget() == name; }));
        QVERIFY(XInput::type(QStringLiteral("Li")));
        QCOMPARE(name->text(), QStringLiteral("Li"));
        QVERIFY(named<QPushButton>(w, "cmdsave")->isEnabled());
        QCOMPARE(m_folder->value(QStringLiteral("select count(*) from client")).toInt(), 1);
    }

    void exitQuestion_data()
    {
        QTest::addColumn<QString>("opener");  // empty: the main window's own 退出
        QTest::newRow("hardware stock-in") << "mnu_ckgl_jh_yj";
        QTest::newRow("hardware prices") << "mnu_gn_jgshd_yj";
        QTest::newRow("customer form") << "mnu_help_khxx";
        QTest::newRow("main window") << "";
    }
    // Esc in the question keeps the window, Enter answers Yes (the default) and closes it.
    void exitQuestion()
    {
        QFETCH(QString, opener);
        QSignalSpy ending(m_main.get(), &MDIfrm::ending);
        QPointer<QMdiSubWindow> sw;
        if (!opener.isEmpty()) {
            named<QAction>(m_main.get(), opener)->trigger();
            sw = named<QMdiArea>(m_main.get(), "MDIClient")->activeSubWindow();
            QVERIFY(sw);
        }
        for (const char *answer : {"Escape", "Return"}) {
            RealKeyAnswerer answers({QString::fromLatin1(answer)});
            if (sw) {
                // Esc in the window presses its 取 消, which asks
                QVERIFY(XInput::waitUntil([&] { return sw->widget()->isAncestorOf(QApplication::focusWidget()); }));
                QVERIFY(XInput::key(QStringLiteral("Escape")));
            } else {
                QAction *exit = named<QAction>(m_main.get(), QStringLiteral("mnu_exit"));
                QVERIFY(XInput::click(m_main->menuBar(), 1, m_main->menuBar()->actionGeometry(exit).center()));
            }
            QVERIFY(XInput::waitUntil([&] { return answers.count() == 1 && !QApplication::activeModalWidget(); }));
            QCOMPARE(answers.seen().first().text, QStringLiteral("你确实要退出吗？"));
            QCOMPARE(answers.seen().first().title, QStringLiteral("提示"));
            const bool yes = QByteArray(answer) == "Return";
            if (sw || opener.isEmpty() == false)
                QVERIFY(XInput::waitUntil([&] { return (sw.isNull() || !sw->isVisible()) == yes; }));
            else
                QCOMPARE(ending.count(), yes ? 1 : 0);
        }
    }

    // Pick in the list with the mouse, type the quantity, Enter: the file holds the new stock.
    void stockInFromPickToOk()
    {
        auto *w = open<frmjh>("mnu_ckgl_jh_yj");
        QVERIFY(w);
        QComboBox *list = named<QComboBox>(w, "Combo", 3);
        QVERIFY(XInput::click(list));
        QAbstractItemView *view = list->view();
        QVERIFY(XInput::waitUntil([&] {
            return view->isVisible() && view->window()->windowHandle() && view->window()->windowHandle()->isExposed();
        }));
        const QRect entry = view->visualRect(list->model()->index(2, 0));
        QVERIFY(XInput::click(view->viewport(), 1, entry.center()));
        QVERIFY(XInput::waitUntil([&] { return !view->isVisible(); }));
        QCOMPARE(list->currentText(), QStringLiteral("块"));
        QVERIFY(named<QLineEdit>(w, "txtsl")->isEnabled());
        QCOMPARE(named<QLineEdit>(w, "txtsl")->text(), QStringLiteral("5"));

        QVERIFY(XInput::click(named<QLineEdit>(w, "txtsl")));
        QVERIFY(XInput::key(QStringLiteral("ctrl+a")));
        QVERIFY(XInput::type(QStringLiteral("12")));
        QCOMPARE(named<QLineEdit>(w, "txtsl")->text(), QStringLiteral("12"));
        QVERIFY(XInput::key(QStringLiteral("Return")));
        // OK reloads the window
        QCOMPARE(list->currentText(), QStringLiteral("无"));
        QVERIFY(!named<QLineEdit>(w, "txtsl")->isEnabled());

        // read back through a connection of its own, as another counter would
        {
            QVERIFY(m_folder->openAnother(QStringLiteral("reader")));
            QSqlQuery q(QSqlDatabase::database(QStringLiteral("reader")));
            QVERIFY(q.exec(TestFolder::forEngine(QStringLiteral("select xh, sl from all1 order by rowid"))));
            QStringList rows;
            while (q.next())
                rows << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
            QCOMPARE(rows, (QStringList{QStringLiteral("条=2"), QStringLiteral("块=17")}));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    }

    // A list of 100,000 models: a click opens its popup at once, shaped as the menu-style
    // popup (as tall as the screen, the current entry in view, every entry shown whole),
    // and a click on an entry far down picks the row it stands for.
    void longListPopup()
    {
        QVERIFY(m_folder->exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
                                              "insert into all1 select 'mem', 'm' || i, i, i, i from n;")));
        auto *w = open<frmjh>("mnu_ckgl_jh_yj");
        QVERIFY(w);
        QComboBox *list = named<QComboBox>(w, "Combo", 3);
        QCOMPARE(list->count(), 100003);
        list->setCurrentIndex(70000);
        QAbstractItemView *view = list->view();

        // from the press reaching the list to the popup's first paint
        QElapsedTimer clock;
        qint64 pressed = -1, painted = -1;
        EventWatch press(list, QEvent::MouseButtonPress, [&] { pressed = clock.elapsed(); });
        EventWatch paint(view->viewport(), QEvent::Paint, [&] { if (painted < 0 && pressed >= 0) painted = clock.elapsed(); });
        clock.start();
        QVERIFY(XInput::click(list));
        QVERIFY(XInput::waitUntil([&] { return painted >= 0; }));
        // a frame is 16 ms; before, Qt measured every entry's text here for half a second
        QVERIFY2(painted - pressed < 60, qPrintable(QStringLiteral("%1 ms").arg(painted - pressed)));

        QWidget *popup = view->window();
        QCOMPARE(popup->height(), popup->screen()->geometry().height());
        QVERIFY(popup->width() >= list->width());
        const QRect current = view->visualRect(list->model()->index(70000, 0));
        QVERIFY(view->viewport()->rect().contains(current));
        for (int k = 69990; k <= 70010; ++k) {
            const QString text = list->itemText(k);
            QVERIFY(!text.isEmpty());
            QVERIFY(list->fontMetrics().horizontalAdvance(text) < view->viewport()->width());
        }
        const QRect below = view->visualRect(list->model()->index(70002, 0));
        QVERIFY(XInput::click(view->viewport(), 1, below.center()));
        QVERIFY(XInput::waitUntil([&] { return !view->isVisible(); }));
        QCOMPARE(list->currentText(), QStringLiteral("m70000"));
        QCOMPARE(named<QLineEdit>(w, "txtsl")->text(), QStringLiteral("70000"));
    }

private:
    template <class T> T *open(const char *action)
    {
        named<QAction>(m_main.get(), QString::fromLatin1(action))->trigger();
        QMdiSubWindow *sw = named<QMdiArea>(m_main.get(), "MDIClient")->activeSubWindow();
        if (!sw || !QTest::qWaitForWindowExposed(m_main.get()))
            return nullptr;
        return qobject_cast<T *>(sw->widget());
    }

    std::unique_ptr<TestFolder> m_folder;
    std::unique_ptr<MDIfrm> m_main;
};

QTEST_MAIN(tst_desktop_forms)
#include "tst_desktop_forms.moc"
