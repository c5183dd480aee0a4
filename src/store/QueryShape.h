#pragma once
#include <QString>
#include <QVariantList>

// The plain reads the windows run, "select * from <table>" with nothing or a
// where clause after it, and a cheaper way for SQLite to give the same rows.
namespace QueryShape {

struct SimpleSelect {
    bool matched = false;
    QString table;
    QString rest;  // empty, or the " where …" that follows the table
};
SimpleSelect simpleSelect(const QString &sql);

// The same query reading only column `column` of its table, provided SQLite
// plans both alike (EXPLAIN QUERY PLAN), so that the rows come in the same
// order; empty when that does not hold. SQLite only. Qt turns every column of
// every row into a value, so one column instead of five reads in half the time.
QString singleColumn(const QString &sql, int column);

} // namespace QueryShape
