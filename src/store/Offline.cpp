#include "store/Offline.h"
#include "store/DatabaseFile.h"
#include "store/Journal.h"
#include "store/Connection.h"
#include "store/Mod.h"
#include "store/Clock.h"
#include "store/server/Server.h"
#include "store/server/ServerEngine.h"
#include "store/sqlite/SqliteEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStorageInfo>
#include <QTimer>

namespace Offline {

namespace {

enum class State { File, Online, Away };
State g_state = State::File;
QStringList g_notices;
bool g_trying = false;
bool g_leftQueued = false;  // online, with actions the server did not take the last time
QTimer *retryTimer();
QTimer *followTimer();
int g_interval = 30000;
int g_followInterval = 30000;
QTimer *checkTimer();
int g_checkInterval = 5 * 60 * 1000;
int g_checkedConnection = -1;  // Server::connectionsMade() when the journal was last checked
QStringList g_named;           // the journal's refused changes the operator has been told of
// Why the copy cannot take offline work (read-only, full disk, ...); empty when it can.
QString g_copyOff;
// Stock changes whose commit went out as the line broke and that no queue holds: the
// server's answer to their identifier settles them.
QList<StockAction> g_unsettled;
// The server was found away with no offline work possible: told once until it answers.
bool g_toldAway = false;
// A change is under way: its reads are its own, and the change decides where it goes.
int g_changing = 0;
struct Changing {
    Changing() { ++g_changing; }
    ~Changing() { --g_changing; }
};
const QString CopyConnection = QStringLiteral("vandrel-offline-copy");
// set once the copy has been read whole from a server: an empty copy is never sold from
constexpr int FilledVersion = 1;
constexpr int ConfirmedBatch = 50;

// The five tables as the copy keeps them, column for column as on the server.
struct Table {
    const char *name;
    const char *key;  // the column the row changes name it by; none for whole-table reads
    const char *columns;
    const char *create;
};
const Table Tables[] = {
    {"all1", "xh", "zl, xh, sj, bj, sl",
     "create table if not exists all1 (zl text, xh text, sj real, bj real, sl integer);"
     "create index if not exists all1_zl on all1 (zl);"
     "create index if not exists all1_xh on all1 (xh)"},
    {"software", "mc", "mc, sj, bj, sl",
     "create table if not exists software (mc text, sj real, bj real, sl integer);"
     "create index if not exists software_mc on software (mc)"},
    {"zhonglei", "", "mc", "create table if not exists zhonglei (mc text)"},
    {"client", "", "xm, dh, shj, email, dz, gzdw",
     "create table if not exists client (xm text, dh text, shj text, email text, dz text, gzdw text)"},
    {"selldata", "", "mc, sj, bj, sl, zje, lr",
     "create table if not exists selldata (mc text, sj real, bj real, sl integer, zje real, lr real)"},
};

// The copy as conn while offline: a SQLite file of its own, never backed up, and named
// as what it is in its messages.
class CopyEngine : public SqliteEngine
{
public:
    QString describeError(const QSqlError &error, Access) const override
    {
        return QStringLiteral("本机的离线副本出错：%1\n（%2）").arg(QDir::toNativeSeparators(copyPath()), errorText(error));
    }
};

// The copy's last local error, for telling a copy that cannot be written from a server failure.
QSqlError g_copyError;

QString copyFailure(const QSqlError &error)
{
    return QStringLiteral("本机的离线副本出错：%1\n（%2）").arg(QDir::toNativeSeparators(copyPath()), error.text());
}

Outcome localFailure(const QSqlQuery &q)
{
    g_copyError = q.lastError();
    return Outcome::failure(copyFailure(q.lastError()));
}

Outcome localExec(QSqlQuery &q, const QString &sql, const QVariantList &params = {})
{
    if (!q.prepare(sql))
        return localFailure(q);
    for (const QVariant &p : params)
        q.addBindValue(p);
    if (!q.exec())
        return localFailure(q);
    return Outcome::success();
}

// The copy's own connection (beside conn), made with its tables when missing.
Outcome copyDatabase(QSqlDatabase *out)
{
    if (QSqlDatabase::contains(CopyConnection)) {
        *out = QSqlDatabase::database(CopyConnection, false);
        // a copy deleted meanwhile is made anew, not written where nobody reads it
        if (out->isOpen() && QFileInfo(copyPath()).isFile())
            return Outcome::success();
        out->close();
        *out = QSqlDatabase();
        QSqlDatabase::removeDatabase(CopyConnection);
    }
    // the server's rows are behind its password: the copy is its owner's (and the shop's group's)
    const DatabaseFile::Access access = DatabaseFile::privateIn(QFileInfo(copyPath()).absolutePath());
    Outcome o = QFileInfo::exists(copyPath()) ? Outcome::success() : DatabaseFile::createWith(copyPath(), access);
    DatabaseFile::narrowTo(copyPath(), access);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), CopyConnection);
        db.setDatabaseName(copyPath());
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteEngine::LockWaitMs));
        if (!o) {
            // not made: nothing to open
            g_copyError = QSqlError(QString(), o.message, QSqlError::ConnectionError, QStringLiteral("14"));
            o = Outcome::failure(QStringLiteral("无法建立本机的离线副本：%1\n（%2）").arg(QDir::toNativeSeparators(copyPath()), o.message));
        } else if (!db.open()) {
            g_copyError = db.lastError();
            o = Outcome::failure(copyFailure(db.lastError()));
        } else {
            QSqlQuery q(db);
            QStringList statements{QStringLiteral("pragma synchronous=FULL"), StockActions::queueTable(),
                                   QStringLiteral("create table if not exists vandrel_copy_of (place text)"),
                                   QStringLiteral("create table if not exists vandrel_copy_at (at text, mark integer)"),
                                   QStringLiteral("create table if not exists vandrel_refused (seq integer, id text, "
                                                  "operation text, vals text, why text, at text)")};
            statements += Journal::tables();
            for (const Table &t : Tables)
                statements += QString::fromLatin1(t.create).split(QLatin1Char(';'));
            for (int i = 0; o && i < statements.size(); ++i)
                o = localExec(q, statements[i]);
        }
        *out = db;
    }
    if (!o) {
        *out = QSqlDatabase();
        QSqlDatabase::removeDatabase(CopyConnection);
    }
    return o;
}

const Table *tableNamed(const QString &name)
{
    for (const Table &t : Tables)
        if (name == QLatin1String(t.name))
            return &t;
    return nullptr;
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The rows that `select` reads on the server (vandrel_row, then the table's columns) into
// the copy, each under its vandrel_row as rowid so the copy keeps the server's order;
// `clear` first removes the rows they replace.
Outcome storeRows(QSqlDatabase &db, const Table &t, const QString &select, const QVariantList &params,
                  const QString &clear, const QVariantList &clearParams)
{
    const QString columns = QString::fromLatin1(t.columns);
    QSqlQuery server(Mod::conn());
    server.setForwardOnly(true);
    Outcome o = Mod::connection().read(server, select, params, Access::Change);
    if (!o)
        return o;
    QSqlQuery local(db);
    if (!clear.isEmpty() && !(o = localExec(local, clear, clearParams)))
        return o;
    const int n = int(columns.count(QLatin1Char(','))) + 1;
    const QString insert = QStringLiteral("insert or replace into %1 (rowid, %2) values (?%3)")
                               .arg(QString::fromLatin1(t.name), columns, QStringLiteral(", ?").repeated(n));
    if (!local.prepare(insert))
        return localFailure(local);
    while (server.next()) {
        for (int c = 0; c <= n; ++c)
            local.addBindValue(server.value(c));
        if (!local.exec())
            return localFailure(local);
    }
    if (server.lastError().isValid())
        return Outcome::failure(Mod::describeError(server.lastError()));
    return Outcome::success();
}

QString selectRows(const Table &t)
{
    return QStringLiteral("select %1, %2 from %3").arg(Server::RowColumn, QString::fromLatin1(t.columns), QString::fromLatin1(t.name));
}

// Replaces the copy's rows of `t` (those of one name, or all) with the server's.
Outcome copyRows(QSqlDatabase &db, const Table &t, const QString &name)
{
    const QString table = QString::fromLatin1(t.name);
    const QString order = QStringLiteral(" order by ") + Server::RowColumn;
    if (name.isNull())
        return storeRows(db, t, selectRows(t) + order, {}, QStringLiteral("delete from %1").arg(table), {});
    const QString where = QStringLiteral(" where %1 = ?").arg(QString::fromLatin1(t.key));
    return storeRows(db, t, selectRows(t) + where + order, {name}, QStringLiteral("delete from %1").arg(table) + where, {name});
}

// The server's horizon: every transaction before it has ended, so a row changed since
// carries an xmin at or after it (the 64-bit figure, with its epoch).
Outcome serverMark(qint64 *mark)
{
    QSqlQuery q(Mod::conn());
    q.setForwardOnly(true);
    const Outcome o = Mod::connection().read(q, QStringLiteral("select txid_snapshot_xmin(txid_current_snapshot())"), {}, Access::Change);
    if (!o)
        return o;
    if (!q.next())
        return Outcome::failure(Mod::describeError(q.lastError()));
    *mark = q.value(0).toLongLong();
    return Outcome::success();
}

// The rows of `t` changed on the server since `since`; the whole table when rows were
// added or removed (a removed row leaves no xmin behind).
Outcome followRows(QSqlDatabase &db, const Table &t, qint64 since)
{
    const QString table = QString::fromLatin1(t.name);
    QSqlQuery server(Mod::conn());
    server.setForwardOnly(true);
    Outcome o = Mod::connection().read(
        server, QStringLiteral("select count(*), coalesce(sum(%1), 0)::bigint from %2").arg(Server::RowColumn, table), {}, Access::Change);
    if (!o)
        return o;
    if (!server.next())
        return Outcome::failure(Mod::describeError(server.lastError()));
    const qint64 count = server.value(0).toLongLong();
    const qint64 sum = server.value(1).toLongLong();
    server.finish();
    QSqlQuery local(db);
    if (!(o = localExec(local, QStringLiteral("select count(*), coalesce(sum(rowid), 0) from %1").arg(table))))
        return o;
    if (!local.next() || local.value(0).toLongLong() != count || local.value(1).toLongLong() != sum)
        return copyRows(db, t, QString());
    local.finish();
    // xmin is the transaction's 32 bits: compared around the circle, as the server does
    return storeRows(db, t,
                     selectRows(t)
                         + QStringLiteral(" where (xmin::text::bigint - ? + 4294967296) % 4294967296 < 2147483648 order by ")
                         + Server::RowColumn,
                     {since % 4294967296LL}, QString(), {});
}

// Runs `body` on the copy's connection in one local transaction. Online the copy is a
// cache of the server: its writes wait for no disk, unless the queue holds something.
// A write transaction on the copy taken at once: another counter sharing the folder may
// hold the copy, and a transaction that read first and then wants to write is refused at
// once ("database is locked") instead of waiting its turn.
QSqlError beginWrite(QSqlDatabase &db)
{
    QSqlQuery begin(db);
    return begin.exec(QStringLiteral("begin immediate")) ? QSqlError() : begin.lastError();
}

template <class F> Outcome inCopy(F &&body)
{
    g_copyError = QSqlError();
    QSqlDatabase db;
    Outcome o = copyDatabase(&db);
    if (!o)
        return o;
    QSqlQuery sync(db);
    sync.exec(g_leftQueued || g_state == State::Away ? QStringLiteral("pragma synchronous=FULL")
                                                      : QStringLiteral("pragma synchronous=OFF"));
    if (const QSqlError refused = beginWrite(db); refused.isValid()) {
        g_copyError = refused;
        return Outcome::failure(copyFailure(refused));
    }
    o = body(db);
    if (o && !db.commit()) {
        g_copyError = db.lastError();
        o = Outcome::failure(copyFailure(db.lastError()));
    }
    if (!o)
        db.rollback();
    sync.exec(QStringLiteral("pragma synchronous=FULL"));
    return o;
}

Outcome stamp(QSqlDatabase &db, qint64 mark)
{
    QSqlQuery q(db);
    Outcome o = localExec(q, QStringLiteral("delete from vandrel_copy_at"));
    if (o)
        o = localExec(q, QStringLiteral("insert into vandrel_copy_at values (?, ?)"),
                      {Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm")), mark});
    return o;
}

Outcome readWhole()
{
    qint64 mark = 0;
    const Outcome marked = serverMark(&mark);
    if (!marked)
        return marked;
    return inCopy([&](QSqlDatabase &db) {
        Outcome o;
        for (const Table &t : Tables)
            if (o)
                o = copyRows(db, t, QString());
        QSqlQuery q(db);
        if (o)
            o = localExec(q, QStringLiteral("delete from vandrel_copy_of"));
        if (o)
            o = localExec(q, QStringLiteral("insert into vandrel_copy_of values (?)"), {Server::place()});
        if (o)
            o = localExec(q, QStringLiteral("pragma user_version = %1").arg(FilledVersion));
        if (o)
            o = stamp(db, mark);
        return o;
    });
}

// The server and database the copy was read from; empty before its first reading.
QString copyOf(QSqlDatabase &db)
{
    QSqlQuery q(db);
    return localExec(q, QStringLiteral("select place from vandrel_copy_of")) && q.next() ? q.value(0).toString() : QString();
}

// A copy read whole from this very server and database: a copy of another shop's is never sold from.
bool copyFilled(const QString &place)
{
    if (!QFileInfo(copyPath()).isFile())
        return false;
    QSqlDatabase db;
    if (!copyDatabase(&db))
        return false;
    QSqlQuery q(db);
    return localExec(q, QStringLiteral("pragma user_version")) && q.next() && q.value(0).toInt() >= FilledVersion
        && copyOf(db) == place;
}

// When the copy was last brought up to date, and the server's horizon then (-1: unknown).
qint64 copyMark(QString *at = nullptr)
{
    QSqlDatabase db;
    if (!QFileInfo(copyPath()).isFile() || !copyDatabase(&db))
        return -1;
    QSqlQuery q(db);
    if (!localExec(q, QStringLiteral("select at, mark from vandrel_copy_at")) || !q.next())
        return -1;
    if (at)
        *at = q.value(0).toString();
    return q.value(1).isNull() ? -1 : q.value(1).toLongLong();
}

// The copy brought up to date: the rows changed since its last reading, or all of it when
// that is not known (a new copy, a server that went back in time, `whole`).
Outcome refresh(bool whole)
{
    const qint64 since = whole || !copyFilled(Server::place()) ? -1 : copyMark();
    if (since < 0)
        return readWhole();
    qint64 now = 0;
    const Outcome marked = serverMark(&now);
    if (!marked)
        return marked;
    if (now < since)
        return readWhole();
    return inCopy([&](QSqlDatabase &db) {
        Outcome o;
        for (const Table &t : Tables)
            if (o)
                o = followRows(db, t, since);
        return o ? stamp(db, now) : o;
    });
}

QTimer *retryTimer()
{
    static QTimer *timer = [] {
        auto *t = new QTimer(monitor());
        QObject::connect(t, &QTimer::timeout, [] { tryServer(); });
        return t;
    }();
    return timer;
}

void followServer();

QTimer *followTimer()
{
    static QTimer *timer = [] {
        auto *t = new QTimer(monitor());
        QObject::connect(t, &QTimer::timeout, [] { followServer(); });
        return t;
    }();
    return timer;
}

void notify(const QString &text)
{
    g_notices << text;
    emit monitor()->noticed();
}

// Why the copy could not be written, in the shop's words: the file, its folder or the disk.
QString whyNotWritable(const QString &error, int code)
{
    const QFileInfo file(copyPath());
    const QString folder = file.absolutePath();
    if (file.exists() && !file.isWritable())
        return QStringLiteral("本机的离线副本 %1 是只读的").arg(native(copyPath()));
    if (!QFileInfo(folder).isWritable())
        return QStringLiteral("放离线副本的文件夹 %1 是只读的").arg(native(folder));
    const QStorageInfo disk(folder);
    if ((code & 0xff) == 13 || error.contains(QLatin1String("disk is full")) || (disk.isValid() && disk.bytesAvailable() < 64 * 1024))
        return QStringLiteral("放离线副本的磁盘已满（%1）").arg(native(folder));
    return QStringLiteral("本机的离线副本 %1 写不进去（%2）").arg(native(copyPath()), error);
}

QString whyNotWritable()
{
    return whyNotWritable(g_copyError.databaseText(), g_copyError.nativeErrorCode().toInt());
}

// The counter can work offline, or not and why; told when it changes.
void setCopyOff(const QString &why)
{
    if (why == g_copyOff)
        return;
    const bool wasOff = !g_copyOff.isEmpty();
    g_copyOff = why;
    if (!why.isEmpty())
        notify(QStringLiteral("%1，这个柜台不能离线工作：服务器断开时什么也记不下来，要等服务器回来。").arg(why));
    else if (wasOff)
        notify(QStringLiteral("本机的离线副本又能写入了，这个柜台又可以离线工作。"));
}

// What an attempt to bring the copy up to date says of it: written, or not writable.
void noteCopy(const Outcome &o)
{
    if (o)
        setCopyOff(QString());
    else if (g_copyError.isValid())
        setCopyOff(whyNotWritable());
}

// conn on the copy, as a file: what the windows read offline.
bool openCopyAsConn()
{
    Mod::closeConnection();
    if (!Mod::connection().openCopy(copyPath(), std::make_unique<CopyEngine>())) {
        Mod::closeConnection();
        return false;
    }
    return true;
}

QString offlineTerms()
{
    QString at;
    copyMark(&at);
    return QStringLiteral("售出电脑、售出软件和进货照常记下，服务器回来后自动送过去；"
                          "价格设定和客户信息要等服务器回来才能修改。")
        + (at.isEmpty() ? QString()
                        : QStringLiteral("\n离线时看到的库存是 %1 从服务器读来的，加上这个柜台之后记下的变动；"
                                         "别的柜台在那以后的变动，要等服务器回来才看得到。")
                              .arg(at));
}

bool goOffline(bool quietly)
{
    if (!g_copyOff.isEmpty()) {
        if (!quietly && !g_toldAway)
            notify(QStringLiteral("与%1的连接断开了。%2，这个柜台不能离线工作：服务器回来之前什么也不能记下，"
                                  "售出和进货都要等服务器回来再做。")
                       .arg(Server::place(), g_copyOff));
        g_toldAway = true;
        return false;
    }
    if (!copyFilled(Server::place()) || !openCopyAsConn())
        return false;
    g_state = State::Away;
    followTimer()->stop();
    retryTimer()->start(g_interval);
    if (!quietly) {
        notify(QStringLiteral("与%1的连接断开了，现在离线工作。\n%2").arg(Server::place(), offlineTerms()));
        emit monitor()->stateChanged(true);
    }
    return true;
}

// A copy that SQLite cannot read (cut short, overwritten) is set aside under a name of its
// own, never overwritten, since it may be mended; what it says to the operator, or nothing.
QString setAsideIfDamaged()
{
    if (!QFileInfo(copyPath()).isFile())
        return QString();
    auto damage = [] {
        const int code = g_copyError.nativeErrorCode().toInt() & 0xff;
        return code == 11 || code == 26 ? g_copyError.databaseText() : QString();  // CORRUPT, NOTADB
    };
    QString why;
    int queued = -1;
    {
        g_copyError = QSqlError();
        QSqlDatabase db;
        if (copyDatabase(&db)) {
            QSqlQuery q(db);
            if (localExec(q, QStringLiteral("pragma quick_check(1)")) && q.next()) {
                if (q.value(0).toString() != QLatin1String("ok"))
                    why = q.value(0).toString();
            } else {
                why = damage();
            }
            q.finish();
            if (!why.isEmpty() && localExec(q, QStringLiteral("select count(*) from vandrel_queue")) && q.next())
                queued = q.value(0).toInt();
        } else {
            why = damage();
        }
    }
    if (why.isEmpty())
        return QString();
    if (QSqlDatabase::contains(CopyConnection)) {
        QSqlDatabase::database(CopyConnection, false).close();
        QSqlDatabase::removeDatabase(CopyConnection);
    }
    const QString stem = copyPath() + QStringLiteral(".damaged-") + Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo::exists(aside + QStringLiteral("-journal")); ++n)
        aside = stem + QStringLiteral("-%1").arg(n);
    const QString holds = queued > 0 ? QStringLiteral("它的队列里还有 %1 笔离线时记下、没有送到服务器的操作。").arg(queued)
        : queued == 0             ? QStringLiteral("它的队列读得出来，是空的。")
                                  : QStringLiteral("它的队列读不出来：里面也许还有离线时记下、没有送到服务器的操作，有几笔看不出来。");
    const QString head = QStringLiteral("本机的离线副本 %1 坏了，读不出来（%2）。\n%3\n").arg(native(copyPath()), why, holds);
    if (!QFile::rename(copyPath(), aside)) {
        setCopyOff(QStringLiteral("本机的离线副本 %1 坏了，又不能改名放到一边").arg(native(copyPath())));
        return head + QStringLiteral("它不能改名放到一边，留在原处没有动。");
    }
    const QString journal = copyPath() + QStringLiteral("-journal");
    if (QFileInfo::exists(journal))
        QFile::rename(journal, aside + QStringLiteral("-journal"));
    return head + QStringLiteral("它已经改名为 %1 留着，没有被覆盖（也许还能救回来，见 README）。").arg(native(aside));
}

// What one replay did, for the operator.
struct Replayed {
    int sent = 0;
    QStringList unmatched;  // sent, with a model the server no longer has (it changed nothing)
    QStringList refused;    // taken out of the queue: the server will never take them
    QStringList stuck;      // still queued: a failure that needs the server mended, not the operator
    bool held = false;      // stopped at a passing failure (a lock, a conflict): sent again soon
    QString foreign;        // the queue belongs to another server
};

// Sends the queue, in order, each action in a transaction of its own with its identifier.
// An action the server has already is only dropped. A passing failure stops the replay
// until the next try; one the server will never take leaves the queue (kept aside in the
// copy) before the operator is told, so that booking it by hand cannot count it twice.
Outcome replay(Replayed *out)
{
    // a copy that cannot be opened holds no queue: no offline work on this counter
    QSqlDatabase db;
    if (!copyDatabase(&db))
        return Outcome::success();
    QSqlQuery q(db);
    if (!localExec(q, QStringLiteral("select seq, id, operation, vals from vandrel_queue order by seq")))
        return Outcome::success();
    // another server's queue (the folder moved, data.dsn changed) is never sent here
    const QString of = copyOf(db);
    if (!of.isEmpty() && of != Server::place()) {
        QSqlQuery n(db);
        if (localExec(n, QStringLiteral("select count(*) from vandrel_queue")) && n.next() && n.value(0).toInt() > 0) {
            out->foreign = QStringLiteral("本机的离线副本 %1 是从%2读来的，不是%3：它队列里的 %4 笔操作不会送到这里，"
                                          "这个柜台也不能离线工作，直到处理好（见 README）。")
                               .arg(native(copyPath()), of, Server::place())
                               .arg(n.value(0).toInt());
            return Outcome::success();
        }
    }
    struct Row {
        qint64 seq;
        StockAction action;
        bool readable;
        QString operation, values;
    };
    QList<Row> rows;
    while (q.next()) {
        Row r{q.value(0).toLongLong(), {}, false, q.value(2).toString(), q.value(3).toString()};
        r.readable = StockAction::fromQueue(q.value(1).toString(), r.operation, r.values, &r.action);
        if (!r.readable)
            r.action.id = q.value(1).toString();
        rows << r;
    }
    q.finish();
    // What the server confirmed leaves the queue a batch at a time, to spare a disk
    // flush per action: a row still queued after a crash is settled by its identifier.
    QVariantList confirmed;
    auto leave = [&] {
        if (confirmed.isEmpty())
            return;
        const bool started = !beginWrite(db).isValid();
        QSqlQuery done(db);
        // the server's confirmation moves it to the journal, in the same local transaction
        bool ok = Journal::keepQueued(db, confirmed, Server::place()).ok
            && done.prepare(QStringLiteral("delete from vandrel_queue where seq = ?"));
        for (int i = 0; ok && i < confirmed.size(); ++i) {
            done.addBindValue(confirmed[i]);
            ok = done.exec();
        }
        if (started && ok && db.commit())
            out->sent += int(confirmed.size());
        else if (started)
            db.rollback();
        confirmed.clear();
    };
    // out of the queue, into vandrel_refused, in one local transaction
    auto setAside = [&](const Row &r, const QString &why) {
        const bool started = !beginWrite(db).isValid();
        QSqlQuery aside(db);
        const bool ok = localExec(aside, QStringLiteral("insert into vandrel_refused values (?, ?, ?, ?, ?, ?)"),
                                  {r.seq, r.action.id, r.operation, r.values, why, Clock::now().toString(Qt::ISODate)})
            && localExec(aside, QStringLiteral("delete from vandrel_queue where seq = ?"), {r.seq});
        if (started && ok && db.commit())
            return true;
        if (started)
            db.rollback();
        return false;
    };
    for (const Row &r : rows) {
        if (!r.readable) {
            const QString line = QStringLiteral("%1：这一行读不懂（%2 %3）").arg(r.action.id, r.operation, r.values);
            (setAside(r, line) ? out->refused : out->stuck) << line;
            continue;
        }
        QStringList unmatched;
        const Outcome o = StockActions::send(r.action, &unmatched);
        if (o.connectionLost) {
            leave();
            return o;
        }
        if (o.transient) {
            leave();
            out->held = true;
            return Outcome::success();
        }
        if (!o) {
            const QString line = QStringLiteral("%1（%2）：%3").arg(r.action.describe(), r.action.id, o.message);
            (o.refused && setAside(r, line) ? out->refused : out->stuck) << line;
            continue;
        }
        for (const QString &name : unmatched)
            out->unmatched << StockActions::unmatchedLine(r.action, name);
        confirmed << r.seq;
        if (confirmed.size() >= ConfirmedBatch)
            leave();
    }
    leave();
    return Outcome::success();
}

// A change the server confirmed, kept in the copy's journal (for a server that loses it).
void keepInJournal(const StockAction &a)
{
    if (QFileInfo(copyPath()).isFile())
        inCopy([&](QSqlDatabase &db) { return Journal::keep(db, a, Server::place()); });
}

// What the journal holds and the server lacks, sent again; what the operator must know
// of it in *report. Only a lost connection stops it: the journal is a net, never a wall.
Outcome resendJournal(QString *report)
{
    g_checkedConnection = Server::connectionsMade();
    checkTimer()->start(g_checkInterval);
    QSqlDatabase db;
    if (!QFileInfo(copyPath()).isFile() || !copyDatabase(&db))
        return Outcome::success();
    Journal::Resent r;
    const Outcome o = Journal::resend(db, Server::place(), Server::keepDays(), &r);
    if (o.connectionLost)
        return o;
    *report = Journal::report(Server::place(), r, g_named);
    g_named = r.refusedIds;
    return Outcome::success();
}

// The changes whose outcome was lost with no queue to hold them: each applied now by its
// identifier (nothing happens when the server had it), and the operator told which it was.
Outcome settleUnknown(QStringList *lines)
{
    while (!g_unsettled.isEmpty()) {
        const StockAction a = g_unsettled.first();
        bool already = false;
        const Outcome o = StockActions::apply(a, StockActions::Mark::Applied, nullptr, false, &already);
        if (o.connectionLost || o.transient)
            return o;
        g_unsettled.removeFirst();
        if (o)
            keepInJournal(a);
        if (!o)
            *lines << QStringLiteral("%1（%2）：服务器当时没有保存，现在补记也没有成功，库存没有改动；需要的话请再做一次。\n（%3）")
                          .arg(a.describe(), a.id, o.message);
        else if (already)
            *lines << QStringLiteral("%1（%2）：断线前服务器已经保存了，只记了一次。请不要重做。").arg(a.describe(), a.id);
        else
            *lines << QStringLiteral("%1（%2）：断线前服务器没有保存，程序现在补记上了，只记一次。请不要重做。").arg(a.describe(), a.id);
    }
    return Outcome::success();
}

// The queue sent, the lost changes settled and the copy brought up to date; what the
// operator must know about it. `retry`: the queue's rest once more, said only when news.
Outcome settle(QString *report, int *sentOut = nullptr, bool retry = false)
{
    // what the server lost first: it was done before anything in the queue
    QString lost;
    if (!retry) {
        const Outcome j = resendJournal(&lost);
        if (j.connectionLost)
            return j;
    }
    Replayed r;
    Outcome o = replay(&r);
    if (o.connectionLost)
        return o;
    QStringList settled;
    o = settleUnknown(&settled);
    if (o.connectionLost)
        return o;
    g_toldAway = false;
    if (sentOut)
        *sentOut = r.sent;
    const bool foreign = !r.foreign.isEmpty();
    // what the server did not take is tried again every so often while it answers
    g_leftQueued = !foreign && (r.held || !r.stuck.isEmpty());
    if (g_leftQueued || !g_unsettled.isEmpty())
        retryTimer()->start(g_interval);
    else
        retryTimer()->stop();
    if (!foreign && (!retry || r.sent > 0 || !settled.isEmpty())) {
        // rows the copy changed and the server did not: read whole
        o = refresh(!r.refused.isEmpty() || g_leftQueued);
        if (o.connectionLost)
            return o;
        noteCopy(o);
    }
    QStringList lines;
    if (!lost.isEmpty())
        lines << lost;
    if (r.sent > 0)
        lines << QStringLiteral("离线时记下的 %1 笔操作已经送到服务器。").arg(r.sent);
    lines << r.unmatched << settled;
    if (foreign)
        lines << r.foreign;
    if (!r.refused.isEmpty())
        lines << QStringLiteral("下面 %1 笔离线时记下的操作服务器不能接受，已经从本机的队列里拿掉，不会再送出；"
                                "要记下的话，请照它重新做一次：")
                     .arg(r.refused.size())
              << r.refused;
    if (!r.stuck.isEmpty() && !retry)
        lines << QStringLiteral("下面 %1 笔离线时记下的操作服务器这次没有接受，仍留在本机的队列里，别的操作照常送出；"
                                "程序会每隔一会再送一次，请不要自己再记（否则会记两次），服务器的问题请按 README 处理：")
                     .arg(r.stuck.size())
              << r.stuck;
    *report = lines.join(QLatin1Char('\n'));
    return Outcome::success();
}

// A stock change the server took, done to the copy as well: no read from the server, no
// wait for the disk (the copy follows the server a little later in any case).
void noteInCopy(const StockAction &a)
{
    if (!g_copyOff.isEmpty() || !QFileInfo(copyPath()).isFile())
        return;
    noteCopy(inCopy([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        Outcome o;
        for (const QString &name : a.names)
            if (o)
                o = localExec(q, a.change(), {a.quantity, name});
        // the confirmation kept with it, in the same local transaction
        return o ? Journal::keep(db, a, Server::place()) : o;
    }));
}

// A change whose commit went out as the line broke and that the queue cannot hold: never
// a failure; settled by its identifier once the server answers.
Outcome unsettled(const StockAction &a, const Outcome &lost)
{
    if (!lost.maybeApplied)
        return lost;
    g_unsettled << a;
    retryTimer()->start(g_interval);
    Outcome o = lost;
    o.message.replace(ServerEngine::maybeSavedAdvice(),
                      QStringLiteral("请不要重做：服务器一回答，程序就按这次修改的编号查明它有没有保存，"
                                     "没有保存的由程序补记上（只记一次），然后告诉你结果。"));
    return o;
}

// Online, every so often: the rows other counters changed, into the copy.
void followServer()
{
    if (g_state != State::Online || g_trying)
        return;
    g_trying = true;
    const Outcome o = refresh(false);
    if (!o.connectionLost)
        noteCopy(o);
    g_trying = false;
    if (o.connectionLost)
        goOffline(false);
}

// Online: the journal checked again (every few minutes, and after a connection made anew).
void checkJournal()
{
    if (g_state != State::Online || g_trying)
        return;
    g_trying = true;
    QString report;
    const Outcome o = resendJournal(&report);
    g_trying = false;
    if (o.connectionLost) {
        goOffline(false);
    } else if (!report.isEmpty()) {
        noteCopy(refresh(false));
        notify(report);
    }
}

void checkIfConnectedAnew()
{
    if (g_state == State::Online && Server::connectionsMade() != g_checkedConnection)
        checkJournal();
}

QTimer *checkTimer()
{
    static QTimer *timer = [] {
        auto *t = new QTimer(monitor());
        QObject::connect(t, &QTimer::timeout, [] { checkJournal(); });
        return t;
    }();
    return timer;
}

} // namespace

Monitor *monitor()
{
    static Monitor *m = new Monitor;
    return m;
}

QString copyPath()
{
    return QDir(Mod::programFolder()).filePath(QStringLiteral("data/offline-copy.db"));
}

bool isOffline()
{
    return g_state == State::Away;
}

bool serverMode()
{
    return g_state != State::File;
}

QString offlineWorkOff()
{
    return g_copyOff;
}

QStringList takeNotices()
{
    QStringList out;
    out.swap(g_notices);
    return out;
}

void setRetryInterval(int ms)
{
    g_interval = ms;
    if (retryTimer()->isActive())
        retryTimer()->start(ms);
}

void setCheckInterval(int ms)
{
    g_checkInterval = ms;
    if (checkTimer()->isActive())
        checkTimer()->start(ms);
}

void setFollowInterval(int ms)
{
    g_followInterval = ms;
    if (followTimer()->isActive())
        followTimer()->start(ms);
}

QList<StockAction> queued()
{
    QList<StockAction> out;
    QSqlDatabase db;
    if (!QFileInfo(copyPath()).isFile() || !copyDatabase(&db))
        return out;
    QSqlQuery q(db);
    if (!localExec(q, QStringLiteral("select id, operation, vals from vandrel_queue order by seq")))
        return out;
    while (q.next()) {
        StockAction a;
        if (StockAction::fromQueue(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), &a))
            out << a;
    }
    return out;
}

Outcome serverOpened()
{
    g_state = State::Online;
    QSqlQuery q(Mod::conn());
    q.setForwardOnly(true);
    Outcome o = Mod::connection().read(q, QStringLiteral("select to_regclass('vandrel_applied') is not null"), {}, Access::Change);
    if (!o)
        return o;
    if (!q.next() || !q.value(0).toBool())
        return Outcome::failure(
            QStringLiteral("%1没有表 vandrel_applied：程序靠它让每一笔库存变动只记一次，没有它不能工作。\n"
                           "请在服务器上执行 data/pg_schema.sql 里建立 vandrel_applied 的那一句（见 README）：\n"
                           "create table vandrel_applied (id text primary key, at timestamptz not null default now());")
                .arg(Server::place()));
    q.finish();
    const QString damaged = setAsideIfDamaged();
    QString report;
    g_trying = true;  // the replay's reads are its own: a lost one ends the replay, nothing else
    o = settle(&report);
    g_trying = false;
    if (o.connectionLost && goOffline(false))
        return Outcome::success();
    if (!damaged.isEmpty())
        notify(damaged + QLatin1Char('\n')
               + (g_copyOff.isEmpty() ? QStringLiteral("程序从服务器新做了一份副本，这个柜台可以离线工作。")
                                      : QStringLiteral("新的副本也做不成，这个柜台不能离线工作。")));
    if (!report.isEmpty())
        notify(report);
    if (g_state == State::Online)
        followTimer()->start(g_followInterval);
    return Outcome::success();  // a copy that cannot be written only means no offline work
}

bool startOffline(const QString &why)
{
    g_state = State::Online;
    Server::setCurrent(Server::readDsn(Server::dsnPath()));  // the server it could not reach
    if (!goOffline(true)) {
        closed();
        return false;
    }
    notify(QStringLiteral("连不上%1，现在离线工作，用的是上次从服务器读来的副本。\n%2\n（%3）")
               .arg(Server::place(), offlineTerms(), why));
    emit monitor()->stateChanged(true);
    return true;
}

void closed()
{
    g_state = State::File;
    g_leftQueued = false;
    g_copyOff.clear();
    g_unsettled.clear();
    g_toldAway = false;
    retryTimer()->stop();
    followTimer()->stop();
    checkTimer()->stop();
    g_named.clear();
    g_notices.clear();
    if (QSqlDatabase::contains(CopyConnection)) {
        QSqlDatabase::database(CopyConnection, false).close();
        QSqlDatabase::removeDatabase(CopyConnection);
    }
}

Outcome take(const StockAction &action)
{
    if (g_state == State::File)
        return StockActions::apply(action, StockActions::Mark::None);
    if (g_state == State::Away)
        tryServer();
    if (g_state == State::Away && !g_copyOff.isEmpty())
        return Outcome::failure(QStringLiteral("现在离线工作，可是%1：这次%2没有记下，库存没有改动。请等服务器回来再做。")
                                    .arg(g_copyOff, action.describe()));
    bool checkRange = true;
    Outcome online;
    if (g_state == State::Online) {
        {
            Changing changing;
            online = StockActions::apply(action, StockActions::Mark::Applied);
        }
        if (online) {
            g_toldAway = false;
            noteInCopy(action);
            checkIfConnectedAnew();
            return online;
        }
        if (!online.connectionLost || !goOffline(false))
            return unsettled(action, online);
        // a change whose commit was on its way goes into the queue as it is: its
        // identifier tells whether the server has it
        checkRange = !online.maybeApplied;
    }
    const Outcome queuedHere = StockActions::apply(action, StockActions::Mark::Queued, nullptr, checkRange);
    if (queuedHere || queuedHere.refused)
        return queuedHere;
    // the copy took nothing: offline work is off from now on
    setCopyOff(whyNotWritable(queuedHere.message, 0));
    return online.maybeApplied ? unsettled(action, online) : queuedHere;
}

Outcome shared(const QString &whyNot, const std::function<Outcome()> &write, const std::function<void()> &readBackRows)
{
    if (g_state == State::Away)
        tryServer();
    if (g_state == State::Away)
        return Outcome::refusal(whyNot);
    Outcome o;
    {
        Changing changing;
        o = write();
    }
    if (o && g_state == State::Online) {
        readBackRows();
        checkIfConnectedAnew();
    }
    // the line broke under it: the server's engine has said whether it may have it, and
    // the program goes on offline
    if (o.connectionLost)
        goOffline(false);
    return o;
}

bool answerFromCopy(const Outcome &read)
{
    return read.connectionLost && g_state == State::Online && !g_trying && g_changing == 0 && goOffline(false);
}

void readBack(const QString &table, const QString &nameColumn, const QString &name)
{
    const Table *t = tableNamed(table);
    if (g_state != State::Online || !t || !QFileInfo(copyPath()).isFile())
        return;
    // a cache: a row that cannot be read back now is read with the whole copy later
    inCopy([&](QSqlDatabase &db) {
        return copyRows(db, *t, nameColumn == QLatin1String(t->key) ? name : QString());
    });
}

void tryServer()
{
    if (g_trying || g_state == State::File || (g_state == State::Online && !g_leftQueued && g_unsettled.isEmpty()))
        return;
    g_trying = true;
    if (g_state == State::Online) {
        // the actions left in the queue and the changes not yet settled, once more; said only when news
        QString report;
        if (settle(&report, nullptr, true).connectionLost)
            goOffline(false);
        else if (!report.isEmpty())
            notify(report);
        g_trying = false;
        return;
    }
    if (!Mod::reconnect()) {
        openCopyAsConn();
        g_trying = false;
        return;
    }
    g_state = State::Online;
    QString report;
    if (settle(&report).connectionLost) {
        goOffline(true);  // gone again before it was back: the operator still sees it offline
        g_trying = false;
        return;
    }
    followTimer()->start(g_followInterval);
    notify(QStringLiteral("%1又连上了，不再离线工作。").arg(Server::place())
           + (report.isEmpty() ? QString() : QLatin1Char('\n') + report));
    emit monitor()->stateChanged(false);
    g_trying = false;
}

} // namespace Offline
