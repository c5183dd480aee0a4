#include "store/offline/CopyFile.h"
#include "store/Clock.h"
#include "store/DatabaseFile.h"
#include "store/ProgramFolder.h"
#include "store/offline/Journal.h"
#include "store/Schema.h"
#include "store/Offline.h"
#include "store/sqlite/SqliteEngine.h"
#include "store/StockAction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStorageInfo>
#include <map>
#include <sqlite3.h>

namespace Offline {

namespace CopyFile {

namespace {

const QString CopyConnection = QStringLiteral("vandrel-offline-copy");
// set once the copy has been read whole from a server: an empty copy is never sold from
constexpr int FilledVersion = 1;

QSqlError g_error;
// The copy's sync setting as last set on its connection (empty: not set since it opened):
// set only when a transaction asks for another, never twice per change.
QString g_synchronous;
// Statements of every change (the copy's updates, the journal's row), prepared once per
// connection; they go before it closes.
// (never destroyed: at the program's end its queries would outlive the driver)
std::map<QString, QSqlQuery> &g_kept = *new std::map<QString, QSqlQuery>;

// The copy's own files beside it: SQLite's log and its index, or a rollback journal left by
// a crash. They belong to the copy and go wherever it goes.
const QStringList Companions{QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Whether closing the copy's connection leaves its log as it is (a damaged copy's) or, as
// the last one, takes it into the file and deletes it.
void keepLogOnClose(const QSqlDatabase &db, bool keep)
{
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        sqlite3_db_config(*static_cast<sqlite3 *const *>(handle.constData()), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, keep ? 1 : 0, nullptr);
}

// The copy and its companions under the name `to`, all of them or none: a log left behind
// would hold the old copy's pages, which SQLite would delete or play into the next copy.
bool moveTogether(const QString &from, const QString &to)
{
    QStringList moved;
    for (const QString &file : QStringList{QString()} + Companions) {
        if (!QFileInfo::exists(from + file) && !QFileInfo(from + file).isSymLink())
            continue;
        if (!QFile::rename(from + file, to + file)) {
            for (const QString &back : moved)
                QFile::rename(to + back, from + back);
            return false;
        }
        moved << file;
    }
    return true;
}

class CopyEngine : public SqliteEngine
{
public:
    QString describeError(const QSqlError &error, Access) const override
    {
        return QStringLiteral("本机的离线副本出错：%1\n（%2）").arg(native(copyPath()), errorText(error));
    }
};

} // namespace

QString failureText(const QSqlError &error)
{
    return QStringLiteral("本机的离线副本出错：%1\n（%2）").arg(native(copyPath()), error.text());
}

Outcome failure(const QSqlQuery &q)
{
    g_error = q.lastError();
    return Outcome::failure(failureText(q.lastError()));
}

QSqlError lastError()
{
    return g_error;
}

void clearError()
{
    g_error = QSqlError();
}

Outcome exec(QSqlQuery &q, const QString &sql, const QVariantList &params)
{
    if (!q.prepare(sql))
        return failure(q);
    for (const QVariant &p : params)
        q.addBindValue(p);
    if (!q.exec())
        return failure(q);
    return Outcome::success();
}

bool exists()
{
    return QFileInfo(copyPath()).isFile();
}

Outcome open(QSqlDatabase *out)
{
    if (QSqlDatabase::contains(CopyConnection)) {
        *out = QSqlDatabase::database(CopyConnection, false);
        // a copy deleted meanwhile is made anew, not written where nobody reads it
        if (out->isOpen() && QFileInfo(copyPath()).isFile())
            return Outcome::success();
        g_kept.clear();
        out->close();
        *out = QSqlDatabase();
        QSqlDatabase::removeDatabase(CopyConnection);
    }
    // the server's rows are behind its password: the copy is its owner's (and the shop's group's)
    const DatabaseFile::Access access = DatabaseFile::privateIn(QFileInfo(copyPath()).absolutePath());
    Outcome o = QFileInfo::exists(copyPath()) ? Outcome::success() : DatabaseFile::createWith(copyPath(), access);
    // its log and the log's index as well, where an earlier run left them more open
    for (const QString &file : QStringList{QString()} + Companions)
        DatabaseFile::narrowTo(copyPath() + file, access);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), CopyConnection);
        db.setDatabaseName(copyPath());
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(Engine::lockWaitMs()));
        if (!o) {
            // not made: nothing to open
            g_error = QSqlError(QString(), o.message, QSqlError::ConnectionError, QStringLiteral("14"));
            o = Outcome::failure(QStringLiteral("无法建立本机的离线副本：%1\n（%2）").arg(native(copyPath()), o.message));
        } else if (!db.open()) {
            g_error = db.lastError();
            o = Outcome::failure(failureText(db.lastError()));
        } else {
            // Until it has shown that it can be read, the copy keeps its log as it is: SQLite
            // would otherwise take the log into a damaged file and delete it as this
            // connection closes.
            keepLogOnClose(db, true);
            QSqlQuery q(db);
            g_synchronous.clear();
            g_kept.clear();
            // A write-ahead log: a change writes its pages to the log, with no journal file
            // made and deleted per change and no sync unless the queue needs one. It stays
            // in that mode at rest: the last connection to close takes the log into the file
            // and deletes it, so that nothing lies beside the copy. (The log needs the folder
            // writable; where it is not, the copy takes no offline work anyway.)
            const QFileInfo file(copyPath());
            QStringList statements;
            if (file.isWritable() && QFileInfo(file.absolutePath()).isWritable())
                statements << QStringLiteral("pragma journal_mode=WAL");
            statements += QStringList{QStringLiteral("pragma synchronous=FULL"), StockActions::queueTable(),
                                   QStringLiteral("create table if not exists vandrel_copy_of (place text)"),
                                   QStringLiteral("create table if not exists vandrel_copy_at (at text, mark integer)"),
                                   QStringLiteral("create table if not exists vandrel_refused (seq integer, id text, "
                                                  "operation text, vals text, why text, at text)")};
            statements += Journal::tables();
            for (const Schema::Table &t : Schema::all())
                statements += Schema::sqliteStatements(t, true);
            for (int i = 0; o && i < statements.size(); ++i)
                o = exec(q, statements[i]);
            if (o)
                q.exec(Journal::checkIndex());
            if (o) {
                g_synchronous = QStringLiteral("FULL");
                keepLogOnClose(db, false);
            }
        }
        *out = db;
    }
    if (!o) {
        *out = QSqlDatabase();
        QSqlDatabase::removeDatabase(CopyConnection);
    }
    return o;
}

void close(bool damaged)
{
    g_kept.clear();
    g_synchronous.clear();
    if (QSqlDatabase::contains(CopyConnection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(CopyConnection, false);
            if (db.isOpen() && damaged)
                keepLogOnClose(db, true);
            db.close();
        }
        QSqlDatabase::removeDatabase(CopyConnection);
    }
}

Outcome execKept(QSqlDatabase &db, const QString &sql, const QVariantList &params)
{
    if (db.connectionName() != CopyConnection) {
        QSqlQuery q(db);
        return exec(q, sql, params);
    }
    auto it = g_kept.find(sql);
    if (it == g_kept.end()) {
        QSqlQuery q(db);
        if (!q.prepare(sql))
            return failure(q);
        it = g_kept.emplace(sql, q).first;
    }
    QSqlQuery &q = it->second;
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params[i]);
    const bool ran = q.exec();
    q.finish();
    return ran ? Outcome::success() : failure(q);
}

QSqlError beginWrite(QSqlDatabase &db)
{
    QSqlQuery begin(db);
    return begin.exec(QStringLiteral("begin immediate")) ? QSqlError() : begin.lastError();
}

Outcome transaction(Sync sync, const std::function<Outcome(QSqlDatabase &)> &body)
{
    g_error = QSqlError();
    QSqlDatabase db;
    Outcome o = open(&db);
    if (!o)
        return o;
    // With the log, NORMAL waits for no disk at a commit, and syncs only where the log is
    // taken into the file, so that a power cut loses at most the last changes, never the
    // file. The setting stays for what runs outside a transaction until another asks for
    // more: there only the queue's and the journal's bookkeeping, settled by identifiers.
    const QString level = sync == Sync::Full ? QStringLiteral("FULL") : QStringLiteral("NORMAL");
    if (level != g_synchronous) {
        QSqlQuery syncing(db);
        if (syncing.exec(QStringLiteral("pragma synchronous=") + level))
            g_synchronous = level;
    }
    if (const QSqlError refused = beginWrite(db); refused.isValid()) {
        g_error = refused;
        return Outcome::failure(failureText(refused));
    }
    o = body(db);
    if (o && !db.commit()) {
        g_error = db.lastError();
        o = Outcome::failure(failureText(db.lastError()));
    }
    if (!o)
        db.rollback();
    return o;
}

Outcome stamp(QSqlDatabase &db, qint64 mark)
{
    QSqlQuery q(db);
    Outcome o = exec(q, QStringLiteral("delete from vandrel_copy_at"));
    if (o)
        o = exec(q, QStringLiteral("insert into vandrel_copy_at values (?, ?)"),
                 {Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm")), mark});
    return o;
}

Outcome markFilled(QSqlDatabase &db, const QString &place)
{
    QSqlQuery q(db);
    Outcome o = exec(q, QStringLiteral("delete from vandrel_copy_of"));
    if (o)
        o = exec(q, QStringLiteral("insert into vandrel_copy_of values (?)"), {place});
    if (o)
        o = exec(q, QStringLiteral("pragma user_version = %1").arg(FilledVersion));
    return o;
}

QString copyOf(QSqlDatabase &db)
{
    QSqlQuery q(db);
    return exec(q, QStringLiteral("select place from vandrel_copy_of")) && q.next() ? q.value(0).toString() : QString();
}

bool filled(const QString &place)
{
    if (!exists())
        return false;
    QSqlDatabase db;
    if (!open(&db))
        return false;
    QSqlQuery q(db);
    return exec(q, QStringLiteral("pragma user_version")) && q.next() && q.value(0).toInt() >= FilledVersion
        && copyOf(db) == place;
}

qint64 mark(QString *at)
{
    QSqlDatabase db;
    if (!exists() || !open(&db))
        return -1;
    QSqlQuery q(db);
    if (!exec(q, QStringLiteral("select at, mark from vandrel_copy_at")) || !q.next())
        return -1;
    if (at)
        *at = q.value(0).toString();
    return q.value(1).isNull() ? -1 : q.value(1).toLongLong();
}

QString whyNotWritable(const QString &error, int code)
{
    const QFileInfo file(copyPath());
    const QString folder = file.absolutePath();
    if (file.exists() && !file.isWritable())
        return QStringLiteral("本机的离线副本 %1 是只读的").arg(native(copyPath()));
    if (!QFileInfo(folder).isWritable())
        return QStringLiteral("放离线副本的文件夹 %1 是只读的").arg(native(folder));
    const QStorageInfo disk(folder);
    if ((code & 0xff) == SQLITE_FULL || error.contains(QLatin1String("disk is full")) || (disk.isValid() && disk.bytesAvailable() < 64 * 1024))
        return QStringLiteral("放离线副本的磁盘已满（%1）").arg(native(folder));
    return QStringLiteral("本机的离线副本 %1 写不进去（%2）").arg(native(copyPath()), error);
}

QString whyNotWritable()
{
    return whyNotWritable(g_error.databaseText(), g_error.nativeErrorCode().toInt());
}

QString damaged(int *queued)
{
    auto damage = [] {
        const int code = g_error.nativeErrorCode().toInt() & 0xff;
        return code == SQLITE_CORRUPT || code == SQLITE_NOTADB ? g_error.databaseText() : QString();
    };
    QString why;
    if (queued)
        *queued = -1;
    if (!exists())
        return why;
    {
        g_error = QSqlError();
        QSqlDatabase db;
        if (open(&db)) {
            QSqlQuery q(db);
            if (exec(q, QStringLiteral("pragma quick_check(1)")) && q.next()) {
                if (q.value(0).toString() != QLatin1String("ok"))
                    why = q.value(0).toString();
            } else {
                why = damage();
            }
            q.finish();
            if (queued && !why.isEmpty() && exec(q, QStringLiteral("select count(*) from vandrel_queue")) && q.next())
                *queued = q.value(0).toInt();
            if (!why.isEmpty())
                keepLogOnClose(db, true);  // however it is closed: its log stays with it
        } else {
            why = damage();
        }
    }
    return why;
}

Damage setAsideIfDamaged()
{
    int queued = -1;
    const QString why = damaged(&queued);
    if (why.isEmpty())
        return {};
    close(true);
    const QString stem = copyPath() + QStringLiteral(".damaged-") + Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    auto taken = [](const QString &name) {
        for (const QString &file : QStringList{QString()} + Companions)
            if (QFileInfo::exists(name + file))
                return true;
        return false;
    };
    QString aside = stem;
    for (int n = 2; taken(aside); ++n)
        aside = stem + QStringLiteral("-%1").arg(n);
    const QString holds = queued > 0 ? QStringLiteral("它的队列里还有 %1 笔离线时记下、没有送到服务器的操作。").arg(queued)
        : queued == 0             ? QStringLiteral("它的队列读得出来，是空的。")
                                  : QStringLiteral("它的队列读不出来：里面也许还有离线时记下、没有送到服务器的操作，有几笔看不出来。");
    const QString head = QStringLiteral("本机的离线副本 %1 坏了，读不出来（%2）。\n%3\n").arg(native(copyPath()), why, holds);
    if (!moveTogether(copyPath(), aside))
        return {head + QStringLiteral("它不能改名放到一边，留在原处没有动。"),
                QStringLiteral("本机的离线副本 %1 坏了，又不能改名放到一边").arg(native(copyPath()))};
    return {head + QStringLiteral("它已经改名为 %1 留着，没有被覆盖（也许还能救回来，见 README）。").arg(native(aside)), QString()};
}

std::unique_ptr<SqliteEngine> engine()
{
    return std::make_unique<CopyEngine>();
}

} // namespace CopyFile

QString copyPath()
{
    return QDir(ProgramFolder::path()).filePath(QStringLiteral("data/offline-copy.db"));
}

QList<StockAction> queued()
{
    QList<StockAction> out;
    QSqlDatabase db;
    if (!CopyFile::exists() || !CopyFile::open(&db))
        return out;
    QSqlQuery q(db);
    if (!CopyFile::exec(q, QStringLiteral("select id, operation, vals from vandrel_queue order by seq")))
        return out;
    while (q.next()) {
        StockAction a;
        if (StockAction::fromQueue(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), &a))
            out << a;
    }
    return out;
}

} // namespace Offline
