#include "store/offline/Journal.h"
#include "store/offline/AppliedIndex.h"
#include "store/Clock.h"
#include "store/Connection.h"
#include "store/offline/CopyFile.h"
#include "store/server/ServerEngine.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <optional>
#include <utility>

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

// What tells the server from the one of the last check. A server can only lose what it
// committed last (the end of its log: a dump of a moment, a standby behind, a crash of an
// unflushed commit), and every way of losing it changes one of these: a restore from a
// dump makes vandrel_applied anew (another oid, or another file after a truncate); a
// promoted standby, a restored data folder and every restart run another postmaster, or
// another timeline; a crashed server process resets the statistics (its unflushed commits
// gone), and a log cut short puts its position back. (The table looked up when the
// statement runs, not when it is prepared: a table made again under a prepared statement.)
const QString IdentitySql = QStringLiteral(
    "select concat_ws(' ', (select system_identifier from pg_control_system()), "
    "substr(pg_walfile_name(pg_current_wal_lsn()), 1, 8), extract(epoch from pg_postmaster_start_time()), "
    "extract(epoch from pg_stat_get_bgwriter_stat_reset_time()), t.oid, pg_relation_filenode(t.oid)), "
    "(pg_current_wal_lsn() - '0/0')::text from (select to_regclass('vandrel_applied')::oid as oid) t");

struct Seen {
    QString server;
    qint64 lsn = -1;
    qint64 upto = 0;
};

} // namespace

QStringList tables()
{
    return {QStringLiteral("create table if not exists vandrel_journal (seq integer primary key autoincrement, "
                           "id text not null unique, operation text not null, vals text not null, "
                           "at integer not null, place text not null)"),
            QStringLiteral("create index if not exists vandrel_journal_at on vandrel_journal (at)"),
            // per server: what it was at its last check, and the journal's rows up to `upto`
            // that it held then
            QStringLiteral("create table if not exists vandrel_journal_seen (place text primary key, "
                           "server text not null, lsn integer not null, upto integer not null)")};
}

QString checkIndex()
{
    return QStringLiteral("create index if not exists vandrel_journal_check on vandrel_journal (place, seq, id)");
}

Outcome keep(QSqlDatabase &copy, const StockAction &a, const QString &place)
{
    // on the action's path: the statement kept prepared
    return Offline::CopyFile::execKept(copy,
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

namespace {

// The journal's identifiers for `place` after row `after`, as one text made by SQLite itself
// from the journal's index alone and taken as the bytes the server is sent: 20,000 of them
// in a few milliseconds.
struct Listing {
    QByteArray ids;
    qint64 count = 0;
    qint64 upto = 0;  // the last row listed; `after` when none
    AppliedIndex::Listed listed = AppliedIndex::Listed::ByCommas;
};
Outcome list(QSqlDatabase &copy, const QString &place, qint64 after, Listing *out)
{
    *out = Listing{};
    out->upto = after;
    QSqlQuery local(copy);
    Outcome o = localExec(copy, local,
                          QStringLiteral("select cast(group_concat(id, ',') as blob), count(*), max(seq) from vandrel_journal "
                                         "where place = ? and seq > ?"),
                          {place, after});
    if (!o)
        return o;
    if (local.next()) {
        out->ids = local.value(0).toByteArray();
        out->count = local.value(1).toLongLong();
        if (!local.value(2).isNull())
            out->upto = local.value(2).toLongLong();
    }
    local.finish();
    if (out->count > 0 && out->ids.count(',') != out->count - 1) {
        // an identifier with a comma of its own (not one the program makes): as JSON
        out->listed = AppliedIndex::Listed::AsJson;
        o = localExec(copy, local,
                      QStringLiteral("select cast(json_group_array(id) as blob) from vandrel_journal "
                                     "where place = ? and seq > ?"),
                      {place, after});
        if (!o)
            return o;
        out->ids = local.next() ? local.value(0).toByteArray() : QByteArray();
    }
    return Outcome::success();
}

} // namespace

Outcome resend(Connection &conn, QSqlDatabase &copy, const QString &place, int keepDays, Resent *out)
{
    *out = Resent{};
    ServerEngine *engine = conn.server();
    if (!engine)
        return Outcome::failure(conn.engine().notOpenMessage());
    QSqlQuery local(copy);
    Outcome o = localExec(copy, local, QStringLiteral("delete from vandrel_journal where at < ?"),
                          {nowMs() - qint64(keepDays) * 24 * 3600 * 1000});
    if (!o)
        return o;
    Seen last;
    o = localExec(copy, local, QStringLiteral("select server, lsn, upto from vandrel_journal_seen where place = ?"), {place});
    if (!o)
        return o;
    if (local.next())
        last = {local.value(0).toString(), local.value(1).toLongLong(), local.value(2).toLongLong()};
    local.finish();

    o = localExec(copy, local, QStringLiteral("select max(seq) from vandrel_journal where place = ?"), {place});
    if (!o)
        return o;
    const qint64 newest = local.next() && !local.value(0).isNull() ? local.value(0).toLongLong() : 0;
    local.finish();

    // The same server as at the last check: only what the journal gained since is asked.
    // Another one (or one that cannot say what it is): every identifier. A server never
    // checked is asked for the whole journal, listed while it says what it is (and, on the
    // connection's first check, what its table's index is).
    const bool whole = last.server.isEmpty() && newest > 0;
    bool formAsked = whole && !AppliedIndex::known();
    o = engine->sendRead(formAsked ? QStringLiteral("select i.*, f.* from (%1) i left join (%2) f on true")
                                         .arg(IdentitySql, AppliedIndex::formSql())
                                   : IdentitySql,
                         {});
    if (!o)
        return o;
    Listing journal;
    const Outcome listed = whole ? list(copy, place, 0, &journal) : Outcome::success();
    QList<QStringList> rows;
    o = engine->takeRows(&rows, Access::Change);
    if (o.connectionLost)
        return o;
    if (!listed)
        return listed;
    Seen now;
    std::optional<AppliedIndex::Form> form;
    auto formOf = [](const QStringList &row, int from) {
        return AppliedIndex::Form{row.value(from) == QLatin1String("t"), row.value(from + 1) == QLatin1String("t"),
                                  row.value(from + 2) == QLatin1String("t")};
    };
    if (o && !rows.isEmpty()) {
        now = {rows[0].value(0), rows[0].value(1).toLongLong(), 0};
        if (formAsked)
            form = formOf(rows[0], 2);
    }
    const bool same = !now.server.isEmpty() && now.server == last.server && now.lsn >= last.lsn;
    const qint64 after = same ? last.upto : 0;
    if (!whole && newest > after) {
        // what the table's index is asked while the journal is listed
        formAsked = !AppliedIndex::known();
        if (formAsked && !(o = engine->sendRead(AppliedIndex::formSql(), {})))
            return o;
        const Outcome listedNow = list(copy, place, after, &journal);
        if (formAsked) {
            o = engine->takeRows(&rows, Access::Change);
            if (o.connectionLost)
                return o;
            if (o && !rows.isEmpty())
                form = formOf(rows[0], 0);
        }
        if (!listedNow)
            return listedNow;
    } else if (!whole) {
        journal.upto = after;
    }
    now.upto = journal.upto;
    // the server, once it holds all of the journal up to now.upto (unchanged: not written,
    // which spares a disk flush at most checks; the older log position still tells)
    auto remember = [&] {
        if (now.server.isEmpty() || (same && now.upto == last.upto))
            return Outcome::success();
        QSqlQuery q(copy);
        return localExec(copy, q, QStringLiteral("insert or replace into vandrel_journal_seen values (?, ?, ?, ?)"),
                         {place, now.server, now.lsn, now.upto});
    };
    if (journal.count == 0)
        return remember();

    bool indexed = false;
    o = AppliedIndex::ready(conn, form, &indexed);
    if (o.connectionLost)
        return o;

    // one round trip, whatever the journal's length: the identifiers the server lacks
    QStringList lackingIds;
    o = engine->readTexts(AppliedIndex::lackingSql(indexed, journal.listed), journal.ids, &lackingIds, Access::Change);
    if (!o)
        return o;
    const QJsonArray lacking = QJsonArray::fromStringList(lackingIds);
    if (lacking.isEmpty())
        return remember();

    // those again, in the order they were taken
    o = localExec(copy, local,
                  QStringLiteral("select id, operation, vals, seq from vandrel_journal where place = ? "
                                 "and id in (select value from json_each(?)) order by seq"),
                  {place, QString::fromUtf8(QJsonDocument(lacking).toJson(QJsonDocument::Compact))});
    if (!o)
        return o;
    QList<std::pair<qint64, StockAction>> again;
    qint64 firstLeft = -1;  // the first row the server still lacks after this check
    while (local.next()) {
        StockAction a;
        if (StockAction::fromQueue(local.value(0).toString(), local.value(1).toString(), local.value(2).toString(), &a)) {
            again.append({local.value(3).toLongLong(), a});
        } else {
            out->refused << QStringLiteral("%1：这一行读不懂").arg(local.value(0).toString());
            out->refusedIds << local.value(0).toString();
            if (firstLeft < 0)
                firstLeft = local.value(3).toLongLong();
        }
    }
    local.finish();
    for (const auto &[seq, a] : again) {
        StockActions::Result sent;
        o = StockActions::send(conn, a, &sent);
        if (o.connectionLost)
            return o;
        if (o.transient) {
            // a passing refusal (a lock, say): the next check sends the rest
            firstLeft = firstLeft < 0 ? seq : std::min(firstLeft, seq);
            break;
        }
        if (!o) {
            out->refused << QStringLiteral("%1（%2）：%3").arg(a.describe(), a.id, o.message);
            out->refusedIds << a.id;
            firstLeft = firstLeft < 0 ? seq : std::min(firstLeft, seq);
            continue;
        }
        ++out->sent;
        for (const QString &name : sent.unmatched)
            out->unmatched << StockActions::unmatchedLine(a, name);
    }
    if (firstLeft >= 0)
        now.upto = std::min(now.upto, firstLeft - 1);  // asked again at every check until it goes
    return remember();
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
