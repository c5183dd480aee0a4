#include "store/offline/CopyReads.h"
#include "store/Connection.h"
#include "store/Schema.h"
#include "store/server/Server.h"

#include <QSqlQuery>

namespace Offline::CopyReads {

namespace {

using Schema::Table;

// The rows that `select` reads on the server (vandrel_row, then the table's columns) into
// the copy, each under its vandrel_row as rowid so the copy keeps the server's order;
// `clear` first removes the rows they replace.
Outcome storeRows(Connection &conn, QSqlDatabase &db, const Table &t, const QString &select, const QVariantList &params,
                  const QString &clear, const QVariantList &clearParams)
{
    const QString columns = t.columnNames().join(QStringLiteral(", "));
    QSqlQuery server(conn.database());
    server.setForwardOnly(true);
    Outcome o = conn.read(server, select, params, Access::Change);
    if (!o)
        return o;
    QSqlQuery local(db);
    if (!clear.isEmpty() && !(o = CopyFile::exec(local, clear, clearParams)))
        return o;
    const int n = int(columns.count(QLatin1Char(','))) + 1;
    const QString insert = QStringLiteral("insert or replace into %1 (rowid, %2) values (?%3)")
                               .arg(t.name, columns, QStringLiteral(", ?").repeated(n));
    if (!local.prepare(insert))
        return CopyFile::failure(local);
    while (server.next()) {
        for (int c = 0; c <= n; ++c)
            local.addBindValue(server.value(c));
        if (!local.exec())
            return CopyFile::failure(local);
    }
    if (server.lastError().isValid())
        return Outcome::failure(conn.describeError(server.lastError()));
    return Outcome::success();
}

QString selectRows(const Table &t)
{
    return QStringLiteral("select %1, %2 from %3").arg(Server::RowColumn, t.columnNames().join(QStringLiteral(", ")), t.name);
}

// Replaces the copy's rows of `t` (those of one name, or all) with the server's.
Outcome copyRows(Connection &conn, QSqlDatabase &db, const Table &t, const QString &name)
{
    const QString &table = t.name;
    const QString order = QStringLiteral(" order by ") + Server::RowColumn;
    if (name.isNull())
        return storeRows(conn, db, t, selectRows(t) + order, {}, QStringLiteral("delete from %1").arg(table), {});
    const QString where = QStringLiteral(" where %1 = ?").arg(t.key);
    return storeRows(conn, db, t, selectRows(t) + where + order, {name}, QStringLiteral("delete from %1").arg(table) + where, {name});
}

// The server's horizon: every transaction before it has ended, so a row changed since
// carries an xmin at or after it (the 64-bit figure, with its epoch).
Outcome serverMark(Connection &conn, qint64 *mark)
{
    QSqlQuery q(conn.database());
    q.setForwardOnly(true);
    const Outcome o = conn.read(q, QStringLiteral("select txid_snapshot_xmin(txid_current_snapshot())"), {}, Access::Change);
    if (!o)
        return o;
    if (!q.next())
        return Outcome::failure(conn.describeError(q.lastError()));
    *mark = q.value(0).toLongLong();
    return Outcome::success();
}

// The rows of `t` changed on the server since `since`; the whole table when rows were
// added or removed (a removed row leaves no xmin behind).
Outcome followRows(Connection &conn, QSqlDatabase &db, const Table &t, qint64 since)
{
    const QString &table = t.name;
    QSqlQuery server(conn.database());
    server.setForwardOnly(true);
    Outcome o = conn.read(
        server, QStringLiteral("select count(*), coalesce(sum(%1), 0)::bigint from %2").arg(Server::RowColumn, table), {},
        Access::Change);
    if (!o)
        return o;
    if (!server.next())
        return Outcome::failure(conn.describeError(server.lastError()));
    const qint64 count = server.value(0).toLongLong();
    const qint64 sum = server.value(1).toLongLong();
    server.finish();
    QSqlQuery local(db);
    if (!(o = CopyFile::exec(local, QStringLiteral("select count(*), coalesce(sum(rowid), 0) from %1").arg(table))))
        return o;
    if (!local.next() || local.value(0).toLongLong() != count || local.value(1).toLongLong() != sum)
        return copyRows(conn, db, t, QString());
    local.finish();
    // xmin is the transaction's 32 bits: compared around the circle, as the server does
    return storeRows(conn, db, t,
                     selectRows(t)
                         + QStringLiteral(" where (xmin::text::bigint - ? + 4294967296) % 4294967296 < 2147483648 order by ")
                         + Server::RowColumn,
                     {since % 4294967296LL}, QString(), {});
}

Outcome readWhole(Connection &conn, const QString &place, CopyFile::Sync sync)
{
    qint64 mark = 0;
    const Outcome marked = serverMark(conn, &mark);
    if (!marked)
        return marked;
    return CopyFile::transaction(sync, [&](QSqlDatabase &db) {
        Outcome o;
        for (const Table &t : Schema::all())
            if (o)
                o = copyRows(conn, db, t, QString());
        if (o)
            o = CopyFile::markFilled(db, place);
        if (o)
            o = CopyFile::stamp(db, mark);
        return o;
    });
}

} // namespace

Outcome refresh(Connection &conn, Reading reading, const QString &place, CopyFile::Sync sync)
{
    // all of it when what changed is not known (a new copy, a server that went back in time)
    const qint64 since = reading == Reading::Whole || !CopyFile::filled(place) ? -1 : CopyFile::mark();
    if (since < 0)
        return readWhole(conn, place, sync);
    qint64 now = 0;
    const Outcome marked = serverMark(conn, &now);
    if (!marked)
        return marked;
    if (now < since)
        return readWhole(conn, place, sync);
    return CopyFile::transaction(sync, [&](QSqlDatabase &db) {
        Outcome o;
        for (const Table &t : Schema::all())
            if (o)
                o = followRows(conn, db, t, since);
        return o ? CopyFile::stamp(db, now) : o;
    });
}

Outcome readBack(Connection &conn, const QString &table, const QString &nameColumn, const QString &name, CopyFile::Sync sync)
{
    const Table *t = Schema::find(table);
    if (!t)
        return Outcome::success();
    return CopyFile::transaction(sync, [&](QSqlDatabase &db) {
        return copyRows(conn, db, *t, nameColumn == t->key ? name : QString());
    });
}

} // namespace Offline::CopyReads
