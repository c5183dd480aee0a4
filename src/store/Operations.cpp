/*
 * Turns what the windows ask for into calls on the store. A stock change becomes a StockAction for
 * Offline::changeStock, which finds where it can be applied. Prices and customer edits go through
 * Offline::shared instead, with the words of the refusal, the write and the read-back of the rows
 * it changed. Reads hand over a Recordset when they succeed, and the customer edits work on that
 * same object through its cursor and its pending edit.
 */
#include "store/Operations.h"
#include "store/Mod.h"
#include "store/Offline.h"
#include "store/StockAction.h"

namespace Operations {

namespace {

// Where a stock figure lives: the table and its name column.
struct Stock {
    // Both strings are put into the SQL text by setPrices, so they must stay fixed identifiers;
    // prices and names are bound as values.
    const char *table;
    const char *name;
};
const Stock Hardware{"all1", "xh"};
const Stock Software{"software", "mc"};

// For the changes of one item: the single name travels as a list of one, the form in which sellPc
// passes several models.
Outcome changeStock(StockAction::Kind kind, const QString &name, qint64 quantity, const QString &typed)
{
    return Offline::changeStock(StockAction::make(kind, {name}, quantity, typed));
}

// Not additive: offline, a later change at another counter would be overwritten.
Outcome setPrices(const Stock &s, const QString &name, double sj, double bj)
{
    const QString table = QString::fromLatin1(s.table);
    const QString key = QString::fromLatin1(s.name);
    // The lambdas hold references to this call's arguments and locals, so they must not be kept
    // after it returns.
    return Offline::shared(
        QStringLiteral("现在离线工作，价格不能修改：价格不是加减出来的，另一个柜台之后改的价格会被这里的覆盖。"
                       "请等服务器回来再改。"),
        [&] { return Mod::execute(QStringLiteral("update %1 set sj = ?, bj = ? where %2 = ?").arg(table, key), {sj, bj, name}); },
        [&] { Offline::readBack(table, key, name); });
}

// The customer form's edits, under the same rule as prices. Rows read from the copy are
// known by the copy's row numbers: when the server has just come back they are read again first.
template <class F> Outcome customerChange(F &&write)
{
    // Noted before shared runs, because the counter may come back online inside it. If the rows
    // were read offline and the server then answers, the write is refused: the row numbers the
    // window holds are the copy's, not the server's.
    const bool readOffline = Offline::isOffline();
    return Offline::shared(
        QStringLiteral("现在离线工作，客户信息不能修改：另一个柜台之后的修改会被这里的覆盖。请等服务器回来再改。"),
        [&] {
            return readOffline ? Outcome::refusal(QStringLiteral("服务器已经回来，这个窗口显示的还是离线时的副本：请关上窗口再打开，然后再改。"))
                               : write();
        },
        [] { Offline::readBack(QStringLiteral("client"), QString()); });
}

// On failure *rows keeps what it held before, so a window can go on showing its old rows.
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
    return changeStock(StockAction::Kind::RaiseHardware, model, quantity, typed);
}

Outcome lowerHardwareStock(const QString &model, qint64 quantity, const QString &typed)
{
    return changeStock(StockAction::Kind::LowerHardware, model, quantity, typed);
}

Outcome setHardwarePrices(const QString &model, double sj, double bj)
{
    return setPrices(Hardware, model, sj, bj);
}

Outcome sellPc(const QStringList &models, qint64 quantity, const QString &typed)
{
    // All models go into one action, not one action each, which is what lets the sale succeed or
    // fail as a whole.
    return Offline::changeStock(StockAction::make(StockAction::Kind::SellPc, models, quantity, typed));
}

Outcome raiseSoftwareStock(const QString &title, qint64 quantity, const QString &typed)
{
    return changeStock(StockAction::Kind::RaiseSoftware, title, quantity, typed);
}

Outcome lowerSoftwareStock(const QString &title, qint64 quantity, const QString &typed)
{
    return changeStock(StockAction::Kind::LowerSoftware, title, quantity, typed);
}

Outcome setSoftwarePrices(const QString &title, double sj, double bj)
{
    return setPrices(Software, title, sj, bj);
}

QString softwareTitlesQuery()
{
    // Query::of matches this text letter by letter as a whole-table read. A second space or an
    // added clause would leave the query without a description.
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
    // Must come before clientQuery is read in the next line.
    Mod::LoadClientQuery();
    return readWhole(Mod::clientQuery, rows);
}

namespace {

// Details are matched to fields by position, so details[0] goes into the first field. The values
// reach the database in Update; if that fails, it takes the pending edit back.
Outcome writeDetails(Recordset &rows, const QStringList &details)
{
    for (int i = 0; i < details.size(); ++i)
        rows.setValue(i, details[i]);
    return rows.Update();
}

} // namespace

Outcome addCustomer(Recordset &rows, const QStringList &details)
{
    return customerChange([&] {
        // AddNew runs inside the write, so a refusal by customerChange leaves no empty row behind
        // in the form's rows.
        rows.AddNew();
        return writeDetails(rows, details);
    });
}

Outcome changeCustomer(Recordset &rows, int row, const QStringList &details)
{
    return customerChange([&] {
        // Move counts from the cursor, so the cursor goes to the first row before it: row 3 is
        // then reached as 0 + 3, wherever the form had left it.
        rows.MoveFirst();
        rows.Move(row);
        return writeDetails(rows, details);
    });
}

Outcome deleteCustomer(Recordset &rows, int row)
{
    return customerChange([&] {
        rows.MoveFirst();
        rows.Move(row);
        return rows.Delete();
    });
}

} // namespace Operations
