/*
 * Books a stock change on a connection and converts it to and from the text kept in the offline
 * queue. apply() is the centre: it opens a transaction where several statements must hold
 * together, writes the mark, checks the range, then updates the stock name by name. The mark comes
 * first, so an action the server already has ends there, before the range check could refuse it.
 * An early return inside the transaction is undone by the Together object.
 */
#include "store/StockAction.h"
#include "store/Connection.h"
#include "store/StockRange.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QUuid>

namespace {

struct KindName {
    StockAction::Kind kind;
    const char *name;
};
// These names are stored in the queue's operation column and matched again by fromQueue();
// renaming one would make rows already queued under it unreadable.
const KindName KindNames[] = {
    {StockAction::Kind::SellPc, "sellPc"},
    {StockAction::Kind::RaiseHardware, "raiseHardwareStock"},
    {StockAction::Kind::LowerHardware, "lowerHardwareStock"},
    {StockAction::Kind::RaiseSoftware, "raiseSoftwareStock"},
    {StockAction::Kind::LowerSoftware, "lowerSoftwareStock"},
};

// The first name whose figure the action would carry out of 64 bits, or a null text;
// a name chosen twice (two lists of a PC) counts twice.
Outcome firstOutside(const StockAction &a, QString *outside)
{
    *outside = QString();
    const qint64 each = a.lowersStock() ? -a.quantity : a.quantity;
    if (a.names.size() == 1) {
        bool fits = false;
        const Outcome o = StockRange::fits(a.table(), a.nameColumn(), QStringLiteral("sl"), a.names[0], each, &fits);
        if (o && !fits)
            *outside = a.names[0];
        return o;
    }
    // StockRange wants each key once, so repeats are folded into one change. Selling 2 PCs with
    // the names A, B, A gives distinct A, B and changes -4, -2, the same total as the three
    // updates in apply().
    QStringList distinct;
    QList<qint64> changes;
    for (const QString &m : a.names) {
        const int at = int(distinct.indexOf(m));
        qint64 total = 0;
        if (at < 0) {
            distinct << m;
            // The sum for this name has itself left 64 bits, so the name is reported without
            // asking the database.
            changes << each;
        } else if (__builtin_add_overflow(changes[at], each, &total)) {
            *outside = m;
            return Outcome::success();
        } else {
            changes[at] = total;
        }
    }
    return StockRange::firstOutside(a.table(), a.nameColumn(), QStringLiteral("sl"), distinct, changes, outside);
}

Outcome mark(Connection &c, const StockAction &a, StockActions::Mark how, bool *alreadyApplied)
{
    QSqlQuery q(c.database());
    if (how == StockActions::Mark::Applied) {
        const Outcome o = c.write(q, QStringLiteral("insert into vandrel_applied (id) values (?) on conflict do nothing"), {a.id});
        // A conflicting id inserts nothing and raises no error, so zero affected rows is the sign
        // that this action was applied before.
        if (o && q.numRowsAffected() == 0 && alreadyApplied)
            *alreadyApplied = true;
        return o;
    }
    return c.write(q, QStringLiteral("insert into vandrel_queue (id, operation, vals) values (?, ?, ?)"),
                   {a.id, a.operation(), a.values()});
}

// Statements that belong together: rolled back unless committed.
struct Together {
    // Null means nothing to undo: apply() sets it once begin() has succeeded and clears it once
    // commit() has.
    Connection *open = nullptr;
    ~Together()
    {
        if (open)
            open->rollback();
    }
};

} // namespace

StockAction StockAction::make(Kind kind, const QStringList &names, qint64 quantity, const QString &typed)
{
    return {kind, names, quantity, typed, QUuid::createUuid().toString(QUuid::WithoutBraces)};
}

QString StockAction::table() const
{
    return hardware() ? QStringLiteral("all1") : QStringLiteral("software");
}

QString StockAction::nameColumn() const
{
    return hardware() ? QStringLiteral("xh") : QStringLiteral("mc");
}

// The sign is in the text and the quantity is bound as it stands: selling a PC gives `update all1
// set sl = coalesce(sl, 0) - ? where xh = ?`.
QString StockAction::change() const
{
    return QStringLiteral("update %1 set sl = coalesce(sl, 0) %2 ? where %3 = ?")
        .arg(table(), lowersStock() ? QStringLiteral("-") : QStringLiteral("+"), nameColumn());
}

QString StockAction::operation() const
{
    for (const auto &k : KindNames)
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    return QString();
}

QString StockAction::values() const
{
    // the quantity as text: JSON numbers lose 64-bit figures
    const QJsonObject v{{"names", QJsonArray::fromStringList(names)},
                        {"quantity", QString::number(quantity)},
                        {"typed", typed}};
    return QString::fromUtf8(QJsonDocument(v).toJson(QJsonDocument::Compact));
}

// *out is written only after the checks at the end, so a false return leaves it untouched.
bool StockAction::fromQueue(const QString &id, const QString &operation, const QString &values, StockAction *out)
{
    StockAction a;
    bool known = false;
    for (const auto &k : KindNames)
        if (operation == QLatin1String(k.name)) {
            a.kind = k.kind;
            known = true;
        }
    const QJsonObject v = QJsonDocument::fromJson(values.toUtf8()).object();
    bool number = false;
    // The quantity must be a JSON string, as values() writes it: a JSON number gives empty text
    // here, which fails to parse, and the row is rejected.
    a.quantity = v.value(QStringLiteral("quantity")).toString().toLongLong(&number);
    for (const QJsonValue n : v.value(QStringLiteral("names")).toArray())
        a.names << n.toString();
    a.typed = v.value(QStringLiteral("typed")).toString();
    a.id = id;
    if (!known || !number || a.names.isEmpty() || id.isEmpty())
        return false;
    *out = a;
    return true;
}

QString StockAction::describe() const
{
    const QString list = names.join(QStringLiteral("、"));
    switch (kind) {
    case Kind::SellPc:
        return QStringLiteral("售出电脑 %1 台（%2）").arg(quantity).arg(list);
    case Kind::RaiseHardware:
        return QStringLiteral("硬件进货：%1，%2 件").arg(list).arg(quantity);
    case Kind::LowerHardware:
        return QStringLiteral("硬件售出：%1，%2 件").arg(list).arg(quantity);
    case Kind::RaiseSoftware:
        return QStringLiteral("软件进货：%1，%2 套").arg(list).arg(quantity);
    case Kind::LowerSoftware:
        return QStringLiteral("软件售出：%1，%2 套").arg(list).arg(quantity);
    }
    return QString();
}

namespace StockActions {

// seq records the order of queueing; the unique id makes a second insert of the same action fail.
QString queueTable()
{
    return QStringLiteral("create table if not exists vandrel_queue (seq integer primary key autoincrement, "
                          "id text not null unique, operation text not null, vals text not null)");
}

Outcome send(Connection &server, const StockAction &a, Result *out)
{
    return apply(server, a, Mark::Applied, Range::Checked, out);
}

QString unmatchedLine(const StockAction &a, const QString &name)
{
    return QStringLiteral("%1（%2）：服务器上已经没有「%3」这一项（改了名或删掉了），它的库存没有改动%4")
        .arg(a.describe(), a.id, name,
             a.names.size() > 1 ? QStringLiteral("；别的型号照常记下了。") : QStringLiteral("。"));
}

Outcome apply(Connection &c, const StockAction &a, Mark how, Range range, Result *out)
{
    if (out)
        *out = Result{};
    Together change;
    // A single update without a mark is atomic by itself; anything more needs the transaction.
    if (how != Mark::None || a.names.size() > 1) {
        if (const Outcome began = c.begin(); !began)
            return began;
        change.open = &c;
    }
    Outcome o;
    if (how != Mark::None) {
        bool already = false;
        o = mark(c, a, how, &already);
        if (!o)
            return o;
        if (already) {
            if (out)
                out->already = true;
            return Outcome::success();  // rolled back: nothing more to do
        }
    }
    if (range == Range::Checked) {
        QString outside;
        o = firstOutside(a, &outside);
        if (!o)
            return o;
        // Returning here rolls the mark back as well, so a refused action is not remembered as
        // applied or queued. The test is for null because firstOutside() leaves a null text when
        // it finds nothing.
        if (!outside.isNull())
            return Outcome::refusal(StockRange::refusal(QStringLiteral("数量"), a.typed, outside, a.lowersStock(), a.quantity));
    }
    for (const QString &name : a.names) {
        QSqlQuery q(c.database());
        o = c.write(q, a.change(), {a.quantity, name});
        if (!o)
            return o;
        // A name without a row is no failure: the other names still change, and it is listed once
        // even if chosen twice.
        if (out && q.numRowsAffected() == 0 && !out->unmatched.contains(name))
            out->unmatched << name;
        c.release(q);
    }
    if (!change.open)
        return o;
    o = c.commit();
    if (o)
        change.open = nullptr;
    return o;
}

} // namespace StockActions
