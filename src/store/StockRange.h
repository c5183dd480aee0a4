#pragma once
#include "store/Outcome.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <limits>

// Stock figures are 64-bit whole numbers. A change that would carry a figure
// past that range is refused before anything is written: SQLite would store
// an inexact real number instead, a server would refuse the statement.
namespace StockRange {

inline constexpr qint64 Max = std::numeric_limits<qint64>::max();
inline constexpr qint64 Min = std::numeric_limits<qint64>::min();

// Would adding `change` to `column` (NULL counting as 0) of a row of `table`
// whose `keyColumn` equals `key` leave that row's figure outside 64 bits?
// *fits says; the outcome is the database's.
Outcome fits(const QString &table, const QString &keyColumn, const QString &column,
             const QString &key, qint64 change, bool *fits);

// The same for several rows at once, in one statement: *outside gets the first of
// `keys` (in their order) whose row the change at the same place would carry out
// of range, or stays empty when every one fits. Each key appears once.
Outcome firstOutside(const QString &table, const QString &keyColumn, const QString &column,
                     const QStringList &keys, const QList<qint64> &changes, QString *outside);

// What the window says then: `what` is the box's name ("数量"), `typed` its
// text and `quantity` its number, `name` the model or title; `taken` for a
// sale, which takes the quantity away.
QString refusal(const QString &what, const QString &typed, const QString &name, bool taken, qint64 quantity);

} // namespace StockRange
