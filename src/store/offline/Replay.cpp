#include "store/offline/Replay.h"
#include "store/Clock.h"
#include "store/offline/Journal.h"
#include "store/Offline.h"
#include "store/StockAction.h"
#include "store/offline/CopyFile.h"

#include <QDir>
#include <QSqlQuery>

namespace Offline::Replay {

namespace {
constexpr int ConfirmedBatch = 50;
} // namespace

Outcome run(Connection &server, const QString &place, Result *out)
{
    // a copy that cannot be opened holds no queue: no offline work on this counter
    QSqlDatabase db;
    if (!CopyFile::open(&db))
        return Outcome::success();
    QSqlQuery q(db);
    if (!CopyFile::exec(q, QStringLiteral("select seq, id, operation, vals from vandrel_queue order by seq")))
        return Outcome::success();
    // another server's queue (the folder moved, data.dsn changed) is never sent here
    const QString of = CopyFile::copyOf(db);
    if (!of.isEmpty() && of != place) {
        QSqlQuery n(db);
        if (CopyFile::exec(n, QStringLiteral("select count(*) from vandrel_queue")) && n.next() && n.value(0).toInt() > 0) {
            out->foreign = QStringLiteral("本机的离线副本 %1 是从%2读来的，不是%3：它队列里的 %4 笔操作不会送到这里，"
                                          "这个柜台也不能离线工作，直到处理好（见 README）。")
                               .arg(QDir::toNativeSeparators(copyPath()), of, place)
                               .arg(n.value(0).toInt());
            return Outcome::success();
        }
    }
    struct Row {
        qint64 seq;
        StockAction action;
        bool readable;
        QString operation, values;
    };
    QList<Row> rows;
    while (q.next()) {
        Row r{q.value(0).toLongLong(), {}, false, q.value(2).toString(), q.value(3).toString()};
        r.readable = StockAction::fromQueue(q.value(1).toString(), r.operation, r.values, &r.action);
        if (!r.readable)
            r.action.id = q.value(1).toString();
        rows << r;
    }
    q.finish();
    // What the server confirmed leaves the queue a batch at a time, to spare a disk
    // flush per action: a row still queued after a crash is settled by its identifier.
    QVariantList confirmed;
    auto leave = [&] {
        if (confirmed.isEmpty())
            return;
        const bool started = !CopyFile::beginWrite(db).isValid();
        QSqlQuery done(db);
        // the server's confirmation moves it to the journal, in the same local transaction
        bool ok = Journal::keepQueued(db, confirmed, place).ok
            && done.prepare(QStringLiteral("delete from vandrel_queue where seq = ?"));
        for (int i = 0; ok && i < confirmed.size(); ++i) {
            done.addBindValue(confirmed[i]);
            ok = done.exec();
        }
        if (started && ok && db.commit())
            out->sent += int(confirmed.size());
        else if (started)
            db.rollback();
        confirmed.clear();
    };
    // out of the queue, into vandrel_refused, in one local transaction
    auto setAside = [&](const Row &r, const QString &why) {
        const bool started = !CopyFile::beginWrite(db).isValid();
        QSqlQuery aside(db);
        const bool ok = CopyFile::exec(aside, QStringLiteral("insert into vandrel_refused values (?, ?, ?, ?, ?, ?)"),
                                       {r.seq, r.action.id, r.operation, r.values, why, Clock::now().toString(Qt::ISODate)})
            && CopyFile::exec(aside, QStringLiteral("delete from vandrel_queue where seq = ?"), {r.seq});
        if (started && ok && db.commit())
            return true;
        if (started)
            db.rollback();
        return false;
    };
    for (const Row &r : rows) {
        if (!r.readable) {
            const QString line = QStringLiteral("%1：这一行读不懂（%2 %3）").arg(r.action.id, r.operation, r.values);
            (setAside(r, line) ? out->refused : out->stuck) << line;
            continue;
        }
        StockActions::Result applied;
        const Outcome o = StockActions::send(server, r.action, &applied);
        if (o.connectionLost) {
            leave();
            return o;
        }
        if (o.transient) {
            leave();
            out->held = true;
            return Outcome::success();
        }
        if (!o) {
            const QString line = QStringLiteral("%1（%2）：%3").arg(r.action.describe(), r.action.id, o.message);
            (o.refused && setAside(r, line) ? out->refused : out->stuck) << line;
            continue;
        }
        for (const QString &name : applied.unmatched)
            out->unmatched << StockActions::unmatchedLine(r.action, name);
        confirmed << r.seq;
        if (confirmed.size() >= ConfirmedBatch)
            leave();
    }
    leave();
    return Outcome::success();
}

} // namespace Offline::Replay
