/*
 * Asks the engine for the one-column form of a statement and returns its SQL text.
 */
#include "support/QueryShape.h"
#include "store/Mod.h"

namespace QueryShape {

QString singleColumn(const QString &sql, int column)
{
    Select s;
    if (column < 0 || !Mod::engine().select(Query::of(sql), false, column, &s) || !s.onlyColumn)
        return QString();
    return s.sql;
}

} // namespace QueryShape
