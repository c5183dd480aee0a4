#include "store/offline/AppliedIndex.h"
#include "store/Connection.h"
#include "store/server/Server.h"

#include <QSqlQuery>

namespace AppliedIndex {

namespace {

// The index under any name (a table made again "like" the old one names it anew), valid
// (not one a failed build left behind); whether this role owns the table; and whether the
// table is small enough to be indexed within about a second (100 MB, some 1.3 million
// identifiers), while every stock change waits: a larger one is left to the shop (docs).
const QString FormSql = QStringLiteral(
    "select exists (select from pg_index i, pg_class c, pg_am m, pg_attribute a "
    "where i.indrelid = t.oid and c.oid = i.indexrelid and m.oid = c.relam and m.amname = 'hash' "
    "and a.attrelid = t.oid and a.attnum = i.indkey[0] and a.attname = 'id' and i.indnatts = 1 and i.indisvalid "
    "and i.indcollation[0] = 'pg_catalog.\"C\"'::regcollation and i.indexprs is null and i.indpred is null), "
    "pg_has_role(t.relowner, 'USAGE'), pg_relation_size(t.oid) < 100 * 1024 * 1024 "
    "from pg_class t where t.oid = to_regclass('vandrel_applied')");

struct Known {
    int connection = -1;  // Server::connectionsMade() when it was asked
    bool indexed = false;
};
Known g_known;

Outcome make(Connection &conn)
{
    Outcome o = conn.begin();
    if (!o)
        return o;
    // The lock conflicts with itself: two counters starting at once make it one after the
    // other, and the second finds it made (two plain index builds would both run, and one
    // fail on the name). It also holds stock changes, so both waits are kept short.
    for (const QString &sql : {QStringLiteral("set local lock_timeout = 1000"), QStringLiteral("set local statement_timeout = 3000"),
                               QStringLiteral("lock table vandrel_applied in share row exclusive mode"), statement()}) {
        o = conn.write(sql);
        if (!o)
            break;
    }
    if (o)
        o = conn.commit();
    if (!o && !o.connectionLost)
        conn.rollback();
    return o;
}

} // namespace

QString statement()
{
    return QStringLiteral("create index if not exists vandrel_applied_id_c on vandrel_applied using hash (id collate \"C\")");
}

QString formSql()
{
    return FormSql;
}

bool known()
{
    return g_known.connection == Server::connectionsMade();
}

Outcome ready(Connection &conn, const std::optional<Form> &given, bool *indexed)
{
    if (known()) {
        *indexed = g_known.indexed;
        return Outcome::success();
    }
    Form form;
    if (given) {
        form = *given;
    } else {
        QSqlQuery q(conn.database());
        q.setForwardOnly(true);
        const Outcome o = conn.read(q, FormSql, {}, Access::Change);
        if (o.connectionLost)
            return o;
        if (o && q.next())
            form = {q.value(0).toBool(), q.value(1).toBool(), q.value(2).toBool()};
    }
    *indexed = form.indexed;
    if (!*indexed && form.owned && form.small) {
        const Outcome o = make(conn);
        if (o.connectionLost)
            return o;
        *indexed = o.ok;
    }
    g_known = {Server::connectionsMade(), *indexed};
    return Outcome::success();
}

QString lackingSql(bool indexed, Listed listed)
{
    // a list split by commas is taken apart in half the time JSON is
    const QString ids = listed == Listed::ByCommas ? QStringLiteral("unnest(string_to_array($1, ','))")
                                                   : QStringLiteral("jsonb_array_elements_text($1::jsonb)");
    return QStringLiteral("select j.id from %1 as j(id) where not exists (select 1 from vandrel_applied a where a.id = j.id%2)")
        .arg(ids, indexed ? QStringLiteral(" collate \"C\"") : QString());
}

} // namespace AppliedIndex
