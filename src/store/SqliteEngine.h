#pragma once
#include "store/Engine.h"

#include <QElapsedTimer>

// The SQLite file data/shujuku.db, in write-ahead-log mode while the program has it
// open where its folder can be written (a plain file with a rollback journal at rest):
// rows snapshotted by SQLite itself into a temporary table (SnapshotTable), rows found again by rowid, a transaction that
// takes the write lock at once, daily backups, and one action's bounded wait for
// a lock held by another counter.
class SqliteEngine : public Engine
{
public:
    // One action of the operator waits for a lock this long in all.
    static constexpr int LockWaitMs = 5000;
    // Tests shorten the wait (also through VANDREL_LOCK_WAIT_MS); 0 or less: LockWaitMs.
    static void setLockWaitMs(int ms);
    static int lockWaitMs();

    // Opens the file as connection `connection`; never creates it.
    static Outcome open(const QString &path, const QString &connection);

    Outcome select(const Query &q, bool withKey, int column, Select *out) const override;
    std::unique_ptr<PagedRows> snapshot(const Select &s, int field, Outcome *outcome) const override;
    bool editsRows() const override { return true; }
    QString describeError(const QSqlError &error, Access access) const override;
    void beforeStatement() override;
    void closing() override;
    QString beginText() const override { return QStringLiteral("begin immediate"); }
    bool backupsApply() const override { return true; }
    sqlite3 *backupSource() const override;
    bool isSqliteFile() const override { return true; }

private:
    QElapsedTimer m_actionClock;  // since the first statement of the action under way
};
