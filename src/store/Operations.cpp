#include "store/Operations.h"
#include "store/Mod.h"
#include "store/StockRange.h"

namespace Operations {

namespace {

// Where a stock figure lives: the table and its name column.
struct Stock {
    const char *table;
    const char *name;
};
const Stock Hardware{"all1", "xh"};
const Stock Software{"software", "mc"};

// `sl = coalesce(sl, 0) + ?` (or `- ?`) for every row of one name; an unknown figure
// counts as none, so the units booked are not lost.
QString stockChange(const Stock &s, bool taken)
{
    return QStringLiteral("update %1 set sl = coalesce(sl, 0) %2 ? where %3 = ?")
        .arg(QString::fromLatin1(s.table), taken ? QStringLiteral("-") : QStringLiteral("+"),
             QString::fromLatin1(s.name));
}

// Adds `quantity` to the stock figure of every row of `name`, or takes it away
// (a sale). A figure that would leave 64 bits is refused before anything is written.
Outcome changeStock(const Stock &s, const QString &name, qint64 quantity, const QString &typed, bool taken)
{
    const QString table = QString::fromLatin1(s.table);
    const QString key = QString::fromLatin1(s.name);
    bool fits = false;
    const Outcome o = StockRange::fits(table, key, QStringLiteral("sl"), name, taken ? -quantity : quantity, &fits);
    if (!o)
        return o;
    if (!fits)
        return Outcome::refusal(StockRange::refusal(QStringLiteral("数量"), typed, name, taken, quantity));
    return Mod::execute(stockChange(s, taken), {quantity, name});
}

Outcome setPrices(const Stock &s, const QString &name, double sj, double bj)
{
    return Mod::execute(QStringLiteral("update %1 set sj = ?, bj = ? where %2 = ?")
                            .arg(QString::fromLatin1(s.table), QString::fromLatin1(s.name)),
                        {sj, bj, name});
}

Outcome readWhole(const QString &sql, std::shared_ptr<Recordset> *rows)
{
    Outcome o;
    auto fresh = Recordset::open(sql, &o);
    if (o)
        *rows = std::move(fresh);
    return o;
}

} // namespace

Outcome raiseHardwareStock(const QString &model, qint64 quantity, const QString &typed)
{
    return changeStock(Hardware, model, quantity, typed, false);
}

Outcome lowerHardwareStock(const QString &model, qint64 quantity, const QString &typed)
{
    return changeStock(Hardware, model, quantity, typed, true);
}

Outcome setHardwarePrices(const QString &model, double sj, double bj)
{
    return setPrices(Hardware, model, sj, bj);
}

Outcome sellPc(const QStringList &models, qint64 quantity, const QString &typed)
{
    Mod::Transaction sale;
    Outcome o = sale.began();
    if (!o)
        return o;
    // one range check for the whole PC: a model chosen in two lists falls twice
    QStringList distinct;
    QList<qint64> changes;
    for (const QString &m : models) {
        const int at = int(distinct.indexOf(m));
        qint64 total = 0;
        if (at < 0) {
            distinct << m;
            changes << -quantity;
        } else if (__builtin_add_overflow(changes[at], -quantity, &total)) {
            return Outcome::refusal(StockRange::refusal(QStringLiteral("数量"), typed, m, true, quantity));
        } else {
            changes[at] = total;
        }
    }
    QString outside;
    o = StockRange::firstOutside(QString::fromLatin1(Hardware.table), QString::fromLatin1(Hardware.name),
                                 QStringLiteral("sl"), distinct, changes, &outside);
    if (!o)
        return o;
    if (!outside.isNull())
        return Outcome::refusal(StockRange::refusal(QStringLiteral("数量"), typed, outside, true, quantity));
    for (int i = 0; o && i < models.size(); ++i)
        o = Mod::execute(stockChange(Hardware, true), {quantity, models[i]});
    if (o)
        o = sale.commit();
    return o;
}

Outcome raiseSoftwareStock(const QString &title, qint64 quantity, const QString &typed)
{
    return changeStock(Software, title, quantity, typed, false);
}

Outcome lowerSoftwareStock(const QString &title, qint64 quantity, const QString &typed)
{
    return changeStock(Software, title, quantity, typed, true);
}

Outcome setSoftwarePrices(const QString &title, double sj, double bj)
{
    return setPrices(Software, title, sj, bj);
}

QString softwareTitlesQuery()
{
    return QStringLiteral("select * from software");
}

Outcome readSoftwareTitles(std::shared_ptr<Recordset> *rows)
{
    return readWhole(softwareTitlesQuery(), rows);
}

Outcome readSalesRecord(std::shared_ptr<Recordset> *rows)
{
    return readWhole(QStringLiteral("select * from selldata"), rows);
}

Outcome readCustomers(std::shared_ptr<Recordset> *rows)
{
    Mod::LoadClientQuery();
    return readWhole(Mod::clientQuery, rows);
}

namespace {

Outcome writeDetails(Recordset &rows, const QStringList &details)
{
    for (int i = 0; i < details.size(); ++i)
        rows.setValue(i, details[i]);
    return rows.Update();
}

} // namespace

Outcome addCustomer(Recordset &rows, const QStringList &details)
{
    rows.AddNew();
    return writeDetails(rows, details);
}

Outcome changeCustomer(Recordset &rows, int row, const QStringList &details)
{
    rows.MoveFirst();
    rows.Move(row);
    return writeDetails(rows, details);
}

Outcome deleteCustomer(Recordset &rows, int row)
{
    rows.MoveFirst();
    rows.Move(row);
    return rows.Delete();
}

} // namespace Operations
