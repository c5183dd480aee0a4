#pragma once
#include <QString>
#include <functional>

// What the operator must know of offline work, kept until the shell takes it
// (Offline::takeNotices), and the timers that bring the counter back and keep its copy
// and journal in step: each runs the one job it is given.
namespace Offline::Notices {

// Kept for the operator, and Monitor::noticed emitted.
void notify(const QString &text);
void clear();

enum class Timer {
    Retry,   // offline, or online with changes left: the server tried again (30 s)
    Follow,  // online: the rows other counters changed read into the copy (30 s)
    Check,   // online: the journal checked against the server (5 minutes)
    CatchUp, // online after the start: the copy checked, brought up to date or made, a step a turn (0 ms)
};
// What a timer does when it fires; given once, by the piece that owns the job.
void onTimeout(Timer timer, std::function<void()> job);
void start(Timer timer);
void stop(Timer timer);
void setInterval(Timer timer, int ms);

} // namespace Offline::Notices
