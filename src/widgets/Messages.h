#pragma once
#include "store/Outcome.h"

#include <QString>

class QWidget;

// "你确实要退出吗？" with Yes and No; true on Yes.
bool askExitQuestion(QWidget *parent);

// A database or file error: the message, title "Vandrel"; the action is abandoned.
void showDatabaseError(QWidget *parent, const QString &message);

// What an operation handed back, when it failed: a refusal as a notice, any
// other failure as a database error.
void showOutcome(QWidget *parent, const Outcome &outcome);

// A plain notice with an OK button and the program's title.
void showNotice(QWidget *parent, const QString &message);
