#include "store/offline/CopyReads.h"
#include "store/Mod.h"
#include "store/Server.h"

#include <QSqlQuery>

namespace Offline::CopyReads {

namespace {

using CopyFile::Table;

// The rows that `select` reads on the server (vandrel_row, then the table's columns) into
// the copy, each under its vandrel_row as rowid so the copy keeps the server's order;
// `clear` first removes the rows they replace.
Outcome storeRows(QSqlDatabase &db, const Table &t, const QString &select, const QVariantList &params,
                  const QString &clear, const QVariantList &clearParams)
{
    const QString columns = QString::fromLatin1(t.columns);
    QSqlQuery server(Mod::conn());
    server.setForwardOnly(true);
    Outcome o = Mod::prepareAndExec(server, select, params);
    if (!o)
        return o;
    QSqlQuery local(db);
    if (!clear.isEmpty() && !(o = CopyFile::exec(local, clear, clearParams)))
        return o;
    const int n = int(columns.count(QLatin1Char(','))) + 1;
    const QString insert = QStringLiteral("insert or replace into %1 (rowid, %2) values (?%3)")
                               .arg(QString::fromLatin1(t.name), columns, QStringLiteral(", ?").repeated(n));
    if (!local.prepare(insert))
        return CopyFile::failure(local);
    while (server.next()) {
        for (int c = 0; c <= n; ++c)
            local.addBindValue(server.value(c));
        if (!local.exec())
            return CopyFile::failure(local);
    }
    if (server.lastError().isValid())
        return Outcome::failure(Mod::describeError(server.lastError()));
    return Outcome::success();
}

QString selectRows(const Table &t)
{
    return QStringLiteral("select %1, %2 from %3").arg(Server::RowColumn, QString::fromLatin1(t.columns), QString::fromLatin1(t.name));
}

// Replaces the copy's rows of `t` (those of one name, or all) with the server's.
Outcome copyRows(QSqlDatabase &db, const Table &t, const QString &name)
{
    const QString table = QString::fromLatin1(t.name);
    const QString order = QStringLiteral(" order by ") + Server::RowColumn;
    if (name.isNull())
        return storeRows(db, t, selectRows(t) + order, {}, QStringLiteral("delete from %1").arg(table), {});
    const QString where = QStringLiteral(" where %1 = ?").arg(QString::fromLatin1(t.key));
    return storeRows(db, t, selectRows(t) + where + order, {name}, QStringLiteral("delete from %1").arg(table) + where, {name});
}

// The server's horizon: every transaction before it has ended, so a row changed since
// carries an xmin at or after it (the 64-bit figure, with its epoch).
Outcome serverMark(qint64 *mark)
{
    QSqlQuery q(Mod::conn());
    q.setForwardOnly(true);
    const Outcome o = Mod::prepareAndExec(q, QStringLiteral("select txid_snapshot_xmin(txid_current_snapshot())"), {});
    if (!o)
        return o;
    if (!q.next())
        return Outcome::failure(Mod::describeError(q.lastError()));
    *mark = q.value(0).toLongLong();
    return Outcome::success();
}

// The rows of `t` changed on the server since `since`; the whole table when rows were
// added or removed (a removed row leaves no xmin behind).
Outcome followRows(QSqlDatabase &db, const Table &t, qint64 since)
{
    const QString table = QString::fromLatin1(t.name);
    QSqlQuery server(Mod::conn());
    server.setForwardOnly(true);
    Outcome o = Mod::prepareAndExec(
        server, QStringLiteral("select count(*), coalesce(sum(%1), 0)::bigint from %2").arg(Server::RowColumn, table), {});
    if (!o)
        return o;
    if (!server.next())
        return Outcome::failure(Mod::describeError(server.lastError()));
    const qint64 count = server.value(0).toLongLong();
    const qint64 sum = server.value(1).toLongLong();
    server.finish();
    QSqlQuery local(db);
    if (!(o = CopyFile::exec(local, QStringLiteral("select count(*), coalesce(sum(rowid), 0) from %1").arg(table))))
        return o;
    if (!local.next() || local.value(0).toLongLong() != count || local.value(1).toLongLong() != sum)
        return copyRows(db, t, QString());
    local.finish();
    // xmin is the transaction's 32 bits: compared around the circle, as the server does
    return storeRows(db, t,
                     selectRows(t)
                         + QStringLiteral(" where (xmin::text::bigint - ? + 4294967296) % 4294967296 < 2147483648 order by ")
                         + Server::RowColumn,
                     {since % 4294967296LL}, QString(), {});
}

Outcome readWhole(const QString &place, CopyFile::Sync sync)
{
    qint64 mark = 0;
    const Outcome marked = serverMark(&mark);
    if (!marked)
        return marked;
    return CopyFile::transaction(sync, [&](QSqlDatabase &db) {
        Outcome o;
        for (const Table *t = CopyFile::tablesBegin(); o && t != CopyFile::tablesEnd(); ++t)
            o = copyRows(db, *t, QString());
        if (o)
            o = CopyFile::markFilled(db, place);
        if (o)
            o = CopyFile::stamp(db, mark);
        return o;
    });
}

} // namespace

Outcome refresh(Reading reading, const QString &place, CopyFile::Sync sync)
{
    // all of it when what changed is not known (a new copy, a server that went back in time)
    const qint64 since = reading == Reading::Whole || !CopyFile::filled(place) ? -1 : CopyFile::mark();
    if (since < 0)
        return readWhole(place, sync);
    qint64 now = 0;
    const Outcome marked = serverMark(&now);
    if (!marked)
        return marked;
    if (now < since)
        return readWhole(place, sync);
    return CopyFile::transaction(sync, [&](QSqlDatabase &db) {
        Outcome o;
        for (const Table *t = CopyFile::tablesBegin(); o && t != CopyFile::tablesEnd(); ++t)
            o = followRows(db, *t, since);
        return o ? CopyFile::stamp(db, now) : o;
    });
}

Outcome readBack(const QString &table, const QString &nameColumn, const QString &name, CopyFile::Sync sync)
{
    const Table *t = CopyFile::tableNamed(table);
    if (!t)
        return Outcome::success();
    return CopyFile::transaction(sync, [&](QSqlDatabase &db) {
        return copyRows(db, *t, nameColumn == QLatin1String(t->key) ? name : QString());
    });
}

} // namespace Offline::CopyReads
