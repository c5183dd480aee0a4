#pragma once
#include <QString>

// Reading one column of a query's rows: the statement the engine runs for it.
namespace QueryShape {

// The statement that reads only column `column` of the query that the store
// describes for `sql`, in the same row order; empty when the engine reads every
// column for it (a text it has no description for, an order of its own, or a
// plan that would give the rows in another order).
QString singleColumn(const QString &sql, int column);

} // namespace QueryShape
