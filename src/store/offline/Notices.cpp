/*
 * Keeps messages for the operator until they are taken, and runs the four timers of offline work.
 * notify adds a message and then has the monitor emit noticed, so a listener that answers with
 * takeNotices finds it there. A timer gets its job from onTimeout and runs it at each tick between
 * start and stop.
 */
#include "store/offline/Notices.h"
#include "store/Offline.h"

#include <QStringList>
#include <QTimer>

namespace Offline {

namespace {

QStringList g_notices;

struct Ticking {
    QTimer *timer = nullptr;
    int interval = 30000;
    std::function<void()> job;
};

Ticking &ticking(Notices::Timer which)
{
    // Indexed by Timer's values, so the order must match the enum: 30000 ms for Retry and Follow,
    // 300000 for Check, 0 for CatchUp.
    static Ticking timers[4] = {{}, {}, {nullptr, 5 * 60 * 1000, {}}, {nullptr, 0, {}}};
    Ticking &t = timers[int(which)];
    if (!t.timer) {
        t.timer = new QTimer(monitor());
        QObject::connect(t.timer, &QTimer::timeout, [&t] {
            if (t.job)
                t.job();
        });
    }
    return t;
}

} // namespace

Monitor *monitor()
{
    static Monitor *m = new Monitor;
    return m;
}

QStringList takeNotices()
{
    QStringList out;
    out.swap(g_notices);
    return out;
}

void setRetryInterval(int ms)
{
    Notices::setInterval(Notices::Timer::Retry, ms);
}

void setFollowInterval(int ms)
{
    Notices::setInterval(Notices::Timer::Follow, ms);
}

void setCheckInterval(int ms)
{
    Notices::setInterval(Notices::Timer::Check, ms);
}

namespace Notices {

void notify(const QString &text)
{
    g_notices << text;
    emit monitor()->noticed();
}

void clear()
{
    g_notices.clear();
}

void onTimeout(Timer timer, std::function<void()> job)
{
    ticking(timer).job = std::move(job);
}

void start(Timer timer)
{
    Ticking &t = ticking(timer);
    t.timer->start(t.interval);
}

void stop(Timer timer)
{
    ticking(timer).timer->stop();
}

void setInterval(Timer timer, int ms)
{
    Ticking &t = ticking(timer);
    t.interval = ms;
    // A timer at rest is not started here; it takes the new interval at its next start.
    if (t.timer->isActive())
        t.timer->start(ms);
}

} // namespace Notices

} // namespace Offline
