/*
 * Ties a named Qt connection to the engine that speaks to it. An opening first closes the old
 * connection, lets the engine class open the new one under the same name, and passes the result
 * through adopt, which either installs the engine with its database and path or cleans up. From
 * then on statements, error texts and reconnecting go to the installed engine, while begin,
 * commit, rollback and the short write run on a query of their own.
 */
#include "store/Connection.h"
#include "store/access/AccessEngine.h"
#include "store/server/ServerEngine.h"
#include "store/sqlite/SqliteEngine.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>

Connection::Connection(const QString &name) : m_name(name) {}

// Whoever opened it closes it (Mod::closeDatabase); at exit the engine just goes.
Connection::~Connection() = default;

Engine &Connection::engine() const
{
    // Shared by the connections that have no engine, so callers get a reference they can use and
    // never a null.
    static Engine closed;
    return m_engine ? *m_engine : closed;
}

bool Connection::isOpen() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase Connection::database() const
{
    return m_engine ? m_engine->m_db : QSqlDatabase::database(m_name, false);
}

void Connection::close()
{
    if (m_engine)
        m_engine->closing();
    // The engine holds a handle on the database, so it goes before removeDatabase, which needs the
    // handles gone; the inner block below ends db for the same reason.
    m_engine.reset();
    m_file = nullptr;
    m_server = nullptr;
    if (QSqlDatabase::contains(m_name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
}

Outcome Connection::adopt(const Outcome &opened, std::unique_ptr<Engine> engine, const QString &path)
{
    if (!opened) {
        close();
        return opened;
    }
    m_engine = std::move(engine);
    m_engine->m_db = QSqlDatabase::database(m_name, false);
    m_engine->m_path = path;
    return opened;
}

Outcome Connection::openFile(const QString &path)
{
    close();
    auto engine = std::make_unique<SqliteEngine>();
    SqliteEngine *file = engine.get();
    // file stays valid through the move, which passes on ownership and not the object. After a
    // failure the engine is gone, so m_file is set only on success.
    const Outcome o = adopt(SqliteEngine::open(path, m_name), std::move(engine), path);
    if (o)
        m_file = file;
    return o;
}

Outcome Connection::openServer(const Server::Dsn &dsn)
{
    close();
    const Outcome opened = ServerEngine::open(dsn, m_name);
    if (!opened)
        return adopt(opened, nullptr, QString());
    auto engine = std::make_unique<ServerEngine>(QSqlDatabase::database(m_name, false));
    m_server = engine.get();
    return adopt(opened, std::move(engine), QString());
}

Outcome Connection::openAccess(const QString &folder)
{
    close();
    // its messages name the SQLite file beside it, as the program's own database
    return adopt(AccessEngine::open(folder, m_name), std::make_unique<AccessEngine>(),
                 QDir(folder).filePath(QStringLiteral("data/shujuku.db")));
}

Outcome Connection::openCopy(const QString &path, std::unique_ptr<SqliteEngine> engine)
{
    close();
    // m_file stays null here, so file() does not offer this database as the shop's own.
    return adopt(SqliteEngine::open(path, m_name), std::move(engine), path);
}

Outcome Connection::reconnect()
{
    return engine().reconnect();
}

QString Connection::describeError(const QSqlError &error, Access access) const
{
    return engine().describeError(error, access);
}

Outcome Connection::run(QSqlQuery &q, Statement kind, const QString &sql, const QVariantList &params, Access access)
{
    return engine().run(q, kind, sql, params, access);
}

namespace {
// A statement whose result nobody reads, its statement given back as it is done.
Outcome once(Connection &c, Statement kind, const QString &sql, const QVariantList &params = {})
{
    QSqlQuery q(c.database());
    const Outcome o = c.run(q, kind, sql, params);
    c.release(q);
    return o;
}
} // namespace

Outcome Connection::write(const QString &sql, const QVariantList &params)
{
    return once(*this, Statement::Write, sql, params);
}

Outcome Connection::begin()
{
    Outcome o = once(*this, Statement::Begin, engine().beginText());
    // An engine may name a lock to take right after begin. If that fails the transaction is rolled
    // back, and the lock's failure is what the caller gets.
    const QString lock = o ? engine().lockText() : QString();
    if (!lock.isEmpty()) {
        o = once(*this, Statement::Write, lock);
        if (!o)
            rollback();
    }
    return o;
}

Outcome Connection::commit()
{
    return once(*this, Statement::Commit, QStringLiteral("commit"));
}

Outcome Connection::rollback()
{
    return once(*this, Statement::Rollback, QStringLiteral("rollback"));
}
