#pragma once
#include "store/Outcome.h"
#include "support/RowOrder.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>

// A temporary program folder holding data/shujuku.db, made from the schema and
// the rows the test needs; the program's folder points at it and conn is open
// while the fixture lives.
//
// With VANDREL_TEST_PG set to a libpq conninfo of a test server
// ("host=127.0.0.1 port=5432 dbname=vandrel_test user=vandrel", the password in
// PGPASSFILE), the folder holds data/data.dsn naming that server instead, and
// the schema (data/pg_schema.sql) and the test's rows go there: each test
// process works in a database of its own, emptied for every fixture. The
// helpers below then read "rowid" as the server's vandrel_row and leave
// vandrel_row out of "select *", so the tests' own SQL runs on both engines.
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

    // The tests run against the PostgreSQL server of VANDREL_TEST_PG.
    static bool onServer();
    // On a server, the turns of the event loop after a start until the offline copy is
    // checked and whole, as on a counter that has been running a moment (at most 20 s).
    static bool waitForTheCopy();
    // The text of a statement as this engine runs it (rowid, select *).
    static QString forEngine(const QString &sql);
    // A connection of its own named `name` to the same database, as another
    // counter has it (remove it with QSqlDatabase::removeDatabase(name)).
    bool openAnother(const QString &name) const;
    // A digest of everything stored: the file's bytes, or on the server every row
    // of every table with its identity and row version, so a rewrite of the same
    // values shows too.
    QByteArray digest() const;
    // Makes `table` refuse each row write of `event` ("insert", "update" or
    // "delete") with `message`, in this engine's dialect; `when` is an optional
    // condition on new.<column>, like "new.xm='坏'". On the server `sqlState`
    // gives the refusal that SQLSTATE (for example "53100", a full disk).
    bool refuse(const QString &event, const QString &table, const QString &message,
                const QString &when = QString(), const QString &sqlState = QString()) const;
    // Takes back refuse(event, table).
    bool allow(const QString &event, const QString &table) const;

private:
    QTemporaryDir m_dir;
    Outcome m_outcome;
};
