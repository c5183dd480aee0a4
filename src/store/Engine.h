#pragma once
#include "store/Outcome.h"
#include "store/Query.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>
#include <memory>

class QSqlError;
class QSqlQuery;

// What a statement is for, as its caller knows it: a read that could not be done is told
// as such, not as a change that could not be saved.
enum class Access { Change, Read };

// What differs between the databases conn can be open on: the SQLite file
// (SqliteEngine), a PostgreSQL server (ServerEngine), the Access file of the
// Windows version (AccessEngine). One is chosen when the database opens; the
// store asks it, never which database it is (the few who need what only one engine
// has, the backup's source or libpq's handle, get it from Connection::file or server).

// Rows an engine keeps for a result, read a page at a time when first looked at.
class PagedRows
{
public:
    static constexpr int PageRows = 256;
    virtual ~PagedRows() = default;
    virtual int rowCount() const = 0;
    virtual const QStringList &fields() const = 0;
    // Rows first … last (0-based, in query order) added to *rows and, with a key,
    // their identities to *keys.
    virtual Outcome read(int first, int last, QVector<QVariantList> *rows, QVector<qint64> *keys) const = 0;
};

// The statement that reads a query's rows on this engine.
struct Select {
    QString sql;
    QVariantList params;
    bool withKey = false;     // the row identity comes first, before the columns
    bool onlyColumn = false;  // the asked column alone is selected
};

// What a statement does, as its caller knows it. On a server it decides whether a
// statement whose connection broke may run once more (a read) and whether a lost one
// may have been applied (a write outside a transaction, a commit).
enum class Statement { Read, Write, Begin, Commit, Rollback };

class Engine
{
public:
    // One action of the operator waits for a row or file held by another counter this
    // long in all.
    static constexpr int LockWaitMs = 5000;
    // The wait in force: LockWaitMs, unless tests shorten it (also through
    // VANDREL_LOCK_WAIT_MS); 0 or less sets LockWaitMs back.
    static int lockWaitMs();
    static void setLockWaitMs(int ms);

    virtual ~Engine();

    // The statement for q's rows, in the engine's fixed row order: with the row's
    // identity first (withKey), or only column `column` where that gives the same
    // rows in the same order (column >= 0). A text without parts runs as written.
    virtual Outcome select(const Query &q, bool withKey, int column, Select *out);
    // The engine's own copy of the rows of s, as they stand now, read a page at a
    // time; only field `field` of it when field >= 0. nullptr: read every row now.
    virtual std::unique_ptr<PagedRows> snapshot(const Select &s, int field, Outcome *outcome);

    // The row on display found again: its identity's column (none: rows are only read),
    // how a new row's is learnt.
    bool editsRows() const { return !keyColumn().isEmpty(); }
    virtual QString keyColumn() const { return QString(); }
    virtual QString insertReturning() const { return QString(); }  // added to an insert
    virtual qint64 insertedKey(QSqlQuery &insert) const;

    virtual QString describeError(const QSqlError &error, Access access) const;
    virtual QString notOpenMessage() const;
    virtual QString beginText() const { return QStringLiteral("begin"); }
    // Run right after beginText where it is not empty: takes the write lock at once.
    virtual QString lockText() { return QString(); }

    // A name as the statement writes it: in double quotes, each one inside doubled.
    static QString quoted(const QString &name);

protected:
    friend class Connection;

    // One statement on the engine's connection, with its kind; q holds its rows afterwards.
    Outcome run(QSqlQuery &q, Statement kind, const QString &sql, const QVariantList &params, Access access);

    // Prepares sql on q; an engine may instead hand back in q the same statement
    // prepared before on its connection (values are bound afresh each time).
    virtual bool prepare(QSqlQuery &q, const QString &sql);
    // Whoever ran q is done with its rows: an engine may keep its statement for the
    // next run of the same text (q is then left empty).
    virtual void release(QSqlQuery &) {}
    // Called once as the connection is about to close.
    virtual void closing() {}
    // Around every statement: statementStarts may refuse it (the connection is gone and
    // cannot be made again safely); statementDone hands back its outcome as this engine
    // reads it (sent: the statement itself went out, not only its preparation), with
    // *again set when it should run once more (a read whose connection broke and was
    // made again).
    virtual Outcome statementStarts(QSqlQuery &, Statement) { return Outcome::success(); }
    virtual Outcome statementDone(Statement, const QSqlError &, const Outcome &o, bool /*sent*/, bool *again)
    {
        *again = false;
        return o;
    }
    // Opens the connection again on the same database and makes its settings again.
    virtual Outcome reconnect() { return Outcome::failure(notOpenMessage()); }
    // False where a statement without values runs unprepared (begin, commit, …).
    virtual bool preparesUnbound() const { return true; }

    // "select <list> from <table>[ where …][ order by …]" of q's parts.
    static QString statement(const Query &q, const QString &list, const QString &order);
    // The message for an error without a plainer reading of its own.
    QString fileMessage(const QString &text, QString what) const;
    static QString errorText(const QSqlError &error);

    QSqlDatabase m_db;  // the connection, set by Connection as it opens
    QString m_path;     // the database file, for messages
};

