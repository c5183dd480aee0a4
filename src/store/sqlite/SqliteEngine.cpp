#include "store/sqlite/SqliteEngine.h"
#include "store/sqlite/SnapshotTable.h"
#include "store/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QTimer>
#include <QUrl>

#include <sqlite3.h>

namespace {

// Statements kept per connection; past it the one given back longest ago goes.
constexpr int KeptStatements = 64;

// A waiting statement tries for the lock again this often. SQLite's own handler sleeps up
// to 100 ms between tries, so that whoever asks at the right moment wins and the others
// wait out their sleeps.
constexpr int LockRetryMs = 1;

// What a statement on conn may still wait for a lock (the rest of its action's five seconds).
int g_lockWaitLeftMs = Engine::LockWaitMs;

int retryLock(void *, int tries)
{
    static QElapsedTimer waiting;
    if (tries == 0)
        waiting.start();
    const qint64 left = g_lockWaitLeftMs - waiting.elapsed();
    if (left <= 0)
        return 0;  // SQLITE_BUSY
    sqlite3_sleep(int(qMin<qint64>(LockRetryMs, left)));
    return 1;
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

// SQLite's statement under q; nullptr when it has none (not prepared, or finalized).
sqlite3_stmt *statementOf(const QSqlQuery &q)
{
    const QVariant v = q.result() ? q.result()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt *const *>(v.constData());
}

// Why the first read of the file failed, in the shop's words: busy, a journal that
// cannot be played back beside it, or damage.
QString openFailure(const QString &path, const QSqlError &error)
{
    const QString file = QDir::toNativeSeparators(path);
    const QString journal = path + (QFileInfo::exists(path + QStringLiteral("-wal")) ? QStringLiteral("-wal") : QStringLiteral("-journal"));
    const int code = error.nativeErrorCode().toInt() & 0xff;
    const QString why = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        return QStringLiteral("数据库正被另一个程序使用，等了五秒仍没有放开，请稍后再试：%1\n（%2）").arg(file, why);
    if ((code == SQLITE_READONLY || code == SQLITE_IOERR || code == SQLITE_CANTOPEN) && QFileInfo::exists(journal))
        return QStringLiteral("上次没有做完的修改留下了日志文件 %1，程序要用它把数据库恢复原样，"
                              "但数据库文件或它所在的文件夹不能写：%2\n请让这个文件夹和文件可以写，再启动程序。\n（%3）")
            .arg(QDir::toNativeSeparators(journal), file, why);
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        return QStringLiteral("数据库文件已损坏或不是数据库：%1\n%2").arg(file, error.text());
    return QStringLiteral("无法打开数据库文件：%1\n%2").arg(file, error.text());
}

} // namespace

Outcome SqliteEngine::open(const QString &path, const QString &connection)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Outcome::failure(QStringLiteral("找不到数据库文件：%1\n程序不会自己建立数据库，请把数据库文件放到这个位置。")
                                    .arg(QDir::toNativeSeparators(path)));
    if (!info.isFile())
        return Outcome::failure(QStringLiteral("数据库位置不是一个文件：%1").arg(QDir::toNativeSeparators(path)));
    // SQLite would take an empty file for an empty database, and the program would back it up and sell into it
    if (info.size() == 0)
        return Outcome::failure(QStringLiteral("无法打开数据库文件：%1\n文件是空的（0 字节）。").arg(QDir::toNativeSeparators(path)));

    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        // mode=rw: SQLite must never create the file on its own.
        QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
        url.setQuery(QStringLiteral("mode=rw"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(Engine::lockWaitMs()));
        if (!db.open()) {
            failure = QStringLiteral("无法打开数据库文件：%1\n%2").arg(QDir::toNativeSeparators(path), db.lastError().text());
        } else {
            g_lockWaitLeftMs = Engine::lockWaitMs();
            if (sqlite3 *handle = handleOf(db))
                sqlite3_busy_handler(handle, retryLock, nullptr);
            // SQLite opens lazily: read the schema once so a damaged, foreign or busy file shows now.
            QSqlQuery probe(db);
            if (!probe.exec(QStringLiteral("select count(*) from sqlite_master where lower(name) in ('%1') and type in ('table','view')")
                                .arg(Schema::names().join(QStringLiteral("','"))))
                || !probe.next()) {
                failure = openFailure(path, probe.lastError());
            } else if (probe.value(0).toInt() == 0) {
                // nothing of this program's in it: never back it up or sell into it
                failure = QStringLiteral("数据库文件里没有本程序的表（%1），程序不会使用它：%2")
                              .arg(Schema::names().join(QStringLiteral("、")), QDir::toNativeSeparators(path));
            } else {
                probe.finish();
                // Counters that share the file: with a write-ahead log the readers never hold up
                // a change, nor a change the readers (measured: README, Speed). The log needs
                // the folder writable (it keeps -wal and -shm beside the file); elsewhere a
                // rollback journal. closing() makes the file a plain one again at rest.
                const bool writable = info.isWritable() && QFileInfo(info.absolutePath()).isWritable();
                probe.exec(writable ? QStringLiteral("pragma journal_mode=WAL") : QStringLiteral("pragma journal_mode=DELETE"));
                probe.finish();
                // the log and its index are made by the first read: now, while there is room for them
                probe.exec(QStringLiteral("select count(*) from sqlite_master"));
                probe.finish();
                probe.exec(QStringLiteral("pragma synchronous=FULL"));
                probe.finish();
                // the windows' snapshots (store/SnapshotTable) are temp tables: up to 32 MiB of
                // them stay in SQLite's cache (written a third faster than through a file), what
                // goes beyond spills to a temporary file, so a million models' lists in three
                // windows do not all stay resident (233 MiB at its peak in memory, 133 MiB so)
                probe.exec(QStringLiteral("pragma temp_store=FILE"));
                probe.finish();
                probe.exec(QStringLiteral("pragma temp.cache_size=-32768"));
            }
        }
    }
    return failure.isEmpty() ? Outcome::success() : Outcome::failure(failure);
}

// The steps SQLite would take for the statement, one line each.
QString SqliteEngine::planOf(const QString &sql, const QVariantList &params)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!run(q, Statement::Read, QStringLiteral("explain query plan ") + sql, params, Access::Change))
        return QString();
    QStringList steps;
    while (q.next())
        steps << q.value(3).toString();
    return steps.join(QLatin1Char('\n'));
}

Outcome SqliteEngine::select(const Query &q, bool withKey, int column, Select *out)
{
    *out = Select{q.text, q.params};
    if (!q.described())
        return Outcome::success();
    out->withKey = withKey;
    QStringList list;
    if (withKey)
        list << QStringLiteral("rowid as ") + SnapshotTable::KeyColumn;
    if (q.columns.isEmpty())
        list << QStringLiteral("*");
    for (const QString &c : q.columns)
        list << quoted(c);
    out->sql = statement(q, list.join(QStringLiteral(", ")), q.order);
    if (column < 0 || !q.order.isEmpty())
        return Outcome::success();

    // The asked column alone, where SQLite plans both alike and so gives the rows in the
    // same order (a covering index, say, would give the column in the index's order).
    // Qt turns every column of every row into a value: one column reads in half the time.
    QString name = q.columns.value(column);
    if (q.columns.isEmpty()) {
        QSqlQuery probe(m_db);
        probe.setForwardOnly(true);
        if (!run(probe, Statement::Read, QStringLiteral("select * from %1 limit 0").arg(q.table), {}, Access::Change))
            return Outcome::success();
        name = probe.record().fieldName(column);
    }
    if (name.isEmpty())
        return Outcome::success();
    const QString key = withKey ? QStringLiteral("rowid as %1, ").arg(SnapshotTable::KeyColumn) : QString();
    const QString single = statement(q, key + quoted(name), QString());
    const QString plan = planOf(out->sql, q.params);
    if (!plan.isEmpty() && planOf(single, q.params) == plan) {
        out->sql = single;
        out->onlyColumn = true;
    }
    return Outcome::success();
}

sqlite3 *SqliteEngine::source() const
{
    return handleOf(m_db);
}

std::unique_ptr<PagedRows> SqliteEngine::snapshot(const Select &s, int field, Outcome *outcome)
{
    return SnapshotTable::copy(*this, s.sql, s.params, s.withKey, field, outcome);
}

QString SqliteEngine::describeError(const QSqlError &error, Access access) const
{
    const QString text = errorText(error);
    const QString file = QDir::toNativeSeparators(m_path);
    // SQLite's primary result code, without the extended bits
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    QString what;
    const QString full = QStringLiteral("磁盘已满（或数据库已到大小上限），这次修改不能保存：%1").arg(file);
    if (numeric) {
        switch (code) {
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:  // no journal beside the file
            if (!QFileInfo(QFileInfo(m_path).absolutePath()).isWritable())
                what = QStringLiteral("数据库文件所在的文件夹不能写（修改时要在文件旁边写日志），这次修改不能保存：%1").arg(file);
            else if (code == SQLITE_READONLY)
                what = QStringLiteral("数据库文件是只读的，这次修改不能保存：%1").arg(file);
            break;
        case SQLITE_FULL:  // on a read, where its temporary copy or sort goes
            what = access == Access::Read ? QStringLiteral("磁盘已满，这次没能读出数据：%1").arg(file) : full;
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            what = QStringLiteral("数据库正被另一个程序使用，请稍后再试：%1").arg(file);
            break;
        case SQLITE_IOERR:
            // the log's index beside the file could not grow, for want of room
            if (error.nativeErrorCode().toInt() == SQLITE_IOERR_SHMSIZE)
                what = access == Access::Read ? QStringLiteral("磁盘已满，这次没能读出数据：%1").arg(file) : full;
            else
                what = QStringLiteral("读写数据库文件时出错：%1").arg(file);
            break;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            what = QStringLiteral("数据库文件已损坏：%1").arg(file);
            break;
        default:
            break;
        }
    }
    return fileMessage(text, what);
}

// Qt's driver sizes a row by the statement's columns before its first step, where SQLite
// prepares a statement again whose tables changed: a "select *" kept from before a column
// was added would be read into too small a row. A kept statement with columns is lent only
// while the file's schema is the one it was kept under. The look stays on its row until the
// statement has run (statementDone): both read the file as of one moment, so the schema
// cannot change between them, and the statement starts no read of its own.
bool SqliteEngine::schemaUnchanged()
{
    sqlite3 *db = source();
    if (!db)
        return false;
    if (!m_schemaProbe && sqlite3_prepare_v3(db, "pragma schema_version", -1, SQLITE_PREPARE_PERSISTENT, &m_schemaProbe, nullptr) != SQLITE_OK)
        return false;
    endSchemaLook();
    const qint64 version = sqlite3_step(m_schemaProbe) == SQLITE_ROW ? sqlite3_column_int64(m_schemaProbe, 0) : -1;
    if (version >= 0 && version == m_schemaVersion) {
        m_schemaLookOpen = true;
        return true;
    }
    sqlite3_reset(m_schemaProbe);
    m_schemaVersion = version;
    m_kept.clear();
    m_keptOrder.clear();
    return false;
}

void SqliteEngine::endSchemaLook()
{
    if (m_schemaLookOpen)
        sqlite3_reset(m_schemaProbe);
    m_schemaLookOpen = false;
}

Outcome SqliteEngine::statementDone(Statement, const QSqlError &, const Outcome &o, bool, bool *again)
{
    *again = false;
    endSchemaLook();
    return o;
}

void SqliteEngine::forgetKept()
{
    m_kept.clear();
    m_keptOrder.clear();
    endSchemaLook();
    sqlite3_finalize(m_schemaProbe);
    m_schemaProbe = nullptr;
    m_schemaVersion = -1;
}

bool SqliteEngine::prepare(QSqlQuery &q, const QString &sql)
{
    auto it = m_kept.find(sql);
    if (it != m_kept.end() && sqlite3_column_count(statementOf(*it)) > 0 && !schemaUnchanged())
        it = m_kept.end();
    if (it == m_kept.end())
        return q.prepare(sql);
    // as the reader asked for it: a forward-only result holds no rows of its own
    const bool forwardOnly = q.isForwardOnly();
    q = std::move(*it);
    m_kept.erase(it);
    m_keptOrder.removeOne(sql);
    q.setForwardOnly(forwardOnly);
    return true;
}

void SqliteEngine::release(QSqlQuery &q)
{
    const QString sql = q.lastQuery();
    // Only a statement of this connection that ran without error: Qt finalizes one whose reset
    // reports an earlier failure, and it would fail every run after.
    if (sql.isEmpty() || q.lastError().isValid() || q.driver() != m_db.driver() || !m_db.isOpen()
        || m_kept.contains(sql))
        return;
    if (!statementOf(q))
        return;
    q.finish();  // reset: a statement stopped on a row would hold its read of the file open
    if (m_keptOrder.size() >= KeptStatements)
        m_kept.remove(m_keptOrder.takeFirst());
    m_kept.insert(sql, std::move(q));
    m_keptOrder << sql;
}

// A change takes the file's write lock at once, as "begin immediate" would; but that also
// opens a write on the temporary tables that hold the windows' rows, and their commit then
// walks every page of them in SQLite's cache (up to a fifth of a sale's time with the
// assembly form's lists open). A write that finds no row takes the lock on the file alone,
// waiting for it as begin immediate does.
const QString &SqliteEngine::lockTable() const
{
    if (m_lockTable.isNull()) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        m_lockTable = QStringLiteral("");
        if (q.exec(QStringLiteral("select name from main.sqlite_master where type = 'table' and lower(name) in ('%1') limit 1")
                       .arg(Schema::names().join(QStringLiteral("','"))))
            && q.next())
            m_lockTable = q.value(0).toString();
    }
    return m_lockTable;
}

QString SqliteEngine::beginText() const
{
    // none of the program's tables (the file changed under it): the plain way
    return lockTable().isEmpty() ? QStringLiteral("begin immediate") : QStringLiteral("begin");
}

QString SqliteEngine::lockText()
{
    // begin immediate takes no lock on a file opened read-only: the first write is refused
    if (lockTable().isEmpty() || sqlite3_db_readonly(source(), "main") == 1)
        return QString();
    return QStringLiteral("delete from main.%1 where 0").arg(quoted(lockTable()));
}

// The last counter to close makes the file a plain one again (rollback journal, no -wal
// and -shm beside it), as the daily copy, the restore, a read-only folder and a copy onto
// a stick expect; while others still have it open SQLite refuses at once, and it stays.
void SqliteEngine::closing()
{
    g_lockWaitLeftMs = 0;
    forgetKept();  // before the driver closes: SQLite does not close a file with a statement of its own
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("pragma journal_mode=DELETE"));
}

// An action is what runs between two turns of the event loop: its first statement
// starts the clock, and the loop's next turn ends the action. Each statement waits
// for a lock only for what is left of the action's five seconds.
Outcome SqliteEngine::statementStarts(QSqlQuery &, Statement)
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return Outcome::success();  // without an event loop there are no actions to bound
    if (!m_actionClock.isValid()) {
        m_actionClock.start();
        // the engine's own object: a turn that comes after the engine has gone finds nothing
        QTimer::singleShot(0, &m_actionEnds, [this] { m_actionClock.invalidate(); });
    }
    g_lockWaitLeftMs = int(qMax<qint64>(0, Engine::lockWaitMs() - m_actionClock.elapsed()));
    return Outcome::success();
}
