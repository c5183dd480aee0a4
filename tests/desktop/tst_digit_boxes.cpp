/*
 * Plays a table of editing steps, sent as real key presses, clicks and drags, into each quantity
 * and price box and checks the text, the number of beeps and, where given, the cursor and the
 * selection. The windows are opened once at the start and stay open; the boxes found in them are
 * kept in a list that each table row walks from front to back. Because boxes, clipboard and
 * windows are shared by all the rows, a step first puts back activation, focus, start text, cursor
 * and clipboard before it acts. The beep counter only ever runs on, so each step compares it with
 * a reading taken just before.
 */
#include "XInput.h"
#include "shell/MDIfrm.h"
#include "support/Named.h"
#include "support/TestFolder.h"
#include "widgets/Beep.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QtTest>

#include <memory>

namespace {

// How the case puts its text in or edits the box.
enum class Way { Key, CtrlV, ShiftInsert, MenuPaste, MiddleClick, Drop };

// One step and what it must leave behind; the texts are read as UTF-8. For example start "850.5",
// selStart 3, selLength 0 and a pasted "45" puts the digits between the 0 and the point, so
// expected is "85045.5".
struct Case {
    const char *name;
    const char *start;
    int selStart, selLength;  // length 0: the cursor at selStart
    Way way;
    const char *arg;      // the key chord, or the text pasted or dropped
    const char *expected;
    // The exact number of beeps the step adds: 1 for refused input, which also leaves the start
    // text as it was, and 0 for an edit or a cursor move that goes through.
    int beeps;
    int cursor = -1;            // where the cursor ends, -1: not looked at
    const char *selected = nullptr;  // the selection after it, if looked at
};

// Every editing key and every way of putting text in, on the values a pick
// shows (a negative stock, a decimal price), with and without a selection.
const Case Cases[] = {
    {"Delete on a selected negative", "-3", 0, 2, Way::Key, "Delete", "", 0},
    {"Delete before a decimal", "850.5", 0, 0, Way::Key, "Delete", "50.5", 0},
    {"Delete of the point", "850.5", 3, 0, Way::Key, "Delete", "8505", 0},
    {"Shift+Delete cuts", "-3", 0, 2, Way::Key, "shift+Delete", "", 0},
    {"Ctrl+Delete", "850", 0, 0, Way::Key, "ctrl+Delete", "", 0},
    {"Backspace of the minus", "-3", 1, 0, Way::Key, "BackSpace", "3", 0},
    {"Ctrl+Insert copies", "-3", 0, 2, Way::Key, "ctrl+Insert", "-3", 0, -1, "-3"},
    {"Home", "850.5", 5, 0, Way::Key, "Home", "850.5", 0, 0},
    {"End", "850.5", 0, 0, Way::Key, "End", "850.5", 0, 5},
    {"Left", "850.5", 5, 0, Way::Key, "Left", "850.5", 0, 4},
    {"Right", "-3", 0, 0, Way::Key, "Right", "-3", 0, 1},
    {"Shift+Home", "850.5", 5, 0, Way::Key, "shift+Home", "850.5", 0, -1, "850.5"},
    {"Shift+End", "-3", 0, 0, Way::Key, "shift+End", "-3", 0, -1, "-3"},
    {"Shift+Left", "850.5", 5, 0, Way::Key, "shift+Left", "850.5", 0, -1, "5"},
    {"Ctrl+A", "850.5", 2, 0, Way::Key, "ctrl+a", "850.5", 0, -1, "850.5"},
    {"a digit over a selection", "-3", 0, 2, Way::Key, "7", "7", 0},
    {"a digit into a decimal", "850.5", 5, 0, Way::Key, "7", "850.57", 0},
    {"a minus", "-3", 0, 0, Way::Key, "minus", "-3", 1},
    {"a point over a selection", "850.5", 0, 5, Way::Key, "period", "850.5", 1},
    {"a blank", "-3", 2, 0, Way::Key, "space", "-3", 1},
    {"a letter", "-3", 0, 2, Way::Key, "a", "-3", 1},
    {"Ctrl+V of digits", "-3", 0, 2, Way::CtrlV, "45", "45", 0},
    {"Ctrl+V of a mix", "-3", 0, 2, Way::CtrlV, "12x-.", "-3", 1},
    {"Ctrl+V of a negative over one", "-3", 0, 2, Way::CtrlV, "-5", "-3", 1},
    {"Shift+Insert of digits", "850.5", 3, 0, Way::ShiftInsert, "45", "85045.5", 0},
    {"Shift+Insert of a mix", "850.5", 0, 5, Way::ShiftInsert, "12x-.", "850.5", 1},
    {"menu Paste of digits", "-3", 2, 0, Way::MenuPaste, "45", "-345", 0},
    {"menu Paste of a mix", "-3", 0, 2, Way::MenuPaste, "12x-.", "-3", 1},
    {"menu Paste of a point", "850", 3, 0, Way::MenuPaste, ".5", "850", 1},
    {"middle click of digits", "-3", 2, 0, Way::MiddleClick, "45", "-345", 0},
    {"middle click of a mix", "850.5", 5, 0, Way::MiddleClick, "12x-.", "850.5", 1},
    {"drop of digits", "-3", 2, 0, Way::Drop, "45", "-345", 0},
    {"drop of a mix", "850.5", 5, 0, Way::Drop, "12x-.", "850.5", 1},
};

// A point 4 pixels inside the right edge at half height. Clicks and drops there are expected to
// act at the end of these short texts, so "45" given to "-3" makes "-345".
QPoint rightEnd(QLineEdit *box)
{
    return QPoint(box->width() - 4, box->height() / 2);
}

} // namespace

// The windows are opened in initTestCase and not once per row, so a step must not count on the
// state in which the step before it left a box.
class tst_digit_boxes : public QObject
{
    Q_OBJECT
private slots:
    // Builds everything the rows share. The order matters: the database comes before the main
    // window, and the main window before the child windows whose boxes are collected.
    void initTestCase()
    {
        // With an empty function as program ender, a call to it leaves the test process running.
        MDIfrm::setProgramEnder([] {});
        // One hardware model and one software name, so that the lists picked from below have an
        // entry at index 1, after the one for no choice.
        m_folder = std::make_unique<TestFolder>(
            QStringLiteral("insert into all1 values ('mem','条',1,1,2);insert into software values ('甲',1,2,3);"));
        QVERIFY(m_folder->ok());
        m_main = std::make_unique<MDIfrm>();
        m_main->showMaximized();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        // where dragged text comes from: a box of another window
        m_source = std::make_unique<QLineEdit>();
        m_source->setWindowTitle(QStringLiteral("source"));
        // A QLineEdit does not let its selected text be dragged unless this is switched on.
        m_source->setDragEnabled(true);
        m_source->setGeometry(900, 900, 240, 30);
        m_source->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_source.get()));

        // every window with a quantity or price box, each with a pick that enables them
        struct Opener { const char *action; const char *list; QStringList boxes; };
        const Opener openers[] = {
            {"mnu_gn_diy", nullptr, {"txtsl"}},
            {"mnu_ckgl_jh_yj", "Combo(3)", {"txtsl"}},
            {"mnu_gn_jgshd_yj", "Combo(3)", {"txtsl", "txtjj"}},
            {"mnu_ckgl_jh_rj", "cbomc", {"txtsl"}},
            {"mnu_ckgl_sch_rj", "cbomc", {"txtsl"}},
            {"mnu_gn_jgshd_rj", "cbomc", {"txtsj", "txtbj"}},
        };
        // Each action is triggered in turn and its window is taken as the active one of the MDI
        // area, so the lookup has to follow the trigger at once.
        for (const Opener &o : openers) {
            named<QAction>(m_main.get(), QString::fromLatin1(o.action))->trigger();
            QMdiSubWindow *sw = named<QMdiArea>(m_main.get(), "MDIClient")->activeSubWindow();
            QVERIFY(sw);
            // A null list means that the window's box is enabled without a pick.
            if (o.list) {
                auto *combo = sw->widget()->findChild<QComboBox *>(QString::fromLatin1(o.list));
                QVERIFY(combo);
                combo->setCurrentIndex(1);
                // Setting the index from code does not emit activated(), which Qt keeps for
                // choices by the user, so the signal is sent by hand to run the window's reaction
                // to a pick.
                emit combo->activated(1);
            }
            for (const QString &name : o.boxes) {
                auto *edit = sw->widget()->findChild<QLineEdit *>(name);
                // A disabled box could take neither the focus nor the input, so a pick that did
                // not enable it stops the run here.
                QVERIFY(edit && edit->isEnabled());
                m_boxes << Box{sw, sw->widget(), edit};
            }
        }
        // The source box was shown after the main window and may have become the active window.
        m_main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    }

    // Drops the plain pointers first, then the windows, and the folder with the database last, so
    // that no window outlives the data it was opened on.
    void cleanupTestCase()
    {
        m_boxes.clear();
        m_source.reset();
        m_main.reset();
        m_folder.reset();
    }

    // one row per case, run on every quantity and price box in turn
    void everyBox_data()
    {
        // The row carries only the index into the table, since an int needs no registration as a
        // test data type.
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(Cases)); ++i)
            QTest::newRow(Cases[i].name) << i;
    }
    void everyBox()
    {
        QFETCH(int, index);
        const Case &c = Cases[index];
        for (const Box &b : m_boxes) {
            const QByteArray where = QByteArray(c.name) + " in " + b.form->objectName().toUtf8() + "."
                + b.edit->objectName().toUtf8();
            QLineEdit *edit = b.edit;
            // After a drop the source box's window is still the active one, and keys would not
            // reach the main window.
            if (!m_main->isActiveWindow()) {
                m_main->activateWindow();
                QVERIFY2(QTest::qWaitForWindowActive(m_main.get()), where);
            }
            named<QMdiArea>(m_main.get(), "MDIClient")->setActiveSubWindow(b.window);
            edit->setFocus();
            QVERIFY2(XInput::waitUntil([&] { return QApplication::focusWidget() == edit; }), where);
            // Replaces whatever the previous row left in this box. It happens before the beep
            // count is read, so nothing it causes is counted.
            edit->setText(QString::fromUtf8(c.start));
            if (c.selLength > 0)
                edit->setSelection(c.selStart, c.selLength);
            else
                edit->setCursorPosition(c.selStart);
            // A known text that differs from every expected copy. Without it the "-3" copied from
            // the previous box would let the clipboard check at the end pass even if this box
            // copied nothing.
            QApplication::clipboard()->setText(QStringLiteral("clip"));
            const QString arg = QString::fromUtf8(c.arg);
            const int beeps = beepCount();
            switch (c.way) {
            case Way::Key:
                QVERIFY2(XInput::key(arg), where);
                break;
            case Way::CtrlV:
                QApplication::clipboard()->setText(arg);
                QVERIFY2(XInput::key(QStringLiteral("ctrl+v")), where);
                break;
            case Way::ShiftInsert:
                QApplication::clipboard()->setText(arg);
                QVERIFY2(XInput::key(QStringLiteral("shift+Insert")), where);
                break;
            case Way::MenuPaste: {
                QApplication::clipboard()->setText(arg);
                QVERIFY2(XInput::click(edit, 3, rightEnd(edit)), where);
                QMenu *menu = nullptr;
                // The menu opens some time after the click, and a click by coordinates reaches it
                // only when its window is really on the screen, hence the test for exposure and
                // not just for visibility.
                QVERIFY2(XInput::waitUntil([&] {
                    menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                    return menu && menu->isVisible() && menu->windowHandle() && menu->windowHandle()->isExposed();
                }), where);
                QAction *paste = nullptr;
                // The entry is found by Qt's own translated text. Only the start is compared
                // because Qt may append the shortcut to it.
                for (QAction *a : menu->actions())
                    if (a->text().startsWith(QLineEdit::tr("&Paste")))
                        paste = a;
                QVERIFY2(paste && paste->isEnabled(), where);
                QVERIFY2(XInput::click(menu, 1, menu->actionGeometry(paste).center()), where);
                QVERIFY2(XInput::waitUntil([&] { return !QApplication::activePopupWidget(); }), where);
                break;
            }
            // On X11 the middle button pastes the primary selection, not the clipboard that Ctrl+V
            // uses, so the text goes there and the clipboard keeps "clip".
            case Way::MiddleClick:
                QApplication::clipboard()->setText(arg, QClipboard::Selection);
                QVERIFY2(XInput::click(edit, 2, rightEnd(edit)), where);
                break;
            case Way::Drop: {
                m_source->setText(arg);
                m_source->raise();
                m_source->activateWindow();
                QVERIFY2(QTest::qWaitForWindowActive(m_source.get()), where);
                // A drag starts only from selected text, so all of it is selected and the pointer
                // goes down 5 pixels from the left, on the first characters.
                m_source->selectAll();
                QVERIFY2(XInput::drag(m_source.get(), QPoint(5, m_source->height() / 2), edit, rightEnd(edit)), where);
                // The drop arrives after the mouse button is released. The result of the wait is
                // not used, because the checks below make the same comparison and print the text
                // or the beep count they found.
                XInput::waitUntil([&] { return edit->text() == QString::fromUtf8(c.expected) && beepCount() - beeps == c.beeps; });
                if (c.beeps > 0)  // a refused move leaves the text where it was
                    QVERIFY2(m_source->text() == arg, qPrintable(QStringLiteral("%1: source \"%2\"").arg(QString::fromUtf8(where), m_source->text())));
                break;
            }
            }
            QVERIFY2(edit->text() == QString::fromUtf8(c.expected),
                     qPrintable(QStringLiteral("%1: \"%2\"").arg(QString::fromUtf8(where), edit->text())));
            QVERIFY2(beepCount() - beeps == c.beeps,
                     qPrintable(QStringLiteral("%1: %2 beeps").arg(QString::fromUtf8(where)).arg(beepCount() - beeps)));
            if (c.cursor >= 0)
                QVERIFY2(edit->cursorPosition() == c.cursor, where);
            if (c.selected)
                QVERIFY2(edit->selectedText() == QString::fromUtf8(c.selected), where);
            // Both the copy and the cut start with "-3" selected, so the clipboard must have
            // changed from "clip" to "-3".
            if (c.way == Way::Key && (arg == QLatin1String("ctrl+Insert") || arg == QLatin1String("shift+Delete")))
                QVERIFY2(QApplication::clipboard()->text() == QStringLiteral("-3"), where);
        }
    }

private:
    // Plain pointers to widgets that belong to the main window; they are valid until m_main is
    // reset.
    struct Box {
        QMdiSubWindow *window;
        QWidget *form;
        QLineEdit *edit;
    };

    // Declared before the main window so that it is also destroyed after it, should the cleanup
    // not have run.
    std::unique_ptr<TestFolder> m_folder;
    QList<Box> m_boxes;
    std::unique_ptr<MDIfrm> m_main;
    std::unique_ptr<QLineEdit> m_source;
};

QTEST_MAIN(tst_digit_boxes)
#include "tst_digit_boxes.moc"
