#pragma once
#include "store/Engine.h"
#include "store/server/Server.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QByteArrayList>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>
#include <memory>

class RoundTripWatch;
struct pg_conn;

// A PostgreSQL server that several counters share (Server has data.dsn and the
// connection): rows read in the order of the hidden column vandrel_row, which is
// also each row's identity; the server's own errors in plain words.
//
// Qt's driver waits on the server without a limit, so a thread of the engine's own
// (RoundTripWatch) watches the connection's socket: when the server has sent nothing
// for the deadline while the counter waits for it, the socket is cut and the
// statement that waited fails. A dropped connection is made again at the next
// statement when nothing of the action can have been applied: never in the middle
// of a transaction, never by repeating a write.
//
// A list's or a grid's rows (snapshot) are copied as they arrive into a compact form of
// the engine's own, libpq's freed as they go; forms whose reading gave the same rows
// share one copy, and a copy does not depend on the connection.
//
// Qt's driver prepares each statement, runs it and frees it: three round trips. The
// engine keeps each statement text prepared once per connection instead, so that it
// runs in one; they are forgotten when the connection is made again or closed.
class ServerEngine : public Engine
{
public:
    static constexpr int DefaultDeadlineMs = 10000;

    // Over the connection that open made.
    explicit ServerEngine(const QSqlDatabase &db);
    ~ServerEngine() override;

    // Opens connection `connection` to the server that the data source names.
    static Outcome open(const Server::Dsn &dsn, const QString &connection);
    // How long the server may send nothing while the counter waits for it; tests
    // shorten it (also through VANDREL_SERVER_DEADLINE_MS); 0 or less: the default.
    static void setDeadlineMs(int ms);
    static int deadlineMs();
    // libpq's own connection under db (a tool's COPY); nullptr when db is not on a server.
    static pg_conn *handle(const QSqlDatabase &db);
    // What a lost outcome says of a write that had gone out: "may have been saved", and
    // what the operator is to do about it.
    static QString maybeSaved();
    static QString maybeSavedAdvice();

    // The rows that results hold (the windows' lists and grids): how many copies, and
    // their bytes. Forms that show the same rows share one.
    struct Held {
        int results = 0;
        qint64 bytes = 0;
    };
    static Held held();

    Outcome select(const Query &q, bool withKey, int column, Select *out) override;
    std::unique_ptr<PagedRows> snapshot(const Select &s, int field, Outcome *outcome) override;
    QString keyColumn() const override { return Server::RowColumn; }
    QString insertReturning() const override { return QStringLiteral(" returning ") + Server::RowColumn; }
    qint64 insertedKey(QSqlQuery &insert) const override;
    QString describeError(const QSqlError &error, Access access) const override;
    QString notOpenMessage() const override;
    // A read whose parameters ($1, …, texts) go to the server as they are, where the driver
    // would make each a quoted text inside the statement for the server to take apart again
    // (a few milliseconds a megabyte on both sides). Sent now and its rows taken later, so
    // that what the counter does in between runs while the server answers; taken before the
    // connection serves anything else. Watched, made again and told as every statement is.
    // A row's null value is a null QString.
    Outcome sendRead(const QString &sql, const QByteArrayList &params);
    Outcome takeRows(QList<QStringList> *rows, Access access);
    Outcome readRows(const QString &sql, const QByteArrayList &params, QList<QStringList> *rows, Access access);
    // Its first column.
    Outcome readTexts(const QString &sql, const QByteArray &param, QStringList *values, Access access);
    // The columns of a table as the windows know them (vandrel_row left out), in order,
    // read once per connection. *found is false when the server has no such table.
    Outcome columnsOf(const QString &table, QStringList *columns, bool *found);
    // The tables' columns are read again (a table was made anew under the program).
    void forgetColumns();

protected:
    // the server cannot prepare begin, commit and the like; nothing to bind anyway
    bool preparesUnbound() const override { return false; }
    bool prepare(QSqlQuery &q, const QString &sql) override;
    Outcome statementStarts(QSqlQuery &q, Statement kind) override;
    Outcome statementDone(Statement kind, const QSqlError &error, const Outcome &o, bool sent, bool *again) override;
    Outcome reconnect() override;

private:
    struct Columns {
        QStringList names;  // without vandrel_row
        bool hasRow = false;
    };

    bool connectionAlive() const;
    void noteAction();
    Outcome lost(bool cut, bool maybeApplied, const QString &detail);
    void forgetPrepared();

    std::unique_ptr<RoundTripWatch> m_watch;
    bool m_inTransaction = false;      // a begin went through and no commit or rollback since
    bool m_transactionBroken = false;  // the connection broke inside it: the server has rolled it back
    bool m_inAction = false;           // between the action's first statement and the loop's next turn
    bool m_actionLost = false;         // the action met a lost connection: no more tries in it
    // after m_watch: freed (one round trip each) while the connection is still watched
    QHash<QString, QSqlQuery> m_prepared;  // by statement text, on the connection as it is now
    QList<QString> m_preparedOrder;        // oldest first
    QString m_lent;                        // the text of the statement under way, when it came from m_prepared
    struct Sent {
        QByteArray sql;
        QByteArrayList params;
        bool went = false;  // out on the connection, its rows not taken yet
        QSqlError error;    // why it could not go
    };
    Sent m_sent;                           // sendRead's, until takeRows
    Outcome takeOnce(QList<QStringList> *rows, Access access, bool *again);
    QHash<QString, Columns> m_columns;     // by table name as the queries write it, lower case
    // A result whose rows are read one at a time as they arrive, before its statement's
    // watch ends (a list's or a grid's copy), while snapshot runs it.
    struct Stream {
        QSqlQuery *query;
        std::function<bool()> rows;  // false: the rows broke off
    };
    Stream *m_stream = nullptr;
    QObject m_actionEnds;                  // the action's end at the loop's next turn, gone with the engine
};
