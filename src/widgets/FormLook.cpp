/*
 * Lays out and colours form controls: designed twips pass through tw() on their way to Qt's pixel
 * geometry, and a palette is copied, changed and set back, so that a control keeps the colours not
 * named here.
 */
#include "widgets/FormLook.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QWidget>

void placeTw(QWidget *w, int left, int top, int width, int height)
{
    // Width is rounded apart from left: 7 twips give 0 pixels, 8 give 1.
    w->setGeometry(tw(left), tw(top), tw(width), tw(height));
}

void moveTw(QWidget *w, int left, int top)
{
    w->move(tw(left), tw(top));
}

QLabel *captionLabel(const QString &name, const QString &text, int left, int top, QWidget *form)
{
    auto *label = new QLabel(text, form);
    label->setObjectName(name);
    moveTw(label, left, top);
    label->adjustSize();
    return label;
}

QFont songti(double pointSize)
{
    QFont f;
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                   QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")});
    f.setPointSizeF(pointSize);
    return f;
}

void setBackground(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    // Three roles, since boxes and lists paint with Base, buttons with Button and labels with
    // Window.
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Button, c);
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
}

void setTextColor(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

void showText(QLineEdit *box, const QString &text)
{
    box->setText(text);
    box->setCursorPosition(0);
}
