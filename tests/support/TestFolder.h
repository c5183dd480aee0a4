#pragma once
#include "store/Outcome.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>

// A temporary program folder holding data/shujuku.db, made from the schema and
// the rows the test needs; the program's folder points at it and conn is open
// while the fixture lives.
class TestFolder
{
public:
    // extraSql runs after the schema; withSchema=false leaves out the schema too.
    explicit TestFolder(const QString &extraSql = QString(), bool withSchema = true);
    ~TestFolder();

    bool ok() const { return m_outcome.ok; }
    QString error() const { return m_outcome.message; }
    QString path() const { return m_dir.path(); }
    QString dbPath() const;

    // Reads through conn: the first column of the first row, or every row.
    QVariant value(const QString &sql, const QVariantList &params = {}) const;
    QList<QVariantList> rows(const QString &sql, const QVariantList &params = {}) const;
    // Runs statements (semicolon-separated) through conn.
    bool exec(const QString &sql) const;

    static QString schemaSql();
    static QString demoSql();

private:
    QTemporaryDir m_dir;
    Outcome m_outcome;
};
