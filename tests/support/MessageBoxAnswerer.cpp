/*
 * Polls on a timer for an active modal QMessageBox, records its texts, icon and buttons, then
 * presses the button chosen for it. The timer also fires inside the box's own event loop, so a box
 * that blocks its caller still gets its answer.
 */
#include "support/MessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

MessageBoxAnswerer::MessageBoxAnswerer(QList<QMessageBox::StandardButton> answers)
    : m_answers(std::move(answers))
{
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswerer::poll);
    m_timer.start(5);
}

void MessageBoxAnswerer::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    // m_current is a QPointer and turns null when its box is destroyed, so a later box at the same
    // address still counts as new.
    if (!box || box == m_current || !box->isVisible())
        return;
    m_current = box;
    Seen s;
    s.text = box->text();
    s.title = box->windowTitle();
    s.icon = box->icon();
    s.buttons = box->standardButtons();
    for (QAbstractButton *b : box->buttons())
        s.buttonTexts.insert(box->standardButton(b), b->text());
    // The index of this box in the answers: with {Yes, No}, the third box has k = 2 and gets No.
    const int k = int(m_seen.size());
    m_seen << s;
    const QMessageBox::StandardButton answer =
        m_answers.isEmpty() ? QMessageBox::Ok : m_answers.value(k, m_answers.last());
    QAbstractButton *b = box->button(answer);
    if (!b)
        b = box->escapeButton();
    if (!b)
        b = box->defaultButton();
    if (b)
        b->click();
    else
        box->reject();
}

bool isExitQuestion(const MessageBoxAnswerer::Seen &s)
{
    return s.text == QStringLiteral("你确实要退出吗？") && s.title == QStringLiteral("提示")
        && s.icon == QMessageBox::Question
        && s.buttons == (QMessageBox::Yes | QMessageBox::No);
}
