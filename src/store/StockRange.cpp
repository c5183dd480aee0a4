/*
 * Finds stock changes that would leave the 64-bit range and words the refusal. The change is taken
 * off the limits rather than added to the stored figure, so the database only compares and the sum
 * that might overflow is not computed.
 */
#include "store/StockRange.h"
#include "store/Recordset.h"

namespace StockRange {

Outcome fits(const QString &table, const QString &keyColumn, const QString &column,
             const QString &key, qint64 change, bool *fits)
{
    *fits = false;
    QString outside;
    const Outcome o = firstOutside(table, keyColumn, column, {key}, {change}, &outside);
    *fits = o && outside.isNull();
    return o;
}

Outcome firstOutside(const QString &table, const QString &keyColumn, const QString &column,
                     const QStringList &keys, const QList<qint64> &changes, QString *outside)
{
    *outside = QString();
    if (keys.isEmpty())
        return Outcome::success();
    QStringList terms;
    QVariantList params;
    for (int k = 0; k < keys.size(); ++k) {
        // a figure above `highest` or below `lowest` goes out of range by the change
        const qint64 change = changes.value(k);
        // With change 5, highest is Max - 5 and lowest stays Min, so a stored Max - 4 is a hit.
        // Neither subtraction can overflow, as each runs for one sign only.
        const qint64 highest = change > 0 ? Max - change : Max;
        const qint64 lowest = change < 0 ? Min - change : Min;
        terms << QStringLiteral("(%1 = ? and (coalesce(%2, 0) > ? or coalesce(%2, 0) < ?))").arg(keyColumn, column);
        params << keys[k] << highest << lowest;
    }
    const QString sql = keys.size() == 1
        ? QStringLiteral("select %1 from %2 where %3 limit 1").arg(keyColumn, table, terms[0])
        : QStringLiteral("select distinct %1 from %2 where %3").arg(keyColumn, table, terms.join(QStringLiteral(" or ")));
    Outcome o;
    const auto hits = Recordset::open(sql, &o, params);
    if (!o)
        return o;
    QStringList found;
    for (int r = 0; r < hits->RecordCount(); ++r)
        found << hits->valueAt(r, 0).toString();
    // The query sets no order for its hits, so the keys are walked to find the first in the
    // caller's order.
    for (const QString &key : keys)
        if (found.contains(key)) {
            *outside = key;
            break;
        }
    return o;
}

QString refusal(const QString &what, const QString &typed, const QString &name, bool taken, qint64 quantity)
{
    // Taking away a negative quantity raises the figure: -3 with taken set runs into Max, not Min.
    const bool down = taken ? quantity > 0 : quantity < 0;
    return QStringLiteral("%1“%2”无法保存：“%3”的%1%4它会超出能保存的范围（%5 %6）。")
        .arg(what, typed, name, taken ? QStringLiteral("减去") : QStringLiteral("加上"),
             down ? QStringLiteral("最小") : QStringLiteral("最大"), QString::number(down ? Min : Max));
}

} // namespace StockRange
