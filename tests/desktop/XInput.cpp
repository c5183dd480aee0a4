#include "XInput.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace {

// Counts the key presses and button releases that reach the application's
// windows, so that a call knows when the X server's events have been handled.
// A key counts at its press: a key that opens a modal box (Esc, Enter) has its
// release dropped by Qt, since the box blocks the window it would go to.
class EventCounter : public QObject
{
public:
    EventCounter() { qApp->installEventFilter(this); }
    int keys = 0;
    int buttons = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // once per X event: at its window, before it goes on to a widget
        if (!qobject_cast<QWindow *>(watched))
            return false;
        if (event->type() == QEvent::KeyPress) {
            switch (static_cast<QKeyEvent *>(event)->key()) {
            case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta:
                break;
            default:
                ++keys;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            ++buttons;
        }
        return false;
    }
};

EventCounter &counter()
{
    static EventCounter *c = new EventCounter;
    return *c;
}

QPoint globalAt(QWidget *w, QPoint at)
{
    if (at.x() < 0)
        at = w->rect().center();
    return w->mapToGlobal(at);
}

QString number(int v)
{
    return QString::number(v);
}

// xdotool's "mousemove --sync" waits for a move forever where the pointer is already
QStringList moveTo(QPoint g)
{
    if (QCursor::pos() == g)
        return {};
    return {QStringLiteral("mousemove"), QStringLiteral("--sync"), number(g.x()), number(g.y())};
}

} // namespace

namespace XInput {

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}

bool xdotool(const QStringList &args)
{
    counter();
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("xdotool %s failed: %s", qPrintable(args.join(' ')), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool key(const QString &chord)
{
    const int target = counter().keys + 1;
    return xdotool({QStringLiteral("key"), chord}) && waitUntil([&] { return counter().keys >= target; });
}

bool type(const QString &text)
{
    const int target = counter().keys + int(text.size());
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("1"), text})
        && waitUntil([&] { return counter().keys >= target; });
}

bool click(QWidget *w, int button, QPoint at)
{
    const QPoint g = globalAt(w, at);
    const int target = counter().buttons + 1;
    return xdotool(moveTo(g) << QStringLiteral("click") << number(button))
        && waitUntil([&] { return counter().buttons >= target; });
}

bool drag(QWidget *from, QPoint fromAt, QWidget *to, QPoint toAt)
{
    const QPoint a = globalAt(from, fromAt);
    const QPoint b = globalAt(to, toAt);
    // One chain, run while this program handles its events: the drag runs an
    // event loop of its own from the first moves until the release.
    QStringList args = moveTo(a) << QStringLiteral("mousedown") << QStringLiteral("1");
    for (int step = 1; step <= 5; ++step) {
        const QPoint p = a + (b - a) * step / 5;
        args << QStringLiteral("sleep") << QStringLiteral("0.05") << QStringLiteral("mousemove")
             << number(p.x()) << number(p.y());
    }
    args << QStringLiteral("sleep") << QStringLiteral("0.05") << QStringLiteral("mousemove") << number(b.x() + 1)
         << number(b.y()) << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mouseup")
         << QStringLiteral("1");
    counter();
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    const bool finished = waitUntil([&] { return p.state() == QProcess::NotRunning; }, 10000);
    if (!finished || p.exitCode() != 0) {
        qWarning("xdotool drag failed: %s", p.readAllStandardError().constData());
        p.kill();
        p.waitForFinished();
        return false;
    }
    return true;
}

} // namespace XInput

RealKeyAnswerer::RealKeyAnswerer(QStringList chords)
    : m_chords(std::move(chords))
{
    connect(&m_timer, &QTimer::timeout, this, &RealKeyAnswerer::poll);
    m_timer.start(10);
}

void RealKeyAnswerer::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || box == m_answered.data() || !box->isActiveWindow())
        return;
    m_answered = box;
    m_seen << Seen{box->text(), box->windowTitle()};
    const QString chord = m_chords.value(int(m_seen.size()) - 1, m_chords.isEmpty() ? QStringLiteral("Return") : m_chords.last());
    // sent without waiting here: the box's own loop handles it
    QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), chord});
}
