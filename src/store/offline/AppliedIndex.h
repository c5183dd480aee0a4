#pragma once
#include "store/Outcome.h"

#include <QString>
#include <optional>

class Connection;

// The server's vandrel_applied as the journal's check asks it: 20,000 identifiers at once
// against every identifier of every counter. Its primary key answers each in a few
// microseconds through the text's collation; a hash index in the "C" collation answers in
// half the time, and only a question in that collation can use it (so the planner never
// takes the primary key instead once the table's pages are all visible). A table made before
// the index is given it once by the first counter that owns it; until then, or where no
// counter may, the check asks the old way.
namespace AppliedIndex {

// What makes it; data/pg_schema.sql holds the very same statement.
QString statement();

// What the server says of the table: whether it has the index, whether this role owns it,
// whether it is small enough to be given it (formSql's row, which the caller may ask
// together with something else; nothing when the table is missing).
struct Form {
    bool indexed = false;
    bool owned = false;
    bool small = false;
};
QString formSql();
// Whether this connection has been asked already.
bool known();

// Whether the check may ask through the index (*indexed), asked once per connection (the
// form given, or asked now when not): a
// table without it is given it first (the lacking question works either way, and only a
// lost connection is an outcome the caller needs to know of). The index is made, when this
// role owns the table and it is small enough to take a second or so, in a transaction of
// its own that holds every other counter's attempt (and its stock changes) for as long as
// it lasts: at most a second's wait for the table and three seconds' work, then it gives
// up and the next connection tries again.
Outcome ready(Connection &conn, const std::optional<Form> &given, bool *indexed);

// The identifiers given as its $1 that vandrel_applied lacks, in one statement: a text of
// them split by commas (none of them holding one), or a JSON array.
enum class Listed { ByCommas, AsJson };
QString lackingSql(bool indexed, Listed listed);

} // namespace AppliedIndex
