#include "store/Mod.h"
#include "store/Offline.h"
#include "store/DataFolder.h"
#include "store/AccessEngine.h"
#include "store/Numbers.h"
#include "store/ServerEngine.h"
#include "store/SqliteEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace Mod {

namespace {
const QString ConnectionName = QStringLiteral("conn");
QString g_programFolder;
bool g_folderSet = false;
} // namespace

QString programFolder()
{
    if (!g_folderSet)
        return QCoreApplication::applicationDirPath();
    return g_programFolder;
}

void setProgramFolder(const QString &folder)
{
    g_programFolder = folder;
    g_folderSet = true;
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
    return QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=DBQ=")
        + folder + QStringLiteral("\\data\\shujuku.mdb;DefaultDir=") + folder
        + QStringLiteral("\\data;Driver={Microsoft Access Driver (*.mdb)};DriverId=281;FIL=MS Access;FILEDSN=")
        + folder
        + QStringLiteral("\\data\\data.dsn;MaxBufferSize=2048;MaxScanRows=8;PageTimeout=5;"
                         "SafeTransactions=0;Threads=3;UID=admin;UserCommitSync=Yes;");
}

bool isOpen()
{
    return QSqlDatabase::contains(ConnectionName) && QSqlDatabase::database(ConnectionName, false).isOpen();
}

QSqlDatabase conn()
{
    return QSqlDatabase::database(ConnectionName, false);
}

QString connectionName()
{
    return ConnectionName;
}

void closeDatabase()
{
    Offline::closed();
    closeConnection();
}

void closeConnection()
{
    rs = std::make_shared<Recordset>();
    setEngine(nullptr);
    Server::forgetColumns();
    if (QSqlDatabase::contains(ConnectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(ConnectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(ConnectionName);
    }
}

// Opens conn through the engine's own opening and makes it the engine of conn.
template <class E, class... Args>
static Outcome openWith(Args &&...args)
{
    const Outcome o = E::open(std::forward<Args>(args)..., ConnectionName);
    if (!o) {
        closeConnection();
        return o;
    }
    setEngine(std::make_unique<E>());
    return o;
}

FileDatabase chooseFileDatabase(bool sqliteFileExists, bool accessFileExists, bool odbcDriverAvailable, bool windows)
{
    if (!accessFileExists || !odbcDriverAvailable || (!windows && sqliteFileExists))
        return FileDatabase::Sqlite;
    return FileDatabase::Access;
}

Outcome OpenDatabase()
{
    closeDatabase();
    const QString folder = programFolder();
    if (Outcome shared = DataFolder::prepare(); !shared)
        return shared;
    const Server::Dsn dsn = Server::readDsn(Server::dsnPath());
    // a file there that is no data source stops the start: the local file would be another stock
    if (const QString refused = Server::refusal(dsn); !refused.isEmpty())
        return Outcome::failure(refused);
    if (dsn.postgres) {
        // which refuses what it cannot use, never falls back to the file
        Outcome o = openWith<ServerEngine>(dsn);
        if (!o) {
            // a server that is away, not one that refused: the copy of an earlier run, if any
            if (o.connectionLost && Offline::startOffline(o.message))
                return Outcome::success();
            return o;
        }
        o = Offline::serverOpened();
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
        return openWith<AccessEngine>(folder);
    return openWith<SqliteEngine>(databasePath());
}

Outcome reconnect()
{
    if (engine().isServer() || !Offline::isOffline())
        return engine().reconnect();
    // conn is on the offline copy: the server is opened as at start-up
    closeConnection();
    return openWith<ServerEngine>(Server::readDsn(Server::dsnPath()));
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

QString describeError(const QSqlError &error)
{
    return engine().describeError(error);
}

QString quoteIdentifier(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

// The statement itself, prepared unless the engine runs it as written.
static Outcome run(QSqlQuery &q, const QString &sql, const QVariantList &params, QSqlError *error, bool *sent)
{
    engine().beforeStatement();
    bool done = false;
    *sent = false;
    if (params.isEmpty() && !engine().preparesUnbound()) {
        *sent = true;
        done = q.exec(sql);
    } else if (engine().prepare(q, sql)) {
        for (const QVariant &p : params)
            q.addBindValue(p);
        *sent = true;
        done = q.exec();
    }
    if (done)
        return Outcome::success();
    *error = q.lastError();
    return Outcome::failure(describeError(*error));
}

Outcome prepareAndExec(QSqlQuery &q, const QString &sql, const QVariantList &params)
{
    for (int attempt = 0;; ++attempt) {
        Outcome o = engine().statementStarts(q, sql);
        if (!o)
            return o;
        if (!isOpen())
            return Outcome::failure(engine().notOpenMessage());
        QSqlError error;
        bool sent = false;
        o = run(q, sql, params, &error, &sent);
        bool again = false;
        o = engine().statementDone(sql, error, o, sent, &again);
        if (!again || attempt > 0)
            return o;
        q = QSqlQuery(conn());  // the connection was made again
    }
}

Outcome execute(const QString &sql, const QVariantList &params)
{
    QSqlQuery q(conn());
    return prepareAndExec(q, sql, params);
}

Outcome readColumn(const QString &sql, int column, QStringList *out)
{
    Outcome o;
    const auto rows = Recordset::open(Query::of(sql), &o, column, Recordset::Read::Whole);
    if (!o)
        return o;
    QStringList values;
    values.reserve(rows->RecordCount());
    for (int r = 0; r < rows->RecordCount(); ++r)
        values << Numbers::fieldText(rows->valueAt(r, 0));
    *out = std::move(values);
    return o;
}

static Outcome readRowOnce(const QString &sql, qint64 offset, QVariantList *row, bool *found)
{
    *found = false;
    row->clear();
    if (offset < 0)
        return Outcome::success();
    const Query query = Query::of(sql);
    Select s;
    const Outcome ordered = engine().select(query, false, -1, &s);
    if (!ordered)
        return ordered;
    // The same query, one row: the row that stepping forward `offset` rows reaches.
    QSqlQuery q(conn());
    q.setForwardOnly(true);
    Outcome o = prepareAndExec(q, s.sql + QStringLiteral(" limit 1 offset ?"), s.params + QVariantList{offset});
    if (!o)
        return o;
    if (q.next()) {
        const int n = q.record().count();
        for (int c = 0; c < n; ++c)
            *row << q.value(c);
        *found = true;
    }
    if (q.lastError().isValid())
        return Outcome::failure(describeError(q.lastError()));
    return o;
}

Outcome readRowAt(const QString &sql, qint64 offset, QVariantList *row, bool *found)
{
    const Outcome o = readRowOnce(sql, offset, row, found);
    return Offline::answerFromCopy(o) ? readRowOnce(sql, offset, row, found) : o;
}

Transaction::Transaction()
{
    m_begun = execute(engine().beginText());
    m_active = m_begun.ok;
}

Transaction::~Transaction()
{
    if (m_active)
        execute(QStringLiteral("rollback"));
}

Outcome Transaction::commit()
{
    if (!m_active)
        return m_begun.ok ? Outcome::failure(QStringLiteral("事务已经结束。")) : m_begun;
    const Outcome o = execute(QStringLiteral("commit"));
    if (o)
        m_active = false;
    return o;
}

} // namespace Mod
