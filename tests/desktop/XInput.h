#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QMessageBox;
class QWidget;

// Real X input through xdotool: the events come from the X server, with the
// texts and the focus handling of a desktop. Each call returns once the
// application has received and handled the events it sent (its key presses
// or its button release arrived), or false after a few seconds.
namespace XInput {

// Key chords as xdotool names them: "Delete", "shift+Insert", "ctrl+v".
bool key(const QString &chord);
// Types plain ASCII text, one key per character.
bool type(const QString &text);
// Clicks `button` (1 left, 2 middle, 3 right) at `at` in the widget (its centre by default).
bool click(QWidget *w, int button = 1, QPoint at = QPoint(-1, -1));
// Presses the left button at `fromAt` in one widget, moves in steps and
// releases it at `toAt` in another; returns once xdotool is done (the drop
// itself may still be on its way).
bool drag(QWidget *from, QPoint fromAt, QWidget *to, QPoint toAt);

// The whole of an xdotool call, for what the others do not cover.
bool xdotool(const QStringList &args);

// Waits, handling events, until `done` holds or `ms` passed.
bool waitUntil(const std::function<bool()> &done, int ms = 5000);

} // namespace XInput

// Answers the real message boxes that the code under test opens with real
// keys: waits until the next one is the active window and presses the chord
// given for it ("Return", "Escape"), as the operator would.
class RealKeyAnswerer : public QObject
{
    Q_OBJECT
public:
    struct Seen {
        QString text;
        QString title;
    };
    explicit RealKeyAnswerer(QStringList chords);
    int count() const { return int(m_seen.size()); }
    const QList<Seen> &seen() const { return m_seen; }

private:
    void poll();

    QStringList m_chords;
    QList<Seen> m_seen;
    QPointer<QObject> m_answered;
    QTimer m_timer;
};
