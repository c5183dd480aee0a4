#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// A query the windows run: its text exactly as they know it, and beside it what
// it reads (table, columns, filter with its values, order). Every engine builds
// its own statements from the parts; the text itself is never taken apart.
struct Query {
    QString text;
    QString table;        // empty: not described, run as written
    QStringList columns;  // empty: every column, in table order
    QString filter;       // the condition after "where", values as ?; empty: every row
    QVariantList params;  // the values of the filter's ?, in order
    QString order;        // the terms after "order by"; empty: the table's own row order

    bool described() const { return !table.isEmpty(); }
    // Every column of one table: each row has its identity, so its row edits can be written.
    bool wholeRows() const { return described() && columns.isEmpty() && filter.isEmpty(); }

    // The description the store keeps for this text, where a text of the windows
    // enters the store; a text it has none for is kept as it is (run as written, read only).
    static Query of(const QString &text, const QVariantList &params = {});
};

namespace Queries {

// "select * from all1 where zl='<code>'": the rows of category i.
Query category(int index);
// "select * from <table>": every row of the table.
Query wholeTable(const QString &table);
// Every query the store describes, for the checks that text and parts agree.
QList<Query> all();

} // namespace Queries
