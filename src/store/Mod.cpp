/*
 * Holds the one database connection behind free functions: opening picks a server or a local file,
 * and reads and writes are then handed to that connection and its engine. An opening starts by
 * closing what was open, then prepares the data folder, reads the data source and leaves at the
 * first step that fails. On a server, a counter also goes through Offline, which may put the
 * connection on the local copy instead. Row reads ask the current engine for a statement at each
 * attempt, because a lost server can change the engine between two attempts. Transaction ties a
 * begin to the lifetime of an object.
 */
#include "store/Mod.h"
#include "store/Connection.h"
#include "store/Offline.h"
#include "store/DataFolder.h"
#include "store/access/AccessEngine.h"
#include "store/Numbers.h"
#include "store/ProgramFolder.h"
#include "store/server/ServerEngine.h"
#include "store/sqlite/SqliteEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace Mod {

namespace {
const QString ConnectionName = QStringLiteral("conn");
} // namespace

QString programFolder()
{
    return ProgramFolder::path();
}

void setProgramFolder(const QString &folder)
{
    ProgramFolder::set(folder);
}

QString databasePath()
{
    return QDir(programFolder()).filePath(QStringLiteral("data/shujuku.db"));
}

QString accessDatabasePath()
{
    return QDir(programFolder()).filePath(QStringLiteral("data/shujuku.mdb"));
}

QString accessConnectionText(const QString &folder)
{
    return AccessEngine::connectionText(folder);
}

Connection &connection()
{
    // Built at the first call and kept for the rest of the run; opening and closing change its
    // state, not the object.
    static Connection c(ConnectionName);
    return c;
}

Engine &engine()
{
    return connection().engine();
}

bool isOpen()
{
    return connection().isOpen();
}

QSqlDatabase conn()
{
    return connection().database();
}

QString connectionName()
{
    return ConnectionName;
}

void closeDatabase()
{
    // Offline goes first: it stops its timers and returns to file mode, so no retry is left
    // running against a connection that was closed on purpose.
    Offline::closed();
    closeConnection();
}

void closeConnection()
{
    // The shared result is replaced before its connection closes. A window with its own shared_ptr
    // still keeps the old Recordset alive.
    rs = std::make_shared<Recordset>();
    connection().close();
}

FileDatabase chooseFileDatabase(bool sqliteFileExists, bool accessFileExists, bool odbcDriverAvailable, bool windows)
{
    // With both files and the driver present, Windows gets Access and other systems get SQLite.
    // With only the Access file and the driver, Access is chosen on either; with neither file the
    // answer is Sqlite.
    if (!accessFileExists || !odbcDriverAvailable || (!windows && sqliteFileExists))
        return FileDatabase::Sqlite;
    return FileDatabase::Access;
}

// `counter` is false for a tool: it gets the bare server connection and never reaches the calls
// that send the queue or start on the copy.
static Outcome openDatabase(bool counter)
{
    closeDatabase();
    Offline::attach(connection(), closeConnection);
    const QString folder = programFolder();
    if (Outcome shared = DataFolder::prepare(); !shared)
        return shared;
    const Server::Dsn dsn = Server::readDsn(Server::dsnPath());
    // a file there that is no data source stops the start: the local file would be another stock
    if (const QString refused = Server::refusal(dsn); !refused.isEmpty())
        return Outcome::failure(refused);
    if (dsn.postgres) {
        // which refuses what it cannot use, never falls back to the file
        Outcome o = connection().openServer(dsn);
        // Leaving here, success or not, keeps Offline in file mode, as closeDatabase set it.
        if (!counter)
            return o;
        if (!o) {
            // a server that is away, not one that refused: the copy of an earlier run, if any
            if (o.connectionLost && Offline::startOffline(o.message))
                return Outcome::success();
            return o;
        }
        // Sends the queued actions and refreshes the copy, so it needs the server connection
        // already open. It can succeed with the connection moved to the copy, if the server is
        // lost meanwhile.
        o = Offline::serverOpened();
        // serverOpened sets online mode before its checks; closing everything puts that back after
        // a failure.
        if (!o)
            closeDatabase();
        return o;
    }
#ifdef Q_OS_WIN
    const bool windows = true;
#else
    const bool windows = false;
#endif
    if (chooseFileDatabase(QFileInfo::exists(databasePath()), QFileInfo::exists(accessDatabasePath()),
                           QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")), windows)
        == FileDatabase::Access)
        return connection().openAccess(folder);
    return connection().openFile(databasePath());
}

Outcome OpenDatabase()
{
    return openDatabase(true);
}

Outcome openForTool()
{
    return openDatabase(false);
}

Outcome reconnect()
{
    // A connection on a server, or one outside offline work, is remade by its own engine. The
    // offline copy's engine knows only its file, so that case goes on to read the data source
    // again.
    if (connection().server() || !Offline::isOffline())
        return connection().reconnect();
    // conn is on the offline copy: the server is opened as at start-up
    closeConnection();
    return connection().openServer(Server::readDsn(Server::dsnPath()));
}

void LoadHardwareQueries()
{
    for (int i = 0; i < CategoryCount; ++i)
        hwQuery[i] = categoryQueryText(i);
}

void LoadKindQuery()
{
    kindQuery = QStringLiteral("select * from zhonglei");
}

void LoadClientQuery()
{
    clientQuery = QStringLiteral("select * from client");
}

QString describeError(const QSqlError &error, Access access)
{
    return engine().describeError(error, access);
}

QString quoteIdentifier(const QString &name)
{
    return Engine::quoted(name);
}

Outcome execute(const QString &sql, const QVariantList &params)
{
    return connection().write(sql, params);
}

Outcome readColumn(const Query &query, int column, QStringList *out)
{
    Outcome o;
    // Only the asked column is requested, which is why the loop reads field 0 whatever `column`
    // is.
    const auto rows = Recordset::open(query, &o, column, Recordset::Read::Whole);
    if (!o)
        return o;
    // Collected aside and moved at the end, so a failed read leaves *out as it was.
    QStringList values;
    values.reserve(rows->RecordCount());
    for (int r = 0; r < rows->RecordCount(); ++r)
        values << Numbers::fieldText(rows->valueAt(r, 0));
    *out = std::move(values);
    return o;
}

namespace {
// The first row of s into *row.
Outcome readFirstRow(const Select &s, const QString &suffix, const QVariantList &more, QVariantList *row, bool *found)
{
    QSqlQuery q(conn());
    q.setForwardOnly(true);
    // The suffix's placeholders follow those of the statement, so its values must be appended in
    // the same order.
    Outcome o = connection().read(q, s.sql + suffix, s.params + more);
    if (!o)
        return o;
    if (q.next()) {
        const int n = q.record().count();
        for (int c = 0; c < n; ++c)
            *row << q.value(c);
        *found = true;
    }
    // next() returns false both at the end of the rows and on an error; only lastError tells a
    // missing row from a failed read.
    if (q.lastError().isValid())
        return Outcome::failure(describeError(q.lastError(), Access::Read));
    q.finish();  // one row is all: the statement is free for the next pick
    connection().release(q);
    return o;
}

Outcome readRowAtOnce(const Query &query, qint64 offset, QVariantList *row, bool *found)
{
    *found = false;
    // readFirstRow appends to *row, so values from an earlier attempt must go first.
    row->clear();
    if (offset < 0)
        return Outcome::success();
    Select s;
    const Outcome ordered = engine().select(query, false, -1, &s);
    if (!ordered)
        return ordered;
    // The same query, one row: the row that stepping forward `offset` rows reaches.
    return readFirstRow(s, QStringLiteral(" limit 1 offset ?"), {offset}, row, found);
}

Outcome readRowByKeyOnce(const Query &query, qint64 key, QVariantList *row, bool *found)
{
    *found = false;
    row->clear();
    Query one = query;
    if (!one.described() || !engine().editsRows())
        return Outcome::failure(QStringLiteral("这个查询的行没有标识，不能按标识读出。"));
    // the query's own filter kept: a row that left the query is not found
    const QString byKey = engine().keyColumn() + QStringLiteral("=?");
    // The parentheses keep an "or" in the filter together: "a=1 or b=2" becomes "(a=1 or b=2) and
    // key=?". Without them, rows with a=1 would match whatever their key. The key's value goes
    // last, like its placeholder.
    one.filter = one.filter.isEmpty() ? byKey : QStringLiteral("(%1) and %2").arg(one.filter, byKey);
    one.params << key;
    Select s;
    const Outcome built = engine().select(one, false, -1, &s);
    if (!built)
        return built;
    return readFirstRow(s, QString(), {}, row, found);
}

} // namespace

// A read whose server has gone away is answered from the offline copy (its rowids are the
// server's keys), as a change would be.
Outcome readRowAt(const Query &query, qint64 offset, QVariantList *row, bool *found)
{
    // answerFromCopy returns true only after it has moved the connection to the copy, so the
    // second attempt builds its statement on the copy's engine. Its outcome is final; there is no
    // third attempt.
    const Outcome o = readRowAtOnce(query, offset, row, found);
    return Offline::answerFromCopy(o) ? readRowAtOnce(query, offset, row, found) : o;
}

Outcome readRowByKey(const Query &query, qint64 key, QVariantList *row, bool *found)
{
    const Outcome o = readRowByKeyOnce(query, key, row, found);
    return Offline::answerFromCopy(o) ? readRowByKeyOnce(query, key, row, found) : o;
}

Transaction::Transaction()
{
    m_begun = connection().begin();
    // After a failed begin the object stays inactive: the destructor rolls nothing back and commit
    // returns the begin's own error.
    m_active = m_begun.ok;
}

Transaction::~Transaction()
{
    if (m_active)
        connection().rollback();
}

Outcome Transaction::commit()
{
    if (!m_active)
        return m_begun.ok ? Outcome::failure(QStringLiteral("事务已经结束。")) : m_begun;
    const Outcome o = connection().commit();
    // A failed commit leaves the transaction active, so the destructor still rolls it back.
    if (o)
        m_active = false;
    return o;
}

} // namespace Mod
