/*
 * Rewrites a simple one-table select so that its rows come in RowColumn order, after any order the
 * query gives itself. The text is matched against a narrow shape, its clauses are located on a
 * masked copy, and the pieces are cut from the original at the same offsets and joined again. A
 * query outside that shape succeeds with its text unchanged and rewritten false; failure means
 * that there is no server or that the column lookup failed.
 */
#include "support/RowOrder.h"
#include "store/server/ServerEngine.h"
#include "store/Connection.h"
#include "store/Mod.h"
#include "store/server/Server.h"

#include <QRegularExpression>

namespace Server {

namespace {

// The text with quoted parts and bracketed parts blanked out, so that keywords
// are found only at the top level of the statement.
QString topLevel(const QString &s)
{
    // Characters are replaced one for one by blanks, so an offset found in the masked text also
    // holds in the original.
    QString out = s;
    int depth = 0;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            int j = i + 1;
            while (j < s.size()) {
                if (s[j] == c) {
                    // A doubled quote is a quote inside the text: in 'it''s' the scan steps over
                    // the pair and stops at the last quote.
                    if (j + 1 < s.size() && s[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed quote leaves j at s.size(), so the second bound keeps the write inside
            // the string.
            for (int k = i; k <= j && k < s.size(); ++k)
                out[k] = QLatin1Char(' ');
            i = j;
        } else if (c == QLatin1Char('(')) {
            ++depth;
            out[i] = QLatin1Char(' ');
        } else if (c == QLatin1Char(')')) {
            // A stray closing bracket keeps the depth at 0; below that, the next opening bracket
            // would not start a masked part.
            depth = qMax(0, depth - 1);
            out[i] = QLatin1Char(' ');
        } else if (depth > 0) {
            out[i] = QLatin1Char(' ');
        }
    }
    return out;
}

int find(const QString &masked, const QRegularExpression &re, int from = 0)
{
    const auto m = re.match(masked, from);
    return m.hasMatch() ? int(m.capturedStart()) : -1;
}

} // namespace

Outcome inRowOrder(const QString &sql, Rewrite *out)
{
    *out = Rewrite();
    out->sql = sql;
    static const QRegularExpression shape(
        QStringLiteral("^\\s*select\\s+(\\*|[A-Za-z_][A-Za-z0-9_]*(?:\\s*,\\s*[A-Za-z_][A-Za-z0-9_]*)*)"
                       "\\s+from\\s+([A-Za-z_][A-Za-z0-9_]*)(\\s.*)?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // Trailing semicolons have to go, since the ordering is added behind this text.
    QString text = sql.trimmed();
    while (text.endsWith(QLatin1Char(';')))
        text = text.left(text.size() - 1).trimmed();
    const auto m = shape.match(text);
    if (!m.hasMatch())
        return Outcome::success();
    const QString list = m.captured(1);
    const QString table = m.captured(2);
    const QString rest = m.captured(3);
    const QString masked = topLevel(rest);

    // An alias after the table name, as in "from T a", fails here and leaves the query as it was.
    static const QRegularExpression opening(QStringLiteral("^\\s*(where|order\\s+by|limit|offset)\\b|^\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression other(
        QStringLiteral("\\b(group|having|union|intersect|except|window|fetch|for|join)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    if (!opening.match(masked).hasMatch() || other.match(masked).hasMatch())
        return Outcome::success();
    static const QRegularExpression orderBy(QStringLiteral("\\border\\s+by\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression limit(QStringLiteral("\\b(limit|offset)\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression rowWord(QStringLiteral("\\b") + RowColumn + QStringLiteral("\\b"),
                                            QRegularExpression::CaseInsensitiveOption);

    QStringList columns;
    bool found = false;
    ServerEngine *server = Mod::connection().server();
    if (!server)
        return Outcome::failure(QStringLiteral("not on a server"));
    const Outcome o = server->columnsOf(table, &columns, &found);
    if (!o)
        return o;
    if (!found)
        return Outcome::success();  // the server names the missing table itself

    // For the rest " where a=1 order by b limit 5", orderAt is 11 and limitAt is 22, which gives
    // "where a=1", "b" and "limit 5".
    const int orderAt = find(masked, orderBy);
    const int limitAt = find(masked, limit, orderAt < 0 ? 0 : orderAt);
    const int whereEnd = orderAt >= 0 ? orderAt : limitAt >= 0 ? limitAt : int(rest.size());
    const QString where = rest.left(whereEnd).trimmed();
    QString order;
    if (orderAt >= 0) {
        const int from = int(orderBy.match(masked, orderAt).capturedEnd());
        order = rest.mid(from, (limitAt >= 0 ? limitAt : int(rest.size())) - from).trimmed();
    }
    const QString tail = limitAt >= 0 ? rest.mid(limitAt).trimmed() : QString();

    QStringList select;
    if (list == QLatin1String("*")) {
        for (const QString &c : columns)
            select << Mod::quoteIdentifier(c);
    } else {
        select << list;
    }
    if (select.isEmpty())
        return Outcome::success();
    QString ordering = order;
    // The row column becomes the last key, so it only settles ties: "b" turns into "b, " and the
    // row column. A query that already sorts by it keeps its own order.
    if (!rowWord.match(topLevel(order)).hasMatch())
        ordering += (ordering.isEmpty() ? QString() : QStringLiteral(", ")) + RowColumn;

    QString result = QStringLiteral("select %1 from %2").arg(select.join(QStringLiteral(", ")), table);
    if (!where.isEmpty())
        result += QLatin1Char(' ') + where;
    result += QStringLiteral(" order by ") + ordering;
    if (!tail.isEmpty())
        result += QLatin1Char(' ') + tail;
    out->sql = result;
    out->rewritten = true;
    return Outcome::success();
}

} // namespace Server
