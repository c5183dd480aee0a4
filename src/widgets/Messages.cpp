/*
 * Shows modal message boxes; each call returns once its box is answered, and showOutcome picks the
 * kind of box from outcome.refused alone.
 */
#include "widgets/Messages.h"

#include <QMessageBox>

bool askExitQuestion(QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("你确实要退出吗？"),
                    QMessageBox::Yes | QMessageBox::No, parent);
    // Enter answers Yes; Escape or closing the box counts as No, the one button with that role.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void showDatabaseError(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Vandrel"), message, QMessageBox::Ok, parent);
    box.exec();
}

void showOutcome(QWidget *parent, const Outcome &outcome)
{
    if (outcome.refused)
        showNotice(parent, outcome.message);
    else
        showDatabaseError(parent, outcome.message);
}

void showNotice(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Vandrel"), message, QMessageBox::Ok, parent);
    box.exec();
}
