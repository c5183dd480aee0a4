/*
 * Recognises plain "select * from table" reads and narrows them to one column for SQLite.
 * singleColumn takes the parts from simpleSelect, looks up the column's name and compares the
 * plans of both statements. Each doubt ends in an empty string, on which the caller has to keep
 * the full query.
 */
#include "store/QueryShape.h"
#include "store/Mod.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

namespace QueryShape {

namespace {

// The steps SQLite would take for the query, one line each.
QString planOf(const QString &sql)
{
    QSqlQuery q(Mod::conn());
    q.setForwardOnly(true);
    // A plan that cannot be had comes back empty, which singleColumn treats as no match.
    if (!Mod::prepareAndExec(q, QStringLiteral("explain query plan ") + sql, {}))
        return QString();
    QStringList steps;
    // Column 3 of SQLite's explain query plan is the step's description; the columns before it are
    // numbers.
    while (q.next())
        steps << q.value(3).toString();
    return steps.join(QLatin1Char('\n'));
}

} // namespace

SimpleSelect simpleSelect(const QString &sql)
{
    static const QRegularExpression shape(
        QStringLiteral("^\\s*select\\s+\\*\\s+from\\s+([A-Za-z_][A-Za-z0-9_]*)(\\s+where\\s.*)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    SimpleSelect s;
    const auto m = shape.match(sql);
    if (!m.hasMatch())
        return s;
    s.matched = true;
    s.table = m.captured(1);
    s.rest = m.captured(2);
    return s;
}

QString singleColumn(const QString &sql, int column)
{
    const SimpleSelect s = simpleSelect(sql);
    // anything that orders, groups or joins results is left as it is
    static const QRegularExpression reshaping(
        QStringLiteral("\\b(order|group|limit|union|intersect|except|having|window|select)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    // The words are looked for anywhere in the where clause, even inside a quoted value, so
    // mc='order' is turned down as well. That costs the shortcut, not the result.
    if (!s.matched || column < 0 || s.rest.contains(reshaping))
        return QString();

    // With limit 0 the statement returns no rows, yet its record still names the table's columns
    // in order.
    QSqlQuery probe(Mod::conn());
    probe.setForwardOnly(true);
    if (!Mod::prepareAndExec(probe, QStringLiteral("select * from %1 limit 0").arg(s.table), {}))
        return QString();
    const QSqlRecord record = probe.record();
    if (column >= record.count())
        return QString();
    // s.rest brings its own leading space. All three parts go in through one arg call, so a %1
    // within the where clause is not replaced.
    const QString single = QStringLiteral("select %1 from %2%3")
                               .arg(Mod::quoteIdentifier(record.fieldName(column)), s.table, s.rest);

    // A covering index, say, would give the column in the index's order instead.
    const QString plan = planOf(sql);
    if (plan.isEmpty() || planOf(single) != plan)
        return QString();
    return single;
}

} // namespace QueryShape
