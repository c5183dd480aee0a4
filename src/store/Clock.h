#pragma once
#include <QDate>
#include <QDateTime>
#include <functional>

// The program's notion of now: the system clock, or what a test sets (a clock set back).
namespace Clock {

QDateTime now();
QDate today();
// An empty function gives the system clock back.
void set(std::function<QDateTime()> clock);

} // namespace Clock
