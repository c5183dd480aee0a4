/*
 * Sends a digit box keys, pastes, drops and an undo, and checks its text and the number of beeps
 * after each. checkDigitBox() is the full check: it tries single keys and plain pastes on an empty
 * box, then hands the same box to checkDigitBoxEdits(), which starts from pre-filled values. The
 * beep counter is a running total, so each step compares it with the count taken just before. The
 * clipboard is shared by the whole program and is overwritten here. A failed QVERIFY or QCOMPARE
 * returns from its function, so the rest of that table isn't run.
 */
#pragma once
#include "widgets/Beep.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QtTest>

// One edit of a digit box as the operator makes it on a desktop.
enum class DigitEdit { Key, CtrlV, ShiftInsert, MenuPaste, Drop, Undo };

// Sends a key as X11 sends it, with its text (QTest's keys carry none for Delete).
inline void pressKey(QWidget *w, Qt::Key key, Qt::KeyboardModifiers mods, const QString &text)
{
    // sendEvent() handles the event before it returns, so the events can live on the stack and the
    // caller can check the box straight away.
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

// Right click, then the menu's own Paste entry.
inline bool pasteFromContextMenu(QLineEdit *box)
{
    QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(2, 2), box->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(box, &ev);
    // The menu has to be open still when the event returns, which holds for a menu shown with
    // popup(), not with exec().
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    QAction *paste = nullptr;
    // Only the start is compared, because the entry can carry its shortcut after the name.
    // QLineEdit's own translation is used, so this works in other languages too.
    for (QAction *a : menu->actions())
        if (a->text().startsWith(QLineEdit::tr("&Paste")))
            paste = a;
    // trigger() does nothing on a disabled entry, so that would look like a refused paste. The
    // menu is closed on each way out; left open, it would be the active popup for later steps.
    if (!paste || !paste->isEnabled()) {
        menu->close();
        return false;
    }
    paste->trigger();
    menu->close();
    return true;
}

// Every editing key and every way of putting text in, on pre-filled values
// such as the database gives ("-3", "850.5"), with and without a selection:
// only what goes in is judged, and a refusal beeps once and changes nothing.
inline void checkDigitBoxEdits(QLineEdit *box)
{
    // For Key and Undo, `key`, `mods` and `text` make the event that is sent. For the pastes and
    // the drop only `text` goes in, and the key merely labels the row; its `mods` stay none, which
    // keeps the Shift+Insert rows out of the clipboard checks below.
    struct Case {
        const char *name;
        QString start;
        int selStart, selLength;  // length 0: the cursor at selStart
        DigitEdit edit;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;  // the key's text, or what is pasted or dropped
        QString expected;
        int beeps;
    };
    // Delete arrives with a control character as its text, so a filter that judged by the text
    // alone would refuse it.
    const QString del = QStringLiteral("\x7f");
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // A minus or point already in the box may stay or be deleted, but none may be put in. "45"
    // pasted at position 3 of "850.5" gives "850" + "45" + ".5" = "85045.5"; "12x-." in the same
    // place is refused whole, with one beep, and its 12 doesn't go in.
    const Case cases[] = {
        {"Delete on a selected negative", "-3", 0, 2, DigitEdit::Key, Qt::Key_Delete, none, del, "", 0},
        {"Delete before a decimal", "850.5", 0, 0, DigitEdit::Key, Qt::Key_Delete, none, del, "50.5", 0},
        {"Delete of the point", "850.5", 3, 0, DigitEdit::Key, Qt::Key_Delete, none, del, "8505", 0},
        {"Backspace of the minus", "-3", 1, 0, DigitEdit::Key, Qt::Key_Backspace, none, "\b", "3", 0},
        {"Ctrl+Delete", "850", 0, 0, DigitEdit::Key, Qt::Key_Delete, Qt::ControlModifier, del, "", 0},
        {"Shift+Delete cuts", "-3", 0, 2, DigitEdit::Key, Qt::Key_Delete, Qt::ShiftModifier, del, "", 0},
        {"Ctrl+Insert copies", "-3", 0, 2, DigitEdit::Key, Qt::Key_Insert, Qt::ControlModifier, "", "-3", 0},
        {"Home", "850.5", 5, 0, DigitEdit::Key, Qt::Key_Home, none, "", "850.5", 0},
        {"Shift+End", "850.5", 0, 0, DigitEdit::Key, Qt::Key_End, Qt::ShiftModifier, "", "850.5", 0},
        {"Shift+Left", "850.5", 5, 0, DigitEdit::Key, Qt::Key_Left, Qt::ShiftModifier, "", "850.5", 0},
        {"a digit over a selection", "-3", 0, 2, DigitEdit::Key, Qt::Key_7, none, "7", "7", 0},
        {"a digit into a decimal", "850.5", 5, 0, DigitEdit::Key, Qt::Key_7, none, "7", "850.57", 0},
        {"a minus", "-3", 0, 0, DigitEdit::Key, Qt::Key_Minus, none, "-", "-3", 1},
        {"a point over a selection", "850.5", 0, 5, DigitEdit::Key, Qt::Key_Period, none, ".", "850.5", 1},
        {"Ctrl+V of digits", "-3", 0, 2, DigitEdit::CtrlV, Qt::Key_V, none, "45", "45", 0},
        {"Ctrl+V of a mix", "-3", 0, 2, DigitEdit::CtrlV, Qt::Key_V, none, "12x-.", "-3", 1},
        {"Ctrl+V of a negative over one", "-3", 0, 2, DigitEdit::CtrlV, Qt::Key_V, none, "-5", "-3", 1},
        {"Shift+Insert of digits", "850.5", 3, 0, DigitEdit::ShiftInsert, Qt::Key_Insert, none, "45", "85045.5", 0},
        {"Shift+Insert of a mix", "850.5", 3, 0, DigitEdit::ShiftInsert, Qt::Key_Insert, none, "12x-.", "850.5", 1},
        {"menu Paste of digits", "-3", 2, 0, DigitEdit::MenuPaste, Qt::Key_unknown, none, "45", "-345", 0},
        {"menu Paste of a mix", "-3", 0, 2, DigitEdit::MenuPaste, Qt::Key_unknown, none, "12x-.", "-3", 1},
        {"menu Paste of a point", "850", 3, 0, DigitEdit::MenuPaste, Qt::Key_unknown, none, ".5", "850", 1},
        {"drop of digits", "", 0, 0, DigitEdit::Drop, Qt::Key_unknown, none, "45", "45", 0},
        {"drop of a mix", "-3", 0, 0, DigitEdit::Drop, Qt::Key_unknown, none, "12x-.", "-3", 1},
        {"undo of a Backspace brings the minus back", "-3", 1, 0, DigitEdit::Undo, Qt::Key_Backspace, none, "", "-3", 0},
    };
    box->setFocus();
    for (const Case &c : cases) {
        // setText() has to accept "-3", which typing could not produce. It also clears the undo
        // history, so the undo case can't reach back into the case before.
        box->setText(c.start);
        if (c.selLength > 0)
            box->setSelection(c.selStart, c.selLength);
        else
            box->setCursorPosition(c.selStart);
        // A known text, so that the copy and cut checks can't pass on what an earlier case left:
        // the Shift+Delete row leaves "-3", just what the Ctrl+Insert row after it expects.
        QApplication::clipboard()->setText(QStringLiteral("clip"));
        const int beeps = beepCount();
        switch (c.edit) {
        case DigitEdit::Key:
            pressKey(box, c.key, c.mods, c.text);
            break;
        case DigitEdit::CtrlV:
            QApplication::clipboard()->setText(c.text);
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
            break;
        case DigitEdit::ShiftInsert:
            QApplication::clipboard()->setText(c.text);
            QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
            break;
        case DigitEdit::MenuPaste:
            QApplication::clipboard()->setText(c.text);
            QVERIFY2(pasteFromContextMenu(box), c.name);
            break;
        case DigitEdit::Drop: {
            QMimeData mime;
            mime.setText(c.text);
            // One pixel from the left edge at half height, so inside the box and near the start of
            // its text.
            const QPoint at(1, box->height() / 2);
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(box, &enter);
            QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(box, &drop);
            break;
        }
        case DigitEdit::Undo:
            // Backspace behind the minus makes "-3" into "3"; Ctrl+Z then has to restore a minus
            // that could not be typed.
            pressKey(box, c.key, c.mods, c.text);
            QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
            break;
        }
        QVERIFY2(box->text() == c.expected, qPrintable(QStringLiteral("%1: \"%2\"").arg(QLatin1String(c.name), box->text())));
        QVERIFY2(beepCount() - beeps == c.beeps, c.name);
        // Copying leaves the text as it was, so only the clipboard shows that the key got through.
        if (c.key == Qt::Key_Insert && c.mods == Qt::ControlModifier)
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("-3"));
        if (c.mods == Qt::ShiftModifier && c.key == Qt::Key_Delete)
            QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("-3"));
    }
    // a refused paste leaves the box's undo steps as they were
    box->setText(QStringLiteral("-3"));
    box->end(false);
    QTest::keyClicks(box, QStringLiteral("5"));
    QApplication::clipboard()->setText(QStringLiteral("x"));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), QStringLiteral("-35"));
    // Has to take back the typed 5. Had the refused paste added an undo step, this would undo that
    // one and leave "-35".
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box->text(), QStringLiteral("-3"));
    // checkDigitBox() ends with this function and promises an empty box.
    box->clear();
}

// The quantity and price boxes' key rule, one table for every window's boxes:
// digits and Backspace pass; letters, signs, blanks and full-width digits are
// refused with one beep each; a paste goes in only if it is all digits.
// The box must be enabled and visible; its text is left empty.
inline void checkDigitBox(QLineEdit *box)
{
    QVERIFY(box);
    QVERIFY(box->isEnabled());
    struct Key { Qt::Key key; QString text; bool passes; };
    // The full-width digit is here because QChar::isDigit() accepts it: a filter has to compare
    // with 0 to 9 to refuse it.
    const Key keys[] = {
        {Qt::Key_A, QStringLiteral("a"), false},
        {Qt::Key_Minus, QStringLiteral("-"), false},
        {Qt::Key_Period, QStringLiteral("."), false},
        {Qt::Key_Space, QStringLiteral(" "), false},
        {Qt::Key_Plus, QStringLiteral("+"), false},
        {Qt::Key_unknown, QStringLiteral("５"), false},
        {Qt::Key_unknown, QStringLiteral("中"), false},
        {Qt::Key_0, QStringLiteral("0"), true},
        {Qt::Key_9, QStringLiteral("9"), true},
    };
    box->setFocus();
    for (const Key &k : keys) {
        // Emptied for each key, so the box must then hold exactly that key's text or nothing.
        box->clear();
        const int beeps = beepCount();
        // Built by hand so that it can carry text outside Latin-1. The press alone is enough, as
        // text goes in on the press.
        QKeyEvent press(QEvent::KeyPress, k.key, Qt::NoModifier, k.text);
        QApplication::sendEvent(box, &press);
        QCOMPARE(box->text(), k.passes ? k.text : QString());
        QCOMPARE(beepCount() - beeps, k.passes ? 0 : 1);
    }
    // Backspace works
    box->setText(QStringLiteral("12"));
    box->end(false);
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), QStringLiteral("1"));

    // a paste: only all digits go in
    box->clear();
    // Refused as a whole: neither "12" goes in nor does each character beep.
    QApplication::clipboard()->setText(QStringLiteral("12a"));
    int beeps = beepCount();
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), QString());
    QCOMPARE(beepCount() - beeps, 1);
    QApplication::clipboard()->setText(QStringLiteral("345"));
    beeps = beepCount();
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), QStringLiteral("345"));
    QCOMPARE(beepCount(), beeps);
    checkDigitBoxEdits(box);
}
