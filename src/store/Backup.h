#pragma once
#include "store/Outcome.h"

#include <QDate>
#include <QString>

// Daily copies of the database in data/backup/, made while it is open and in
// use (VACUUM INTO gives a consistent copy, never a half-written one).
namespace Backup {

constexpr int Kept = 14;

QString folder();  // <program folder>/data/backup
QString fileFor(const QDate &day);

// Makes today's copy if there is none yet and keeps the newest `Kept` copies.
// A failure is handed back but must never stop the program.
Outcome runDaily(const QDate &today = QDate::currentDate());

} // namespace Backup
