#pragma once
#include "store/Engine.h"
#include "store/Outcome.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <memory>

class QSqlError;
class QSqlQuery;
class SqliteEngine;
class ServerEngine;
namespace Server {
struct Dsn;
}

// One connection to the database and the engine that speaks to it: it opens, closes
// and makes the connection again, and runs every statement on it, each with its kind.
class Connection
{
public:
    explicit Connection(const QString &name);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Each opening closes what was open; on failure the connection stays closed.
    // The SQLite file at path; never creates it.
    Outcome openFile(const QString &path);
    // The PostgreSQL server that the data source names.
    Outcome openServer(const Server::Dsn &dsn);
    // The Access file of the Windows version, in the program's folder.
    Outcome openAccess(const QString &folder);
    // A SQLite file under an engine of the caller's own (not the shop's file: no backups).
    Outcome openCopy(const QString &path, std::unique_ptr<SqliteEngine> engine);
    void close();
    // Opens the connection again on the same database and makes its settings again;
    // a lost outcome when the server is still away.
    Outcome reconnect();

    bool isOpen() const;
    const QString &name() const { return m_name; }
    QSqlDatabase database() const;
    // The engine it is open on; a closed connection's own while none is.
    Engine &engine() const;
    // The engine as what it is, for what only it has; nullptr when the connection is on another.
    SqliteEngine *file() const { return m_file; }  // the shop's SQLite file (the daily backup's source)
    ServerEngine *server() const { return m_server; }

    // One statement, values bound as parameters; q holds its rows afterwards.
    Outcome run(QSqlQuery &q, Statement kind, const QString &sql, const QVariantList &params = {},
                Access access = Access::Change);
    Outcome read(QSqlQuery &q, const QString &sql, const QVariantList &params = {}, Access access = Access::Read)
    {
        return run(q, Statement::Read, sql, params, access);
    }
    Outcome write(QSqlQuery &q, const QString &sql, const QVariantList &params = {})
    {
        return run(q, Statement::Write, sql, params);
    }
    Outcome write(const QString &sql, const QVariantList &params = {});
    // Done with q's rows (read to the end, or finished): its statement may serve the
    // next run of the same text; q is left empty.
    void release(QSqlQuery &q) { engine().release(q); }
    Outcome begin();
    Outcome commit();
    Outcome rollback();

    QString describeError(const QSqlError &error, Access access = Access::Change) const;

private:
    Outcome adopt(const Outcome &opened, std::unique_ptr<Engine> engine, const QString &path);

    QString m_name;
    std::unique_ptr<Engine> m_engine;
    SqliteEngine *m_file = nullptr;
    ServerEngine *m_server = nullptr;
};
