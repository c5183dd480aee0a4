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

Outcome readPiece(Connection &conn, Piece *p, const QString &place, CopyFile::Sync sync, bool *whole)
{
    *whole = false;
    Outcome o;
    if (p->mark < 0 && !(o = serverMark(conn, &p->mark)))
        return o;
    const QList<Table> &tables = Schema::all();
    if (p->table >= tables.size()) {
        o = CopyFile::transaction(sync, [&](QSqlDatabase &db) {
            // another counter of this folder that made it meanwhile: the older horizon holds
            const qint64 theirs = CopyFile::filled(place) ? CopyFile::mark() : -1;
            Outcome marked = CopyFile::markFilled(db, place);
            return marked ? CopyFile::stamp(db, theirs >= 0 ? std::min(theirs, p->mark) : p->mark) : marked;
        });
        *whole = o.ok;
        return o;
    }
    const Table &t = tables[p->table];
    if (p->end < 0) {
        QSqlQuery q(conn.database());
        q.setForwardOnly(true);
        if (!(o = conn.read(q, QStringLiteral("select coalesce(max(%1), 0) from %2").arg(Server::RowColumn, t.name), {}, Access::Change)))
            return o;
        if (!q.next())
            return Outcome::failure(conn.describeError(q.lastError()));
        p->end = q.value(0).toLongLong();
    }
    // the last piece of a table takes every row after it, also those added since
    const bool last = p->after + PieceRows >= p->end;
    const QString range = last ? QStringLiteral(" where %1 > ?").arg(Server::RowColumn)
                               : QStringLiteral(" where %1 > ? and %1 <= ?").arg(Server::RowColumn);
    const QVariantList bounds = last ? QVariantList{p->after} : QVariantList{p->after, p->after + PieceRows};
    o = CopyFile::transaction(sync, [&](QSqlDatabase &db) {
        return storeRows(conn, db, t, selectRows(t) + range + QStringLiteral(" order by ") + Server::RowColumn, bounds,
                         QStringLiteral("delete from %1").arg(t.name) + QString(range).replace(Server::RowColumn, QStringLiteral("rowid")),
                         bounds);
    });
    if (!o)
        return o;
    if (last)
        *p = Piece{p->table + 1, 0, -1, p->mark};
    else
        p->after += PieceRows;
    return o;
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
