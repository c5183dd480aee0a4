#include "store/offline/Journal.h"
#include "store/Clock.h"
#include "store/Connection.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace Journal {

namespace {

// The copy's own words, as the offline copy names its faults.
Outcome failure(const QSqlDatabase &copy, const QSqlQuery &q)
{
    return Outcome::failure(QStringLiteral("本机的离线副本出错：%1\n（%2）")
                                .arg(QDir::toNativeSeparators(copy.databaseName()), q.lastError().text()));
}

Outcome localExec(const QSqlDatabase &copy, QSqlQuery &q, const QString &sql, const QVariantList &params = {})
{
    if (q.prepare(sql)) {
        for (const QVariant &p : params)
            q.addBindValue(p);
        if (q.exec())
            return Outcome::success();
    }
    return failure(copy, q);
}

qint64 nowMs()
{
    return Clock::now().toMSecsSinceEpoch();
}

} // namespace

QStringList tables()
{
    return {QStringLiteral("create table if not exists vandrel_journal (seq integer primary key autoincrement, "
                           "id text not null unique, operation text not null, vals text not null, "
                           "at integer not null, place text not null)"),
            QStringLiteral("create index if not exists vandrel_journal_at on vandrel_journal (at)")};
}

Outcome keep(QSqlDatabase &copy, const StockAction &a, const QString &place)
{
    QSqlQuery q(copy);
    return localExec(copy, q,
                     QStringLiteral("insert or ignore into vandrel_journal (id, operation, vals, at, place) "
                                    "values (?, ?, ?, ?, ?)"),
                     {a.id, a.operation(), a.values(), nowMs(), place});
}

Outcome keepQueued(QSqlDatabase &copy, const QVariantList &seqs, const QString &place)
{
    QSqlQuery q(copy);
    if (!q.prepare(QStringLiteral("insert or ignore into vandrel_journal (id, operation, vals, at, place) "
                                  "select id, operation, vals, ?, ? from vandrel_queue where seq = ?")))
        return failure(copy, q);
    const qint64 at = nowMs();
    for (const QVariant &seq : seqs) {
        q.addBindValue(at);
        q.addBindValue(place);
        q.addBindValue(seq);
        if (!q.exec())
            return failure(copy, q);
    }
    return Outcome::success();
}

Outcome resend(Connection &conn, QSqlDatabase &copy, const QString &place, int keepDays, Resent *out)
{
    *out = Resent{};
    QSqlQuery local(copy);
    Outcome o = localExec(copy, local, QStringLiteral("delete from vandrel_journal where at < ?"),
                          {nowMs() - qint64(keepDays) * 24 * 3600 * 1000});
    if (!o)
        return o;
    // the identifiers as one JSON text, made by SQLite itself: 20,000 of them in a few milliseconds
    o = localExec(copy, local,
                  QStringLiteral("select json_group_array(id) from (select id from vandrel_journal where place = ? order by seq)"),
                  {place});
    if (!o)
        return o;
    const QString ids = local.next() ? local.value(0).toString() : QString();
    local.finish();
    if (ids.isEmpty() || ids == QLatin1String("[]"))
        return Outcome::success();

    // one round trip, whatever the journal's length: the identifiers the server lacks
    QJsonArray lacking;
    {
        QSqlQuery server(conn.database());
        server.setForwardOnly(true);
        o = conn.read(server,
                      QStringLiteral("select j.id from jsonb_array_elements_text(?::jsonb) as j(id) "
                                     "where not exists (select 1 from vandrel_applied a where a.id = j.id)"),
                      {ids}, Access::Change);
        if (!o)
            return o;
        while (server.next())
            lacking.append(server.value(0).toString());
    }
    if (lacking.isEmpty())
        return Outcome::success();

    // those again, in the order they were taken
    o = localExec(copy, local,
                  QStringLiteral("select id, operation, vals from vandrel_journal where place = ? "
                                 "and id in (select value from json_each(?)) order by seq"),
                  {place, QString::fromUtf8(QJsonDocument(lacking).toJson(QJsonDocument::Compact))});
    if (!o)
        return o;
    QList<StockAction> again;
    while (local.next()) {
        StockAction a;
        if (StockAction::fromQueue(local.value(0).toString(), local.value(1).toString(), local.value(2).toString(), &a)) {
            again << a;
        } else {
            out->refused << QStringLiteral("%1：这一行读不懂").arg(local.value(0).toString());
            out->refusedIds << local.value(0).toString();
        }
    }
    local.finish();
    for (const StockAction &a : again) {
        StockActions::Result sent;
        o = StockActions::send(conn, a, &sent);
        if (o.connectionLost)
            return o;
        if (o.transient)
            break;  // a passing refusal (a lock, say): the next check sends the rest
        if (!o) {
            out->refused << QStringLiteral("%1（%2）：%3").arg(a.describe(), a.id, o.message);
            out->refusedIds << a.id;
            continue;
        }
        ++out->sent;
        for (const QString &name : sent.unmatched)
            out->unmatched << StockActions::unmatchedLine(a, name);
    }
    return Outcome::success();
}

QString report(const QString &place, const Resent &r, const QStringList &named)
{
    QStringList lines;
    if (r.sent > 0)
        lines << QStringLiteral("%1缺少这个柜台已经送到过的 %2 笔操作（服务器从备份恢复过，或者换成了备用服务器），"
                                "已经重新送过去。")
                     .arg(place)
                     .arg(r.sent);
    lines << r.unmatched;
    QStringList fresh;
    for (int i = 0; i < r.refused.size(); ++i)
        if (!named.contains(r.refusedIds[i]))
            fresh << r.refused[i];
    if (!fresh.isEmpty())
        lines << QStringLiteral("下面 %1 笔服务器缺少的操作重新送去时服务器没有接受，仍留在本机的记录里；"
                                "请按 README 的说明处理：")
                     .arg(fresh.size())
              << fresh;
    return lines.join(QLatin1Char('\n'));
}

} // namespace Journal
