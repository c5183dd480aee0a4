#pragma once
#include "store/Engine.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSqlQuery>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// The SQLite file data/shujuku.db, in write-ahead-log mode while the program has it
// open where its folder can be written (a plain file with a rollback journal at rest):
// rows snapshotted by SQLite itself into a temporary table (SnapshotTable), rows found again by rowid, a transaction that
// takes the write lock at once, daily backups, and one action's bounded wait for
// a lock held by another counter.
class SqliteEngine : public Engine
{
public:
    // Opens the file as connection `connection`; never creates it.
    static Outcome open(const QString &path, const QString &connection);

    Outcome select(const Query &q, bool withKey, int column, Select *out) override;
    std::unique_ptr<PagedRows> snapshot(const Select &s, int field, Outcome *outcome) override;
    QString keyColumn() const override { return QStringLiteral("rowid"); }
    QString describeError(const QSqlError &error, Access access) const override;
    QString beginText() const override;
    QString lockText() override;

    SqliteEngine() = default;
    ~SqliteEngine() override
    {
        forgetKept();
        *m_handle = nullptr;
    }

    // The engine while it lasts, for what may outlive it (a window's snapshot of rows).
    using Handle = std::shared_ptr<SqliteEngine *>;
    Handle handle() const { return m_handle; }

    // SQLite's own connection under it: what the daily backup copies from.
    sqlite3 *source() const;
    // A statement of the engine's own (its temporary tables), on its connection.
    Outcome exec(QSqlQuery &q, Statement kind, const QString &sql, const QVariantList &params, Access access)
    {
        return run(q, kind, sql, params, access);
    }
    QSqlDatabase database() const { return m_db; }

protected:
    Outcome statementStarts(QSqlQuery &q, Statement kind) override;
    Outcome statementDone(Statement kind, const QSqlError &error, const Outcome &o, bool sent, bool *again) override;
    void closing() override;
    bool prepare(QSqlQuery &q, const QString &sql) override;
    void release(QSqlQuery &q) override;

private:
    QString planOf(const QString &sql, const QVariantList &params);

    // Statements given back by their readers, reset, by text: SQLite parses and plans a
    // text in about as long as it takes to read a row by its key. Each is lent to one
    // reader at a time (taken out while in use), and goes with the engine's connection.
    QHash<QString, QSqlQuery> m_kept;
    QList<QString> m_keptOrder;  // oldest first
    bool schemaUnchanged();      // since the last look; when not, nothing stays kept
    void endSchemaLook();
    void forgetKept();
    sqlite3_stmt *m_schemaProbe = nullptr;
    bool m_schemaLookOpen = false;  // the probe on its row: the file read as of that moment
    qint64 m_schemaVersion = -1;
    const QString &lockTable() const;
    mutable QString m_lockTable;  // a table of the program's in the file; null: not looked for yet

    QElapsedTimer m_actionClock;  // since the first statement of the action under way
    Handle m_handle = std::make_shared<SqliteEngine *>(this);
    QObject m_actionEnds;         // the clock's reset at the loop's next turn, gone with the engine
};
