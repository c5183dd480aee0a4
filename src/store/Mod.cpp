#include "store/Mod.h"
#include "store/Numbers.h"
#include "store/QueryShape.h"
#include "store/Server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QUrl>

namespace Mod {

namespace {
const QString ConnectionName = QStringLiteral("conn");
QString g_programFolder;
bool g_folderSet = false;

// One action of the operator waits for a lock this long in all, however many
// statements it runs: each statement waits only for what is left of it.
constexpr int LockWaitMs = 5000;
// A shorter wait is set only when it has fallen this far, to spare a statement each time.
constexpr int LockWaitStepMs = 250;
QElapsedTimer g_actionClock;        // since the first statement of the action under way
int g_busyTimeout = LockWaitMs;     // what SQLite waits on conn now

// An action is what runs between two turns of the event loop: its first statement
// starts the clock, and the loop's next turn ends the action.
void shortenLockWait()
{
    auto *app = QCoreApplication::instance();
    if (!app || !isSqlite())
        return;  // without an event loop there are no actions to bound
    if (!g_actionClock.isValid()) {
        g_actionClock.start();
        QTimer::singleShot(0, app, [] { g_actionClock.invalidate(); });
    }
    const int left = int(qMax<qint64>(0, LockWaitMs - g_actionClock.elapsed()));
    const bool due = left == LockWaitMs || left == 0 || left <= g_busyTimeout - LockWaitStepMs;
    if (left == g_busyTimeout || !due)
        return;
    QSqlQuery q(conn());
    if (q.exec(QStringLiteral("pragma busy_timeout = %1").arg(left)))
        g_busyTimeout = left;
}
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

bool isSqlite()
{
    return conn().driverName() == QLatin1String("QSQLITE");
}

bool isServer()
{
    return conn().driverName() == QLatin1String("QPSQL");
}

void closeDatabase()
{
    rs = std::make_shared<Recordset>();
    g_busyTimeout = LockWaitMs;  // a new connection starts with the full wait
    Server::forgetColumns();
    if (QSqlDatabase::contains(ConnectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(ConnectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(ConnectionName);
    }
}

static Outcome openAccess(const QString &folder)
{
    QString msg;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), ConnectionName);
        db.setDatabaseName(accessConnectionText(folder));
        if (!db.open(QString(), QString()))
            msg = db.lastError().text();
    }
    if (!msg.isEmpty()) {
        closeDatabase();
        return Outcome::failure(QStringLiteral("无法打开数据库 %1：%2").arg(accessDatabasePath(), msg));
    }
    return Outcome::success();
}

// Why the first read of the file failed, in the shop's words: busy, a journal that
// cannot be played back beside it, or damage.
static QString openFailure(const QString &path, const QSqlError &error)
{
    const QString file = QDir::toNativeSeparators(path);
    const QString journal = path + QStringLiteral("-journal");
    const int code = error.nativeErrorCode().toInt() & 0xff;
    const QString why = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (code == 5 || code == 6)  // SQLITE_BUSY, SQLITE_LOCKED
        return QStringLiteral("数据库正被另一个程序使用，等了五秒仍没有放开，请稍后再试：%1\n（%2）").arg(file, why);
    if ((code == 8 || code == 10 || code == 14) && QFileInfo::exists(journal))  // READONLY, IOERR, CANTOPEN
        return QStringLiteral("上次没有做完的修改留下了日志文件 %1，程序要用它把数据库恢复原样，"
                              "但数据库文件或它所在的文件夹不能写：%2\n请让这个文件夹和文件可以写，再启动程序。\n（%3）")
            .arg(QDir::toNativeSeparators(journal), file, why);
    if (code == 11 || code == 26)  // SQLITE_CORRUPT, SQLITE_NOTADB
        return QStringLiteral("数据库文件已损坏或不是数据库：%1\n%2").arg(file, error.text());
    return QStringLiteral("无法打开数据库文件：%1\n%2").arg(file, error.text());
}

static Outcome openSqlite(const QString &path)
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
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), ConnectionName);
        // mode=rw: SQLite must never create the file on its own.
        QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
        url.setQuery(QStringLiteral("mode=rw"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(LockWaitMs));
        if (!db.open()) {
            failure = QStringLiteral("无法打开数据库文件：%1\n%2").arg(QDir::toNativeSeparators(path), db.lastError().text());
        } else {
            // SQLite opens lazily: read the schema once so a damaged, foreign or busy file shows now.
            QSqlQuery probe(db);
            if (!probe.exec(QStringLiteral("select count(*) from sqlite_master where lower(name) in "
                                           "('all1','software','zhonglei','client','selldata') and type in ('table','view')"))
                || !probe.next()) {
                failure = openFailure(path, probe.lastError());
            } else if (probe.value(0).toInt() == 0) {
                // nothing of this program's in it: never back it up or sell into it
                failure = QStringLiteral("数据库文件里没有本程序的表（all1、software、zhonglei、client、selldata），"
                                         "程序不会使用它：%1").arg(QDir::toNativeSeparators(path));
            } else {
                probe.finish();
                // what the restore relies on: a journal beside the file only during a change
                probe.exec(QStringLiteral("pragma journal_mode=DELETE"));
                probe.finish();
                probe.exec(QStringLiteral("pragma synchronous=FULL"));
            }
        }
    }
    if (!failure.isEmpty()) {
        closeDatabase();
        return Outcome::failure(failure);
    }
    return Outcome::success();
}

static Outcome openServer(const Server::Dsn &dsn)
{
    const QString failure = Server::open(dsn, ConnectionName);
    if (!failure.isEmpty()) {
        closeDatabase();
        return Outcome::failure(failure);
    }
    Server::setCurrent(dsn);
    return Outcome::success();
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
    const Server::Dsn dsn = Server::readDsn(Server::dsnPath());
    if (!dsn.readable)
        return Outcome::failure(QStringLiteral("无法读取数据源文件：%1").arg(QDir::toNativeSeparators(Server::dsnPath())));
    if (dsn.postgres || dsn.postgresUnreadable)
        return openServer(dsn);  // which refuses what it cannot use, never falls back to the file
#ifdef Q_OS_WIN
    const bool windows = true;
#else
    const bool windows = false;
#endif
    if (chooseFileDatabase(QFileInfo::exists(databasePath()), QFileInfo::exists(accessDatabasePath()),
                           QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")), windows)
        == FileDatabase::Access)
        return openAccess(folder);
    return openSqlite(databasePath());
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
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.text();
    if (isServer()) {
        text = Server::plainMessage(text);
        QString what = Server::explainState(error.nativeErrorCode(), Server::place());
        if (what.isEmpty() && !conn().isOpen())
            what = Server::explainState(QStringLiteral("08000"), Server::place());
        if (what.isEmpty())
            return QStringLiteral("数据库错误：%1").arg(text);
        return QStringLiteral("%1\n（%2）").arg(what, text);
    }
    const QString file = QDir::toNativeSeparators(databasePath());
    // SQLite's primary result code, without the extended bits
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    QString what;
    if (numeric && isSqlite()) {
        switch (code) {
        case 8:   // SQLITE_READONLY
        case 14:  // SQLITE_CANTOPEN: no journal beside the file
            if (!QFileInfo(QFileInfo(databasePath()).absolutePath()).isWritable())
                what = QStringLiteral("数据库文件所在的文件夹不能写（修改时要在文件旁边写日志），这次修改不能保存：%1").arg(file);
            else if (code == 8)
                what = QStringLiteral("数据库文件是只读的，这次修改不能保存：%1").arg(file);
            break;
        case 13:  // SQLITE_FULL
            what = QStringLiteral("磁盘已满（或数据库已到大小上限），这次修改不能保存：%1").arg(file);
            break;
        case 5:  // SQLITE_BUSY
        case 6:  // SQLITE_LOCKED
            what = QStringLiteral("数据库正被另一个程序使用，请稍后再试：%1").arg(file);
            break;
        case 10:  // SQLITE_IOERR
            what = QStringLiteral("读写数据库文件时出错：%1").arg(file);
            break;
        case 11:  // SQLITE_CORRUPT
        case 26:  // SQLITE_NOTADB
            what = QStringLiteral("数据库文件已损坏：%1").arg(file);
            break;
        default:
            break;
        }
    }
    if (what.isEmpty() && (text.contains(QLatin1String("no such table")) || text.contains(QLatin1String("no such column"))
                           || text.contains(QLatin1String("has no column"))))
        what = QStringLiteral("数据库里缺少这个窗口需要的表或列：%1").arg(file);
    if (what.isEmpty())
        return QStringLiteral("数据库错误：%1").arg(text);
    return QStringLiteral("%1\n（%2）").arg(what, text);
}

QString quoteIdentifier(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

Outcome prepareAndExec(QSqlQuery &q, const QString &sql, const QVariantList &params)
{
    if (!isOpen()) {
        if (isServer())  // the driver closes conn when the server ends it
            return Outcome::failure(Server::explainState(QStringLiteral("08000"), Server::place()));
        return Outcome::failure(QStringLiteral("数据库没有打开。"));
    }
    shortenLockWait();
    if (params.isEmpty() && isServer()) {
        // the server cannot prepare begin, commit and the like; nothing to bind anyway
        if (!q.exec(sql))
            return Outcome::failure(describeError(q.lastError()));
        return Outcome::success();
    }
    if (!q.prepare(sql))
        return Outcome::failure(describeError(q.lastError()));
    for (const QVariant &p : params)
        q.addBindValue(p);
    if (!q.exec())
        return Outcome::failure(describeError(q.lastError()));
    return Outcome::success();
}

Outcome execute(const QString &sql, const QVariantList &params)
{
    QSqlQuery q(conn());
    return prepareAndExec(q, sql, params);
}

Outcome readColumn(const QString &sql, int column, QStringList *out)
{
    QString text = sql;
    if (isServer()) {
        // in the table's fixed row order; the asked column alone where the query allows
        Server::Rewrite r;
        const Outcome ordered = Server::inRowOrder(sql, &r, Server::NoKey, column);
        if (!ordered)
            return ordered;
        text = r.sql;
        if (r.onlyColumn)
            column = 0;
    } else if (isSqlite()) {
        // the asked column alone, where SQLite gives it in the same row order
        const QString single = QueryShape::singleColumn(sql, column);
        if (!single.isEmpty()) {
            text = single;
            column = 0;
        }
    }
    QSqlQuery q(conn());
    q.setForwardOnly(true);
    Outcome o = prepareAndExec(q, text, {});
    if (!o)
        return o;
    QStringList values;
    while (q.next())
        values << Numbers::fieldText(q.value(column));
    if (q.lastError().isValid())
        return Outcome::failure(describeError(q.lastError()));
    *out = std::move(values);
    return o;
}

Outcome readRowAt(const QString &sql, qint64 offset, QVariantList *row, bool *found)
{
    *found = false;
    row->clear();
    if (offset < 0)
        return Outcome::success();
    QString text = sql;
    if (isServer()) {
        Server::Rewrite r;
        const Outcome ordered = Server::inRowOrder(sql, &r);
        if (!ordered)
            return ordered;
        text = r.sql;
    }
    // The same query, one row: the row that stepping forward `offset` rows reaches.
    QSqlQuery q(conn());
    q.setForwardOnly(true);
    Outcome o = prepareAndExec(q, text + QStringLiteral(" limit 1 offset ?"), {offset});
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

Transaction::Transaction()
{
    m_begun = execute(isSqlite() ? QStringLiteral("begin immediate") : QStringLiteral("begin"));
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
