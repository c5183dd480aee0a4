#include "widgets/DigitKeyFilter.h"
#include "widgets/Beep.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>

void DigitKeyFilter::install(QLineEdit *box)
{
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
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

bool DigitKeyFilter::pasteChecked(QLineEdit *box, const QString &text)
{
    if (!isAllDigits(text)) {
        systemBeep();
        return false;
    }
    box->insert(text);
    return true;
}

bool DigitKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    auto *box = qobject_cast<QLineEdit *>(watched);
    if (!box)
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // a shortcut must not steal a key the box is meant to see or refuse
        return false;
    case QEvent::KeyPress: {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->matches(QKeySequence::Paste)) {
            if (!box->isReadOnly())
                pasteChecked(box, QApplication::clipboard()->text());
            return true;
        }
        switch (ke->key()) {
        case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Escape:
        case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Backspace:
            return false;  // the form's default and cancel buttons, focus moves, Backspace
        default:
            break;
        }
        const QString text = ke->text();
        if (text.isEmpty())
            return false;  // moving keys: arrows, Home, End, Delete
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
    case QEvent::InputMethod: {
        auto *ie = static_cast<QInputMethodEvent *>(event);
        if (ie->commitString().isEmpty() || isAllDigits(ie->commitString()))
            return false;
        systemBeep();
        return true;
    }
    case QEvent::ContextMenu: {
        auto *ce = static_cast<QContextMenuEvent *>(event);
        QMenu *menu = box->createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (QAction *a : menu->actions()) {
            if (a->objectName() == QLatin1String("edit-paste")) {
                a->disconnect();
                connect(a, &QAction::triggered, box, [this, box] {
                    pasteChecked(box, QApplication::clipboard()->text());
                });
            }
        }
        menu->popup(ce->globalPos());
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto *de = static_cast<QDropEvent *>(event);
        const QMimeData *mime = de->mimeData();
        if (mime && mime->hasText() && isAllDigits(mime->text()))
            return false;
        if (event->type() == QEvent::Drop)
            systemBeep();
        de->ignore();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
            if (!box->isReadOnly())
                pasteChecked(box, QApplication::clipboard()->text(QClipboard::Selection));
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}
