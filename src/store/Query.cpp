/*
 * Ties the query texts of the windows to descriptions of what they read. Query::of looks a text
 * without parameters up among the known queries, then tries it as the whole read of a plainly
 * named table. What matches neither keeps its text and parameters but has no table, so described()
 * is false.
 */
#include "store/Query.h"
#include "store/Categories.h"
#include "store/Schema.h"

#include <QHash>

namespace Queries {

namespace {
// Accepts ASCII letters, digits and underscores with no digit in front: my_table2 passes, 2nd does
// not. A space fails too, so a text with a where clause is never taken for a table name.
bool plainName(const QString &name)
{
    if (name.isEmpty() || name[0].isDigit())
        return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_'))
            return false;
    return true;
}
} // namespace

Query category(int index)
{
    const QString code = hardwareCategories().at(index).code;
    Query q;
    // The text carries the code in quotes because it is the lookup key; the filter binds the same
    // code as a value.
    q.text = QStringLiteral("select * from all1 where zl='%1'").arg(code);
    q.table = QStringLiteral("all1");
    q.filter = QStringLiteral("zl=?");
    q.params = {code};
    return q;
}

Query wholeTable(const QString &table)
{
    Query q;
    q.text = QStringLiteral("select * from ") + table;
    q.table = table;
    return q;
}

QList<Query> all()
{
    static const QList<Query> queries = [] {
        QList<Query> out;
        for (int i = 0; i < CategoryCount; ++i)
            out << category(i);
        // each table is read whole by one window or another
        for (const QString &t : Schema::names())
            out << wholeTable(t);
        return out;
    }();
    return queries;
}

} // namespace Queries

Query Query::of(const QString &text, const QVariantList &params)
{
    // A text that comes with values skips the lookup, since a known query would bring its own
    // params in their place.
    if (params.isEmpty()) {
        static const QHash<QString, Query> known = [] {
            QHash<QString, Query> byText;
            for (const Query &q : Queries::all())
                byText.insert(q.text, q);
            return byText;
        }();
        if (const auto it = known.constFind(text); it != known.constEnd())
            return *it;
        // a table of the shop's own, read whole: its text is exactly that of a whole-table read
        const QString prefix = QStringLiteral("select * from ");
        if (text.startsWith(prefix) && Queries::plainName(text.mid(prefix.size())))
            return Queries::wholeTable(text.mid(prefix.size()));
    }
    Query q;
    q.text = text;
    q.params = params;
    return q;
}
