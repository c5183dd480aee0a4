#include "store/StockRange.h"
#include "store/Recordset.h"

namespace StockRange {

Outcome fits(const QString &table, const QString &keyColumn, const QString &column,
             const QString &key, qint64 change, bool *fits)
{
    *fits = false;
    // a figure above `highest` or below `lowest` goes out of range by the change
    const qint64 highest = change > 0 ? Max - change : Max;
    const qint64 lowest = change < 0 ? Min - change : Min;
    const QString sql = QStringLiteral("select 1 from %1 where %2 = ? and (coalesce(%3, 0) > ? or coalesce(%3, 0) < ?) limit 1")
                            .arg(table, keyColumn, column);
    Outcome o;
    const auto hit = Recordset::open(sql, &o, {key, highest, lowest});
    if (!o)
        return o;
    *fits = hit->RecordCount() == 0;
    return o;
}

QString refusal(const QString &what, const QString &typed, const QString &name, bool taken, qint64 quantity)
{
    const bool down = taken ? quantity > 0 : quantity < 0;
    return QStringLiteral("%1“%2”无法保存：“%3”的%1%4它会超出能保存的范围（%5 %6）。")
        .arg(what, typed, name, taken ? QStringLiteral("减去") : QStringLiteral("加上"),
             down ? QStringLiteral("最小") : QStringLiteral("最大"), QString::number(down ? Min : Max));
}

} // namespace StockRange
