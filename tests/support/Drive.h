#pragma once
#include "support/Named.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

// Picks the entry the way a click does: the index changes, then activated().
inline void pick(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Types the text as key events that carry it, Chinese too (QTest::keyClicks sends Latin-1 only).
inline void type(QLineEdit *box, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
        QApplication::sendEvent(box, &release);
    }
}

// Replaces the box's text the way an operator does: select all, then type.
inline void retype(QLineEdit *box, const QString &text)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Backspace);
    else
        QTest::keyClicks(box, text);
}
