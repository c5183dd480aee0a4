#pragma once
#include <QObject>
#include <QString>

class QLineEdit;

// Quantity and price boxes take only "0" to "9" and Backspace; any other
// character is discarded with the system beep. Keys that type no character
// (Delete, Home, End, the arrows, Ctrl+Insert) are editing keys and work.
// Every other way text reaches the box (pasting by key, menu or middle click,
// dropping, an input method) is held to the same rule by a guard on the box's
// own edits: a change that puts in anything but digits is undone by the box
// before anyone hears of it, with the beep. What the box already holds
// ("-3" or "850.5" from the database) is never judged, only what goes in.
class DigitKeyFilter : public QObject
{
    Q_OBJECT
public:
    static void install(QLineEdit *box);

    // What a key's text does: true if it may reach the box.
    static bool isAllowedKeyText(const QString &text);
    static bool isAllDigits(const QString &text);
    // The text that an edit turning `before` into `after` put in, given the
    // selection [selStart, selEnd) (or the cursor, when both are equal) it replaced.
    static QString insertedText(const QString &before, int selStart, int selEnd, const QString &after);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit DigitKeyFilter(QObject *parent) : QObject(parent) {}
};
