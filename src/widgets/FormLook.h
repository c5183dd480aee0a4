#pragma once
#include <QColor>
#include <QFont>

class QWidget;

// Places and sizes are designed in twips: 15 twips are one logical pixel.
constexpr int tw(int twips) { return (twips * 2 + 15) / 30; }

class QLabel;
class QLineEdit;
class QString;

void placeTw(QWidget *w, int left, int top, int width, int height);
// A label of its text's size at a designed place.
QLabel *captionLabel(const QString &name, const QString &text, int left, int top, QWidget *form);
void moveTw(QWidget *w, int left, int top);

// "宋体" at the given size, falling back to an installed CJK font.
QFont songti(double pointSize);

// Background of boxes, lists and labels, kept when the control is disabled.
void setBackground(QWidget *w, const QColor &c);
void setTextColor(QWidget *w, const QColor &c);

// Puts a text of the program's into a box, showing the text's beginning: setText alone
// leaves the cursor at the end, and a figure wider than its box would show its last digits.
void showText(QLineEdit *box, const QString &text);

namespace Colours {
inline const QColor LightBlue{192, 192, 255};
inline const QColor Pink{255, 192, 192};
inline const QColor Olive{192, 192, 0};
} // namespace Colours
