#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// The five tables of the shop's database, written once: the offline copy is made from
// this, the opening of a file checks for these names, and data/schema.sql and
// data/pg_schema.sql (the scripts that make a database) agree with it.
// Columns are read by position: their order is the tables' own.
namespace Schema {

enum class Type { Text, Real, Integer };

struct Column {
    QString name;
    Type type;
};

struct Table {
    QString name;
    QList<Column> columns;
    QString key;          // the column a stock or price change names its row by; empty: none
    QStringList indexed;  // columns with an index of their own, named <table>_<column>

    QStringList columnNames() const;
};

// all1, software, zhonglei, client, selldata.
const QList<Table> &all();
QStringList names();
// nullptr when there is no such table.
const Table *find(const QString &name);

// The statements that make the table and its indexes in a SQLite file, as they stand
// in data/schema.sql; with ifMissing, each one leaves what is already there.
QStringList sqliteStatements(const Table &table, bool ifMissing);
// The same on a server, as in data/pg_schema.sql: every table ends in rowColumn (the
// row's identity and order), whole numbers 64 bits.
QStringList serverStatements(const Table &table, const QString &rowColumn);

} // namespace Schema
