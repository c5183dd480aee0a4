#pragma once
#include <QObject>

class QLineEdit;

// Quantity and price boxes take only "0" to "9" and Backspace; any other
// character is discarded with the system beep. Pasted, dropped and
// input-method text is held to the same rule: it goes in only if it is all digits.
class DigitKeyFilter : public QObject
{
    Q_OBJECT
public:
    static void install(QLineEdit *box);

    // What a key's text does: true if it may reach the box.
    static bool isAllowedKeyText(const QString &text);
    static bool isAllDigits(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit DigitKeyFilter(QObject *parent) : QObject(parent) {}
    bool pasteChecked(QLineEdit *box, const QString &text);
};
