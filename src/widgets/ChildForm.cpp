/*
 * Gives a form its fixed size and routes Enter and Esc to its buttons. The form may sit in an MDI
 * sub-window or stand alone, so moving, closing and captioning first ask subWindow() and act on
 * the frame when there is one.
 */
#include "widgets/ChildForm.h"
#include "widgets/FormLook.h"

#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPushButton>

ChildForm::ChildForm(const QString &name, const QString &caption, int clientWidthTw, int clientHeightTw,
                     QWidget *parent)
    : QWidget(parent)
{
    setObjectName(name);
    setWindowTitle(caption);
    setFixedSize(tw(clientWidthTw), tw(clientHeightTw));
}

QMdiSubWindow *ChildForm::subWindow() const
{
    return qobject_cast<QMdiSubWindow *>(parentWidget());
}

void ChildForm::moveToTopLeft()
{
    if (QMdiSubWindow *sw = subWindow())
        sw->move(0, 0);
    else if (isWindow())
        move(0, 0);
}

void ChildForm::closeForm()
{
    if (QMdiSubWindow *sw = subWindow())
        sw->close();
    else
        close();
}

void ChildForm::setCaption(const QString &caption)
{
    setWindowTitle(caption);
    if (QMdiSubWindow *sw = subWindow())
        sw->setWindowTitle(caption);
}

void ChildForm::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // Enter presses the focused button, else the default button
        auto *focused = qobject_cast<QPushButton *>(focusWidget());
        // A focused button wins even when it is disabled: Enter then presses nothing, not the
        // default button, and the key goes on to QWidget. m_default reads as null once its button
        // is destroyed.
        QPushButton *target = (focused && isAncestorOf(focused)) ? focused : m_default.data();
        if (target && target->isVisible() && target->isEnabled()) {
            target->click();
            return;
        }
    } else if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_cancel && m_cancel->isVisible() && m_cancel->isEnabled()) {
            m_cancel->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}
