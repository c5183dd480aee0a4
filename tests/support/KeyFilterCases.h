#pragma once
#include "widgets/Beep.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QtTest>

// The quantity and price boxes' key rule, one table for every window's boxes:
// digits and Backspace pass; letters, signs, blanks and full-width digits are
// refused with one beep each; a paste goes in only if it is all digits.
// The box must be enabled and visible; its text is left empty.
inline void checkDigitBox(QLineEdit *box)
{
    QVERIFY(box);
    QVERIFY(box->isEnabled());
    struct Key { Qt::Key key; QString text; bool passes; };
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
        box->clear();
        const int beeps = beepCount();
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
    box->clear();
}
