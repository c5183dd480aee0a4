/*
 * Tells the time through one replaceable function, so that now and today follow the same clock.
 */
#include "store/Clock.h"

namespace Clock {

namespace {
std::function<QDateTime()> g_clock;
}

QDateTime now()
{
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

QDate today()
{
    return now().date();
}

void set(std::function<QDateTime()> clock)
{
    g_clock = std::move(clock);
}

} // namespace Clock
