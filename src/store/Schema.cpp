/*
 * Holds one list of tables and turns an entry of it into the SQL that creates the table, in
 * SQLite's type names or the server's. Both public builders write their column definitions from
 * the same entry and hand them to one helper, which adds the indexes. Nothing here runs a
 * statement: callers get text.
 */
#include "store/Schema.h"

namespace Schema {

namespace {
Column text(const char *name) { return {QString::fromLatin1(name), Type::Text}; }
Column real(const char *name) { return {QString::fromLatin1(name), Type::Real}; }
Column integer(const char *name) { return {QString::fromLatin1(name), Type::Integer}; }

QString sqliteType(Type t)
{
    switch (t) {
    case Type::Real:
        return QStringLiteral("real");
    case Type::Integer:
        return QStringLiteral("integer");
    case Type::Text:
        break;
    }
    return QStringLiteral("text");
}

QString serverType(Type t)
{
    switch (t) {
    case Type::Real:
        return QStringLiteral("double precision");
    case Type::Integer:
        return QStringLiteral("bigint");
    case Type::Text:
        break;
    }
    return QStringLiteral("text");
}

// The table comes first because its indexes refer to it, so the statements must run in list order.
// For all1 the index on zl becomes `create index all1_zl on all1 (zl)`. ifMissing goes into each
// statement and brings its own trailing space.
QStringList statements(const Table &t, const QStringList &columns, const QString &ifMissing)
{
    QStringList out{QStringLiteral("create table %1%2 (%3)").arg(ifMissing, t.name, columns.join(QStringLiteral(", ")))};
    for (const QString &c : t.indexed)
        out << QStringLiteral("create index %1%2_%3 on %2 (%3)").arg(ifMissing, t.name, c);
    return out;
}
} // namespace

QStringList Table::columnNames() const
{
    QStringList out;
    for (const Column &c : columns)
        out << c.name;
    return out;
}

// Built on the first call and kept until the program ends, so the pointers that find() returns
// into it stay valid.
const QList<Table> &all()
{
    static const QList<Table> tables{
        {QStringLiteral("all1"), {text("zl"), text("xh"), real("sj"), real("bj"), integer("sl")}, QStringLiteral("xh"),
         {QStringLiteral("zl"), QStringLiteral("xh")}},
        {QStringLiteral("software"), {text("mc"), real("sj"), real("bj"), integer("sl")}, QStringLiteral("mc"),
         {QStringLiteral("mc")}},
        {QStringLiteral("zhonglei"), {text("mc")}, QString(), {}},
        {QStringLiteral("client"), {text("xm"), text("dh"), text("shj"), text("email"), text("dz"), text("gzdw")}, QString(), {}},
        {QStringLiteral("selldata"), {text("mc"), real("sj"), real("bj"), integer("sl"), real("zje"), real("lr")}, QString(), {}},
    };
    return tables;
}

QStringList names()
{
    QStringList out;
    for (const Table &t : all())
        out << t.name;
    return out;
}

const Table *find(const QString &name)
{
    for (const Table &t : all())
        if (t.name == name)
            return &t;
    return nullptr;
}

QStringList sqliteStatements(const Table &table, bool ifMissing)
{
    QStringList columns;
    for (const Column &c : table.columns)
        columns << c.name + QLatin1Char(' ') + sqliteType(c.type);
    return statements(table, columns, ifMissing ? QStringLiteral("if not exists ") : QString());
}

QStringList serverStatements(const Table &table, const QString &rowColumn)
{
    QStringList columns;
    for (const Column &c : table.columns)
        columns << c.name + QLatin1Char(' ') + serverType(c.type);
    // Appended last, so the table's own columns keep the positions they have in SQLite. With
    // `generated always` PostgreSQL numbers the rows itself and rejects an ordinary insert that
    // supplies a value.
    columns << rowColumn + QStringLiteral(" bigint generated always as identity primary key");
    return statements(table, columns, QString());
}

} // namespace Schema
