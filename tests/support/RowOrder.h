#pragma once
#include "store/Outcome.h"

#include <QString>

// The tests' own SQL on a server: a query over one table rewritten to read its rows
// in vandrel_row order, as the program reads them, so that a test's reads compare
// with the program's on both engines.
namespace Server {

// The server form of a query over one table, "select * from T<rest>" or
// "select a, b from T<rest>" with <rest> empty or a where, order by and/or limit:
// the same rows, in vandrel_row order; "*" stands for the table's own columns.
struct Rewrite {
    QString sql;              // the text to run (the query itself when not rewritten)
    bool rewritten = false;
};
Outcome inRowOrder(const QString &sql, Rewrite *out);

} // namespace Server
