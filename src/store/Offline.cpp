#include "store/Offline.h"
#include "store/DatabaseFile.h"
#include "store/Journal.h"
#include "store/Mod.h"
#include "store/Server.h"
#include "store/SqliteEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

namespace Offline {

namespace {

enum class State { File, Online, Away };
State g_state = State::File;
QStringList g_notices;
bool g_trying = false;
bool g_leftQueued = false;  // online, with actions the server did not take the last time
QTimer *retryTimer();
int g_interval = 30000;
QTimer *checkTimer();
int g_checkInterval = 5 * 60 * 1000;
int g_checkedConnection = -1;  // Server::connectionsMade() when the journal was last checked
QStringList g_named;           // the journal's refused changes the operator has been told of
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
    QString describeError(const QSqlError &error) const override
    {
        return QStringLiteral("本机的离线副本出错：%1\n（%2）").arg(QDir::toNativeSeparators(copyPath()), errorText(error));
    }
    bool backupsApply() const override { return false; }
    sqlite3 *backupSource() const override { return nullptr; }
    bool isSqliteFile() const override { return false; }
};

QString copyFailure(const QSqlError &error)
{
    return QStringLiteral("本机的离线副本出错：%1\n（%2）").arg(QDir::toNativeSeparators(copyPath()), error.text());
}

Outcome localFailure(const QSqlQuery &q)
{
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
        if (out->isOpen())
            return Outcome::success();
        QSqlDatabase::removeDatabase(CopyConnection);
    }
    // the server's rows are behind its password: the copy is its owner's (and the shop's group's)
    const DatabaseFile::Access access = DatabaseFile::privateIn(QFileInfo(copyPath()).absolutePath());
    Outcome o = QFileInfo::exists(copyPath()) ? Outcome::success() : DatabaseFile::createWith(copyPath(), access);
    if (!o)
        o = Outcome::failure(QStringLiteral("无法建立本机的离线副本：%1\n（%2）").arg(QDir::toNativeSeparators(copyPath()), o.message));
    DatabaseFile::narrowTo(copyPath(), access);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), CopyConnection);
        db.setDatabaseName(copyPath());
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteEngine::LockWaitMs));
        if (!o) {
            // not made: nothing to open
        } else if (!db.open()) {
            o = Outcome::failure(copyFailure(db.lastError()));
        } else {
            QSqlQuery q(db);
            QStringList statements{QStringLiteral("pragma synchronous=FULL"), StockActions::queueTable(),
                                   QStringLiteral("create table if not exists vandrel_copy_of (place text)")};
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

// Replaces the copy's rows of `t` (those of one name, or all) with the server's, each
// under its vandrel_row as rowid so the copy keeps the server's order.
Outcome copyRows(QSqlDatabase &db, const Table &t, const QString &name)
{
    const QString columns = QString::fromLatin1(t.columns);
    const QString table = QString::fromLatin1(t.name);
    const bool one = !name.isNull();
    QSqlQuery server(Mod::conn());
    server.setForwardOnly(true);
    QString select = QStringLiteral("select %1, %2 from %3").arg(Server::RowColumn, columns, table);
    if (one)
        select += QStringLiteral(" where %1 = ?").arg(QString::fromLatin1(t.key));
    Outcome o = Mod::prepareAndExec(server, select + QStringLiteral(" order by ") + Server::RowColumn,
                                    one ? QVariantList{name} : QVariantList{});
    if (!o)
        return o;
    QSqlQuery local(db);
    o = one ? localExec(local, QStringLiteral("delete from %1 where %2 = ?").arg(table, QString::fromLatin1(t.key)), {name})
            : localExec(local, QStringLiteral("delete from %1").arg(table));
    if (!o)
        return o;
    const int n = int(columns.count(QLatin1Char(','))) + 1;
    const QString insert = QStringLiteral("insert or replace into %1 (rowid, %2) values (?%3)")
                               .arg(table, columns, QStringLiteral(", ?").repeated(n));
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

// Runs `body` on the copy's connection in one local transaction.
template <class F> Outcome inCopy(F &&body)
{
    QSqlDatabase db;
    Outcome o = copyDatabase(&db);
    if (!o)
        return o;
    if (!db.transaction())
        return Outcome::failure(copyFailure(db.lastError()));
    o = body(db);
    if (o && !db.commit())
        o = Outcome::failure(copyFailure(db.lastError()));
    if (!o)
        db.rollback();
    return o;
}

Outcome readWhole()
{
    return inCopy([](QSqlDatabase &db) {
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

QTimer *retryTimer()
{
    static QTimer *timer = [] {
        auto *t = new QTimer(monitor());
        QObject::connect(t, &QTimer::timeout, [] { tryServer(); });
        return t;
    }();
    return timer;
}

void notify(const QString &text)
{
    g_notices << text;
    emit monitor()->noticed();
}

// The server's confirmation kept in the journal and the rows the action changed read back,
// in one local transaction (one flush); the journal row alone when the rows cannot be read.
void keepAndReadBack(const StockAction &a)
{
    const Table *t = tableNamed(a.table());
    if (!t || !QFileInfo(copyPath()).isFile())
        return;
    const Outcome both = inCopy([&](QSqlDatabase &db) {
        Outcome o = Journal::keep(db, a, Server::place());
        for (const QString &name : a.names)
            if (o)
                o = copyRows(db, *t, name);
        return o;
    });
    if (!both)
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

// conn on the copy, as a file: what the windows read offline.
bool openCopyAsConn()
{
    Mod::closeConnection();
    if (!SqliteEngine::open(copyPath(), Mod::connectionName())) {
        Mod::closeConnection();
        return false;
    }
    Mod::setEngine(std::make_unique<CopyEngine>());
    return true;
}

QString offlineTerms()
{
    return QStringLiteral("售出电脑、售出软件和进货照常记下，服务器回来后自动送过去；"
                          "价格设定和客户信息要等服务器回来才能修改。");
}

bool goOffline(bool quietly)
{
    if (!copyFilled(Server::place()) || !openCopyAsConn())
        return false;
    g_state = State::Away;
    retryTimer()->start(g_interval);
    if (!quietly) {
        notify(QStringLiteral("与%1的连接断开了，现在离线工作。\n%2").arg(Server::place(), offlineTerms()));
        emit monitor()->stateChanged(true);
    }
    return true;
}

// Sends the queue, in order, each action in a transaction of its own with its identifier.
// An action the server has already is only dropped; one it cannot take stays and is named.
Outcome replay(int *sent, QStringList *stuck)
{
    *sent = 0;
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
            *stuck << QStringLiteral("本机的离线副本 %1 是从%2读来的，不是%3：它队列里的 %4 笔操作不会送到这里，"
                                     "这个柜台也不能离线工作，直到处理好（见 README）。")
                          .arg(QDir::toNativeSeparators(copyPath()), of, Server::place())
                          .arg(n.value(0).toInt());
            return Outcome::refusal(QString());
        }
    }
    Outcome o;
    struct Row {
        qint64 seq;
        StockAction action;
        bool readable;
    };
    QList<Row> rows;
    while (q.next()) {
        Row r{q.value(0).toLongLong(), {}, false};
        r.readable = StockAction::fromQueue(q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), &r.action);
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
        const bool started = db.transaction();
        QSqlQuery done(db);
        // the server's confirmation moves it to the journal, in the same local transaction
        bool ok = Journal::keepQueued(db, confirmed, Server::place()).ok
            && done.prepare(QStringLiteral("delete from vandrel_queue where seq = ?"));
        for (int i = 0; ok && i < confirmed.size(); ++i) {
            done.addBindValue(confirmed[i]);
            ok = done.exec();
        }
        if (started && ok && db.commit())
            *sent += int(confirmed.size());
        else if (started)
            db.rollback();
        confirmed.clear();
    };
    for (const Row &r : rows) {
        if (!r.readable) {
            *stuck << QStringLiteral("%1：这一行读不懂").arg(r.action.id);
            continue;
        }
        o = StockActions::send(r.action);
        if (o.connectionLost) {
            leave();
            return o;
        }
        if (!o) {
            *stuck << QStringLiteral("%1（%2）：%3").arg(r.action.describe(), r.action.id, o.message);
            continue;
        }
        confirmed << r.seq;
        if (confirmed.size() >= ConfirmedBatch)
            leave();
    }
    leave();
    return Outcome::success();
}

// The queue sent and the copy read again; what the operator must know about it.
Outcome settle(QString *report, int *sentOut = nullptr, bool retry = false)
{
    // what the server lost first: it was done before anything in the queue
    QString lost;
    if (!retry) {
        const Outcome r = resendJournal(&lost);
        if (r.connectionLost)
            return r;
    }
    int sent = 0;
    QStringList stuck;
    const Outcome o = replay(&sent, &stuck);
    if (o.connectionLost)
        return o;
    const bool foreign = o.refused;
    if (sentOut)
        *sentOut = sent;
    // what the server did not take is tried again every so often while it answers
    g_leftQueued = !foreign && !stuck.isEmpty();
    if (g_leftQueued)
        retryTimer()->start(g_interval);
    else
        retryTimer()->stop();
    if (!foreign && (!retry || sent > 0))
        readWhole();
    QStringList lines;
    if (!lost.isEmpty())
        lines << lost;
    if (sent > 0)
        lines << QStringLiteral("离线时记下的 %1 笔操作已经送到服务器。").arg(sent);
    if (foreign)
        lines << stuck;
    else if (!stuck.isEmpty())
        lines << QStringLiteral("下面 %1 笔离线时记下的操作服务器没有接受，仍留在本机的队列里，"
                                "别的操作照常送出；请按 README 的说明处理：")
                     .arg(stuck.size())
              << stuck;
    *report = lines.join(QLatin1Char('\n'));
    return Outcome::success();
}

// Online: the journal checked again (every few minutes, and after a connection made anew).
void checkJournal()
{
    if (g_state != State::Online || g_trying)
        return;
    g_trying = true;
    QString report;
    if (resendJournal(&report).connectionLost) {
        goOffline(false);
    } else if (!report.isEmpty()) {
        readWhole();
        notify(report);
    }
    g_trying = false;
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

QStringList takeNotices()
{
    QStringList out;
    out.swap(g_notices);
    return out;
}

void setCheckInterval(int ms)
{
    g_checkInterval = ms;
    if (checkTimer()->isActive())
        checkTimer()->start(ms);
}

void setRetryInterval(int ms)
{
    g_interval = ms;
    if (retryTimer()->isActive())
        retryTimer()->start(ms);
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
    Outcome o = Mod::prepareAndExec(q, QStringLiteral("select to_regclass('vandrel_applied') is not null"), {});
    if (!o)
        return o;
    if (!q.next() || !q.value(0).toBool())
        return Outcome::failure(
            QStringLiteral("%1没有表 vandrel_applied：程序靠它让每一笔库存变动只记一次，没有它不能工作。\n"
                           "请在服务器上执行 data/pg_schema.sql 里建立 vandrel_applied 的那一句（见 README）：\n"
                           "create table vandrel_applied (id text primary key, at timestamptz not null default now());")
                .arg(Server::place()));
    q.finish();
    QString report;
    o = settle(&report);
    if (o.connectionLost && goOffline(false))
        return Outcome::success();
    if (!report.isEmpty())
        notify(report);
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
    retryTimer()->stop();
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
    bool checkRange = true;
    if (g_state == State::Online) {
        const Outcome o = StockActions::apply(action, StockActions::Mark::Applied);
        if (o) {
            keepAndReadBack(action);
            checkIfConnectedAnew();
            return o;
        }
        if (!o.connectionLost || !goOffline(false))
            return o;
        // a change whose commit was on its way goes into the queue as it is: its
        // identifier tells whether the server has it
        checkRange = !o.maybeApplied;
    }
    return StockActions::apply(action, StockActions::Mark::Queued, false, checkRange);
}

Outcome shared(const QString &whyNot, const std::function<Outcome()> &write, const std::function<void()> &readBackRows)
{
    if (g_state == State::Away)
        tryServer();
    if (g_state == State::Away)
        return Outcome::refusal(whyNot);
    const Outcome o = write();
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
    if (g_trying || g_state == State::File || (g_state == State::Online && !g_leftQueued))
        return;
    g_trying = true;
    if (g_state == State::Online) {
        // the actions left in the queue, once more; said only when some of them went
        QString report;
        int sent = 0;
        if (settle(&report, &sent, true).connectionLost)
            goOffline(false);
        else if (sent > 0)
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
    notify(QStringLiteral("%1又连上了，不再离线工作。").arg(Server::place())
           + (report.isEmpty() ? QString() : QLatin1Char('\n') + report));
    emit monitor()->stateChanged(false);
    g_trying = false;
}

} // namespace Offline
