#include "widgets/DigitKeyFilter.h"
#include "widgets/Beep.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QValidator>

namespace {

// Sees every change of the box's text, however it was made, before the box
// reports it. A refused edit is undone by the box itself (text, cursor and
// selection as they were, its undo steps kept) and no change signal is sent.
class InsertionGuard : public QValidator
{
public:
    explicit InsertionGuard(QLineEdit *box)
        : QValidator(box), m_box(box), m_text(box->text())
    {
        rememberPlace();
        // both come after the edit's own check, so they hold the place it replaced
        connect(box, &QLineEdit::cursorPositionChanged, this, &InsertionGuard::rememberPlace);
        connect(box, &QLineEdit::selectionChanged, this, &InsertionGuard::rememberPlace);
    }

    State validate(QString &input, int &) const override
    {
        // Set by the program (setText leaves nothing to undo), or an undo or redo
        // back to a text the box has held: nothing the operator put in now.
        if (!m_box->isUndoAvailable() || m_box->isRedoAvailable()) {
            m_text = input;
            return Acceptable;
        }
        if (!DigitKeyFilter::isAllDigits(DigitKeyFilter::insertedText(m_text, m_selStart, m_selEnd, input))) {
            systemBeep();
            return Invalid;
        }
        m_text = input;
        return Acceptable;
    }

private:
    void rememberPlace()
    {
        if (m_box->hasSelectedText()) {
            m_selStart = m_box->selectionStart();
            m_selEnd = m_box->selectionEnd();
        } else {
            m_selStart = m_selEnd = m_box->cursorPosition();
        }
    }

    QLineEdit *m_box;
    mutable QString m_text;  // the text as it stood before the edit being judged
    int m_selStart = 0;
    int m_selEnd = 0;
};

} // namespace

void DigitKeyFilter::install(QLineEdit *box)
{
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
    box->setValidator(new InsertionGuard(box));
    box->installEventFilter(new DigitKeyFilter(box));
}

bool DigitKeyFilter::isAllDigits(const QString &text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool DigitKeyFilter::isAllowedKeyText(const QString &text)
{
    if (text.size() != 1)
        return false;
    const ushort code = text[0].unicode();
    return code == 8 || (code >= 48 && code <= 57);
}

QString DigitKeyFilter::insertedText(const QString &before, int selStart, int selEnd, const QString &after)
{
    // typing, pasting and the like replace the selection (or insert at the cursor)
    selStart = qBound(0, selStart, int(before.size()));
    selEnd = qBound(selStart, selEnd, int(before.size()));
    const int tail = int(before.size()) - selEnd;
    const int length = int(after.size()) - selStart - tail;
    if (length >= 0 && QStringView(after).left(selStart) == QStringView(before).left(selStart)
        && QStringView(after).right(tail) == QStringView(before).right(tail))
        return after.mid(selStart, length);
    // anything else (a drop elsewhere, a deletion): the smallest change between the two
    const int shorter = int(qMin(before.size(), after.size()));
    int head = 0;
    while (head < shorter && before[head] == after[head])
        ++head;
    int back = 0;
    while (back < shorter - head && before[before.size() - 1 - back] == after[after.size() - 1 - back])
        ++back;
    return after.mid(head, after.size() - head - back);
}

bool DigitKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    auto *box = qobject_cast<QLineEdit *>(watched);
    if (!box)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->matches(QKeySequence::Paste))
            return false;  // Ctrl+V, Shift+Insert: the guard judges what goes in
        switch (ke->key()) {
        case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Escape:
        case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Backspace:
            return false;  // the form's default and cancel buttons, focus moves, Backspace
        default:
            break;
        }
        // Delete, Insert, Home, End, the arrows, with or without Shift or Ctrl, are
        // editing keys, not characters, even where they carry a text (X11 gives
        // Delete "\x7f"); Shift+Delete cuts.
        if (ke->key() >= Qt::Key_Escape && ke->key() != Qt::Key_unknown)
            return false;
        const QString text = ke->text();
        if (text.isEmpty())
            return false;
        if (ke->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
            // copy, cut, select all, undo: edit commands, not characters
            if (ke->matches(QKeySequence::Copy) || ke->matches(QKeySequence::Cut)
                || ke->matches(QKeySequence::SelectAll) || ke->matches(QKeySequence::Undo)
                || ke->matches(QKeySequence::Redo))
                return false;
        }
        if (isAllowedKeyText(text))
            return false;
        systemBeep();
        return true;
    }
    case QEvent::Drop: {
        // Refused here, not only by the guard: a refused move must not take the
        // text away from where it was dragged.
        auto *de = static_cast<QDropEvent *>(event);
        const QMimeData *mime = de->mimeData();
        if (box->isReadOnly() || (mime && mime->hasText() && isAllDigits(mime->text())))
            return false;
        systemBeep();
        de->setDropAction(Qt::IgnoreAction);
        de->accept();
        return true;
    }
    default:
        return false;
    }
}
