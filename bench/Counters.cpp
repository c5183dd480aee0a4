// Many counters at once: N processes, each doing what a counter does through the
// store's own operations (PC and software sales, stock-in, reading the pick lists) on
// the same few popular models, for a fixed time; beside them the same statements at
// the same concurrency done the plain way (libpq on the server, SQLite's C API on the
// file). Afterwards every stock figure must add up to the start figure plus what each
// process reports it did.
//
//   vandrel_counters                       the server (VANDREL_TEST_PG or --server) and the file
//   vandrel_counters --help                counts, seconds, sizes, repeats
#include "Baseline.h"
#include "Generator.h"
#include "Measure.h"
#include "Pg.h"
#include "ServerCopy.h"

#include "store/Categories.h"
#include "store/Mod.h"
#include "store/Operations.h"
#include "store/Recordset.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// the five models of the PC every counter sells, one of each of these categories
constexpr int PcCategories[] = {13, 3, 4, 0, 1};
// pickHot asks for this many titles and reports an error when the database has fewer. Keeping it
// small makes the processes meet on the same rows.
constexpr int HotTitles = 2;
// In milliseconds, while the latencies are in microseconds, hence the factor 1000 where it is
// used. The ">100ms" in the printed header is plain text and has to be changed along with it.
constexpr int SlowMs = 100;
// what a counter does, and how often in a hundred actions
constexpr int Kinds = 5;
// The position is the kind's number everywhere: in KindShare, in the switch of counterProcess, in
// the "lat0" to "lat4" lines of the out files and in p99Kind. A new kind needs its place in each
// of them.
const char *const KindNames[Kinds] = {"PC sale", "software sale", "hardware stock-in", "software stock-in", "pick list"};
// The shares must add up to 100. counterProcess draws a number from 0 to 99 and subtracts share
// after share until it fits; with a smaller sum a high draw would run past the end of the array.
constexpr int KindShare[Kinds] = {30, 20, 10, 10, 30};

enum class Kind { File, Server };  // which database the counters share
// PlainAsQt differs from Plain only on a server. On the file both would give a SqliteCounter, so
// main runs it for the server alone.
enum class Side { Store, Plain, PlainAsQt };

// The words of engineName and sideName are also the arguments that runCounters gives a child and
// main reads back, so a change here needs the same change in main's comparisons.
const char *engineName(Kind e) { return e == Kind::File ? "file" : "server"; }
const char *sideName(Side s) { return s == Side::Store ? "store" : s == Side::Plain ? "plain" : "plain-as-qt"; }

// The names that the processes work on. The parent picks them once, keeps them for its stock check
// and writes them to hot.txt, where the children read them back in the same order.
struct Hot {
    std::vector<std::string> models;  // the PC's, in PcCategories order
    std::vector<std::string> titles;
};

// ---------------------------------------------------------------------------
// What one counter does, through the store or the plain way

class Counter
{
public:
    // Virtual because counterProcess owns its counter as a unique_ptr to this base, and the
    // derived destructors close the database.
    virtual ~Counter() = default;
    // Asked once, after construction and before the process reports itself ready.
    virtual bool ok() const = 0;
    virtual std::string error() const = 0;
    // Lowers the stock of each given model by one, as one change: after true the caller books
    // every model, after false none of them.
    virtual bool sellPc(const std::vector<std::string> &models) = 0;
    virtual bool lowerTitle(const std::string &title) = 0;
    virtual bool raiseModel(const std::string &model, int quantity) = 0;
    virtual bool raiseTitle(const std::string &title, int quantity) = 0;
    virtual bool readList(int category) = 0;
    // Called inside the timed part of each action, so whatever an override does counts in the
    // latency.
    virtual void afterAction() {}
};

// Does the actions through the store's operations. m_o holds the last outcome: first that of
// opening the database, which is what ok() reports before the clock starts, then that of each
// action, so that error() gives the message of the one that just failed.
class StoreCounter : public Counter
{
public:
    explicit StoreCounter(const QString &folder)
    {
        // The folder has to be set before the open, since OpenDatabase is given no path.
        Mod::setProgramFolder(folder);
        m_o = Mod::OpenDatabase();
        Mod::LoadHardwareQueries();
    }
    ~StoreCounter() override { Mod::closeDatabase(); }
    bool ok() const override { return bool(m_o); }
    std::string error() const override { return m_o.message.toStdString(); }
    bool sellPc(const std::vector<std::string> &models) override
    {
        QStringList list;
        for (const std::string &m : models)
            list << QString::fromStdString(m);
        // The quantity goes in both as a number and as text, here 1 and "1"; the two must agree,
        // as the caller books one piece for each model.
        return keep(Operations::sellPc(list, 1, QStringLiteral("1")));
    }
    bool lowerTitle(const std::string &title) override
    {
        return keep(Operations::lowerSoftwareStock(QString::fromStdString(title), 1, QStringLiteral("1")));
    }
    bool raiseModel(const std::string &model, int quantity) override
    {
        return keep(Operations::raiseHardwareStock(QString::fromStdString(model), quantity, QString::number(quantity)));
    }
    bool raiseTitle(const std::string &title, int quantity) override
    {
        return keep(Operations::raiseSoftwareStock(QString::fromStdString(title), quantity, QString::number(quantity)));
    }
    // as a pick list fills: its column read, then the first page shown
    bool readList(int category) override
    {
        Outcome o;
        const auto rows = Recordset::open(Query::of(Mod::hwQuery[category]), &o, 1);
        // At most 256 rows are read, fewer when the list is shorter. The lengths are summed into
        // m_touched so that the values are really fetched.
        const int shown = std::min(rows->RecordCount(), 256);
        for (int k = 0; k < shown; ++k)
            m_touched += rows->valueAt(k, 0).toString().size();
        return keep(o);
    }
    // the event loop's turn that ends an action (and its five seconds of waiting)
    void afterAction() override { QCoreApplication::processEvents(); }

private:
    // Every action ends here, so m_o always belongs to the latest one and its truth value becomes
    // the action's result.
    bool keep(const Outcome &o)
    {
        m_o = o;
        return bool(o);
    }
    Outcome m_o;
    qint64 m_touched = 0;
};

// The statements the store sends, as the store writes them for each engine.
struct Statements {
    std::string begin, commit, rollback, update, raise, check1, list;
    std::string check(int keys) const;  // several keys, one distinct select
    // A server's placeholders carry their number, the file's are bare and filled by position.
    // Parameters therefore have to be listed in the order in which they stand in the text, which
    // is right for both.
    std::string param(int k) const { return server ? "$" + std::to_string(k) : "?"; }
    bool server = false;
};

// Builds one select over several names with three parameters for each: name, highest and lowest
// stock allowed. With keys = 2 on a server the first name uses $1 to $3 and the second $4 to $6.
// At least one key is needed, or the text ends after "where".
std::string Statements::check(int keys) const
{
    std::string where;
    for (int k = 0; k < keys; ++k) {
        if (k)
            where += " or ";
        where += "(xh = " + param(3 * k + 1) + " and (coalesce(sl, 0) > " + param(3 * k + 2) + " or coalesce(sl, 0) < "
            + param(3 * k + 3) + "))";
    }
    return "select distinct xh from all1 where " + where;
}

// Table and key column are put into the text, so they must be names from the code and not data.
// The parameters of update and raise are the amount, then the name; those of check1 are the name,
// the highest and the lowest stock. A null stock counts as 0 throughout.
Statements statementsFor(Kind e, const std::string &table, const std::string &key)
{
    Statements s;
    s.server = e == Kind::Server;
    s.begin = s.server ? "begin" : "begin immediate";
    s.commit = "commit";
    s.rollback = "rollback";
    s.update = "update " + table + " set sl = coalesce(sl, 0) - " + s.param(1) + " where " + key + " = " + s.param(2);
    s.raise = "update " + table + " set sl = coalesce(sl, 0) + " + s.param(1) + " where " + key + " = " + s.param(2);
    s.check1 = "select " + key + " from " + table + " where (" + key + " = " + s.param(1) + " and (coalesce(sl, 0) > "
        + s.param(2) + " or coalesce(sl, 0) < " + s.param(3) + ")) limit 1";
    return s;
}

// The category code stands in the text and there are no parameters, so PgCounter sends this as a
// single statement even when it imitates Qt.
std::string listQuery(Kind e, int category)
{
    const std::string code = categoryCodes()[category];
    return e == Kind::Server ? "select \"xh\" from all1 where zl = '" + code + "' order by vandrel_row"
                               : "select \"xh\" from all1 where zl = '" + code + "'";
}

// The ends of the range a stock figure may have. As a bound in a check they switch that side off,
// since no stock is above Max or below Min.
constexpr qint64 Max = std::numeric_limits<qint64>::max();
constexpr qint64 Min = std::numeric_limits<qint64>::min();

// The plain way over one connection: exec(sql, params) and step through the rows.
class PlainCounter : public Counter
{
public:
    // Builds the texts once for each table; the derived class only supplies run(), which sends one
    // of them. Begin, commit and rollback do not depend on the table, and together() takes them
    // from m_hw for both.
    explicit PlainCounter(Kind e) : m_engine(e), m_hw(statementsFor(e, "all1", "xh")), m_sw(statementsFor(e, "software", "mc")) {}
    bool sellPc(const std::vector<std::string> &models) override
    {
        return together(true, [&] {
            std::vector<std::string> params;
            // The bounds of a sale of one piece: no upper limit, and at least Min + 1 so that
            // taking one away stays in range. The order name, highest, lowest is the one check()
            // numbers its placeholders in.
            for (const std::string &m : models)
                params.insert(params.end(), {m, std::to_string(Max), std::to_string(Min + 1)});
            bool ok = run(m_hw.check(int(models.size())), params);
            // Stops at the first update that fails; together() then rolls back those already made.
            for (size_t k = 0; ok && k < models.size(); ++k)
                ok = run(m_hw.update, {"1", models[k]});
            return ok;
        });
    }
    // The sign of the change only chooses the bounds. The update text already holds the minus or
    // plus and gets the absolute amount, so text and sign have to match: update with a negative
    // change, raise with a positive one.
    bool lowerTitle(const std::string &title) override { return change(m_sw, m_sw.update, title, -1); }
    bool raiseModel(const std::string &model, int quantity) override { return change(m_hw, m_hw.raise, model, quantity); }
    bool raiseTitle(const std::string &title, int quantity) override { return change(m_sw, m_sw.raise, title, quantity); }
    bool readList(int category) override { return run(listQuery(m_engine, category), {}); }

protected:
    // runs a statement, stepping through its rows
    virtual bool run(const std::string &sql, const std::vector<std::string> &params) = 0;

private:
    bool change(const Statements &s, const std::string &update, const std::string &name, int change)
    {
        // Moves the bound on the side the stock is heading for. For +5 the highest allowed is Max
        // - 5, so that adding 5 still fits; for -1 the lowest is Min - (-1) = Min + 1. Written
        // this way, neither bound can overflow itself.
        const qint64 highest = change > 0 ? Max - change : Max, lowest = change < 0 ? Min - change : Min;
        return together(false, [&] {
            return run(s.check1, {name, std::to_string(highest), std::to_string(lowest)})
                && run(update, {std::to_string(std::abs(change)), name});
        });
    }
    // As the store sends a stock change: on a server always in a transaction that first
    // inserts the change's identifier into vandrel_applied; on the file a transaction only
    // for several names, and no identifier.
    bool together(bool several, const std::function<bool()> &statements)
    {
        const bool server = m_engine == Kind::Server;
        // One name on the file: check and update each run as a transaction of their own, without
        // begin and commit.
        if (!server && !several)
            return statements();
        if (!run(m_hw.begin, {}))
            return false;
        // The identifier goes in after begin and before the change, so both are committed or
        // undone together. An identifier that is already there is no error, because of "on
        // conflict do nothing".
        bool ok = !server
            || run("insert into vandrel_applied (id) values ($1) on conflict do nothing",
                   {QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()});
        ok = ok && statements();
        if (ok)
            ok = run(m_hw.commit, {});
        // Reached when a statement or the commit failed. Without the rollback the connection would
        // stay in its transaction and the next begin would not start a new one.
        if (!ok)
            run(m_hw.rollback, {});
        return ok;
    }
    Kind m_engine;
    Statements m_hw, m_sw;
};

// SQLite's busy handler: tries is the number of earlier calls for the same lock, nonzero asks for
// another try, and 0 makes the statement fail as busy. 5000 sleeps of 1 ms are about five seconds,
// more where a sleep overshoots.
int retryEveryMs(void *, int tries)
{
    if (tries >= 5000)
        return 0;
    sqlite3_sleep(1);
    return 1;
}

// Runs the plain statements on a SQLite connection of its own. Each run clears m_error through
// runSqlite, so the string tells about the latest statement only.
class SqliteCounter : public PlainCounter
{
public:
    explicit SqliteCounter(const std::string &path) : PlainCounter(Kind::File)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            // The handle is left for the destructor, as SQLite can hand one out even when the open
            // fails.
            m_error = sqlite3_errmsg(m_db);
            return;
        }
        // as the program waits: another try every millisecond for up to five seconds (SQLite's
        // own timeout sleeps up to 100 ms between tries, and whoever asks at the right moment wins)
        sqlite3_busy_handler(m_db, retryEveryMs, nullptr);
        // the program's journal while counters share the file
        sqlite3_exec(m_db, "pragma journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "pragma synchronous=FULL", nullptr, nullptr, nullptr);
    }
    ~SqliteCounter() override { sqlite3_close(m_db); }
    bool ok() const override { return m_error.empty(); }
    std::string error() const override { return m_error; }

protected:
    bool run(const std::string &sql, const std::vector<std::string> &params) override
    {
        m_touched += runSqlite(m_db, sql, params, &m_error);
        return m_error.empty();
    }

private:
    sqlite3 *m_db = nullptr;
    std::string m_error;
    uint64_t m_touched = 0;
};

// With `asQt`, each statement the way Qt's driver sends it: PREPARE, EXECUTE,
// DEALLOCATE, three round trips where libpq alone needs one.
class PgCounter : public PlainCounter
{
public:
    // The base is told that the engine is a server, so its statements carry $1-style placeholders
    // and its changes run in a transaction with an identifier. asQt changes only how run() sends
    // them.
    PgCounter(const std::string &conninfo, bool asQt) : PlainCounter(Kind::Server), m_pg(conninfo), m_asQt(asQt) {}
    bool ok() const override { return m_pg.ok(); }
    std::string error() const override { return m_pg.error(); }

protected:
    bool run(const std::string &sql, const std::vector<std::string> &params) override
    {
        // Only statements with parameters take the three steps; begin, commit and the list query
        // go out as they are.
        if (m_asQt && !params.empty()) {
            // The name s is used for every statement, so it has to be released before the next
            // prepare.
            const bool ok = m_pg.exec("prepare s as " + sql).ok;
            std::string values;
            for (const std::string &p : params)
                values += (values.empty() ? "" : ", ") + quoted(p);
            const bool done = ok && m_pg.exec("execute s (" + values + ")").ok;
            // The deallocate stands first in the condition so that it is sent even when the
            // execute failed; done on the left would skip it.
            return m_pg.exec("deallocate s").ok && done;
        }
        // rfind from position 0 is a test for "starts with". Selects have their values read, other
        // statements only report whether they succeeded.
        if (sql.rfind("select", 0) == 0) {
            m_pg.readAll(sql, params);
            return m_pg.ok();
        }
        return m_pg.exec(sql, params).ok;
    }

private:
    // the benchmark's own values (model names, numbers): no quote in them
    static std::string quoted(const std::string &v)
    {
        char *end = nullptr;
        std::strtoll(v.c_str(), &end, 10);
        // A whole number stays bare and anything else is put in quotes: 5 gives 5, A-5 gives
        // 'A-5', and an empty value gives ''.
        return !v.empty() && *end == 0 ? v : "'" + v + "'";
    }
    Pg m_pg;
    bool m_asQt;
};

// ---------------------------------------------------------------------------
// One counter process

Hot readHot(const QString &folder)
{
    // Each line is "hw NAME" or "sw NAME"; the first three characters are cut off and the rest,
    // spaces included, is the name. A missing file gives empty lists, which counterProcess then
    // refuses to start with.
    Hot h;
    QFile f(QDir(folder).filePath(QStringLiteral("hot.txt")));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith("hw "))
                h.models.push_back(line.mid(3).toStdString());
            else if (line.startsWith("sw "))
                h.titles.push_back(line.mid(3).toStdString());
        }
    return h;
}

// On a server each counter has a program folder of its own, as each machine of a shop has:
// FOLDER/counter.K with the shared data source, and in time its own offline copy (made at its
// first start, before the clock runs, and kept for the later runs).
QString counterFolder(const QString &folder, int index)
{
    const QString own = QDir(folder).filePath(QStringLiteral("counter.%1").arg(index));
    QDir(own).mkpath(QStringLiteral("data"));
    const QString dsn = QStringLiteral("data/data.dsn");
    // Copied only when absent, because the folder is used again by later runs and QFile::copy does
    // not overwrite.
    if (!QFile::exists(QDir(own).filePath(dsn)))
        QFile::copy(QDir(folder).filePath(dsn), QDir(own).filePath(dsn));
    return own;
}

// FOLDER/out.K: what the process did, for the parent to add up.
int counterProcess(Side side, Kind engine, const QString &folder, const QString &conninfo, double seconds, int index)
{
    const Hot hot = readHot(folder);
    std::unique_ptr<Counter> c;
    if (side == Side::Store)
        c = std::make_unique<StoreCounter>(engine == Kind::Server ? counterFolder(folder, index) : folder);
    else if (engine == Kind::File)
        c = std::make_unique<SqliteCounter>(QDir(folder).filePath(QStringLiteral("data/shujuku.db")).toStdString());
    else
        c = std::make_unique<PgCounter>(conninfo.toStdString(), side == Side::PlainAsQt);
    // Opened before the check below, so that a process that cannot start still leaves its reason
    // for the parent.
    QFile out(QDir(folder).filePath(QStringLiteral("out.%1").arg(index)));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    QTextStream o(&out);
    // The exit code is not what the parent goes by: it finds no "lat" lines in this file and
    // counts the figures as incomplete.
    if (!c->ok() || hot.models.size() != std::size(PcCategories) || hot.titles.empty()) {
        o << "msg cannot start: " << QString::fromStdString(c->error()) << "\n";
        return 1;
    }
    // An empty file is the signal. It must come after the counter is connected, since the parent
    // starts the clock once these files are there.
    QFile(QDir(folder).filePath(QStringLiteral("ready.%1").arg(index))).open(QIODevice::WriteOnly);
    const QString go = QDir(folder).filePath(QStringLiteral("go"));
    QElapsedTimer wait;
    wait.start();
    // Waits for the parent's go file, looking about every half millisecond so that the processes
    // start close together. The limit of 300 s is longer than the 120 s the parent waits for
    // stragglers, and ends a process whose parent is gone.
    while (!QFile::exists(go)) {
        if (wait.elapsed() > 300000)
            return 1;
        QThread::usleep(500);
    }

    // A fixed seed for each index: counter 3 draws from 1003 in every run and on every side, so
    // store and plain are given the same series of actions. A faster side simply gets further
    // along it.
    std::mt19937 random(unsigned(1000 + index));
    std::map<std::string, qint64> hw, sw;  // what this process changed, by name
    std::vector<std::string> messages;
    std::vector<int> latency[Kinds];  // µs
    qint64 failures = 0, slow = 0;
    QElapsedTimer run, one;
    run.start();
    // The time is looked at between actions only, so the last one may end after the limit. The
    // elapsed time written below is measured after it and includes that overrun.
    while (run.elapsed() < qint64(seconds * 1000)) {
        // Walks through the shares: a draw of 65 becomes 35 after PC sales, 15 after software
        // sales and 5 after hardware stock-in, which is below 10, so kind is 3.
        int r = int(random() % 100), kind = 0;
        while (r >= KindShare[kind])
            r -= KindShare[kind++];
        // All values are drawn for every action, needed or not, so the series does not depend on
        // which kind came up. They are also drawn before the clock starts. The quantity is 1 to 5.
        const int quantity = 1 + int(random() % 5);
        const std::string &model = hot.models[random() % hot.models.size()];
        const std::string &title = hot.titles[random() % hot.titles.size()];
        const int category = int(random() % CategoryCount);
        one.start();
        bool ok;
        switch (kind) {
        case 0:
            // Only a change reported as done is booked. The parent compares these sums with the
            // stock, so a change that was made but reported as failed, or the reverse, shows
            // there.
            ok = c->sellPc(hot.models);
            if (ok)
                for (const std::string &m : hot.models)
                    --hw[m];
            break;
        case 1:
            ok = c->lowerTitle(title);
            if (ok)
                --sw[title];
            break;
        case 2:
            ok = c->raiseModel(model, quantity);
            if (ok)
                hw[model] += quantity;
            break;
        case 3:
            ok = c->raiseTitle(title, quantity);
            if (ok)
                sw[title] += quantity;
            break;
        // A pick list changes no stock, so there is nothing to book.
        default:
            ok = c->readList(category);
            break;
        }
        // Before the clock is read, so the event loop's work counts as part of the action.
        c->afterAction();
        const qint64 us = one.nsecsElapsed() / 1000;
        // Kept as int to hold many of them; a value beyond INT32_MAX microseconds, some 35
        // minutes, is cut to that.
        latency[kind].push_back(int(std::min<qint64>(us, INT32_MAX)));
        // Adds 1 when the comparison holds; exactly 100 ms is not yet slow.
        slow += us > SlowMs * 1000;
        if (!ok) {
            ++failures;
            const std::string e = c->error();
            // Failures are all counted, but at most five different messages are kept, so a lasting
            // fault does not flood the report.
            if (messages.size() < 5 && std::find(messages.begin(), messages.end(), e) == messages.end())
                messages.push_back(e);
        }
    }
    // Nanoseconds divided by 1e6 are milliseconds; the parent turns them into seconds.
    o << "elapsed " << run.nsecsElapsed() / 1e6 << "\n";
    o << "failures " << failures << "\nslow " << slow << "\n";
    // The change comes before the name because a name may contain spaces: the parent splits at the
    // first space after "hw" or "sw" and takes the rest as the name.
    for (const auto &[name, d] : hw)
        o << "hw " << d << " " << QString::fromStdString(name) << "\n";
    for (const auto &[name, d] : sw)
        o << "sw " << d << " " << QString::fromStdString(name) << "\n";
    // simplified() turns line breaks into spaces, which keeps a message on the one line the parent
    // reads.
    for (const std::string &m : messages)
        o << "msg " << QString::fromStdString(m).simplified() << "\n";
    // Written for every kind, even one that never came up, and last of all: the parent counts
    // these lines to see that the file is complete.
    for (int k = 0; k < Kinds; ++k) {
        o << "lat" << k;
        for (int us : latency[k])
            o << " " << us;
        o << "\n";
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The parent: makes the database, starts the counters, adds up

// The stock figures of the hot names, read the plain way.
class Figures
{
public:
    // A connection of the parent's own, used before, during and after the run, so it takes no part
    // in the counters' work beyond these reads.
    Figures(Kind e, const QString &folder, const QString &conninfo) : m_engine(e)
    {
        if (e == Kind::Server)
            m_pg = std::make_unique<Pg>(conninfo.toStdString());
        else
            sqlite3_open_v2(QDir(folder).filePath(QStringLiteral("data/shujuku.db")).toUtf8().constData(), &m_db,
                            SQLITE_OPEN_READWRITE, nullptr);
    }
    // On a server m_db is null, and closing null does nothing.
    ~Figures() { sqlite3_close(m_db); }
    // Only the name is a parameter; table and key are put into the text and come from the code.
    // The sum gives one row even when no row matches, and coalesce makes that 0, so Min is
    // returned only when the query itself gave no result.
    qint64 stock(const char *table, const char *key, const std::string &name)
    {
        const std::string sql = std::string("select coalesce(sum(sl), 0) from ") + table + " where " + key
            + (m_engine == Kind::Server ? " = $1" : " = ?");
        if (m_pg) {
            const Pg::Result r = m_pg->exec(sql, {name});
            return r.rows() ? std::stoll(r.text(0, 0)) : Min;
        }
        sqlite3_stmt *st = nullptr;
        qint64 v = Min;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW)
                v = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
        return v;
    }
    // the server's backends of this database waiting for a lock right now
    int lockWaiters()
    {
        // The file has no list of waiting connections to ask, so the figure is 0 there.
        if (!m_pg)
            return 0;
        const Pg::Result r = m_pg->exec("select count(*) from pg_stat_activity where datname = current_database() "
                                        "and wait_event_type = 'Lock'");
        return r.rows() ? std::stoi(r.text(0, 0)) : 0;
    }

private:
    Kind m_engine;
    std::unique_ptr<Pg> m_pg;
    sqlite3 *m_db = nullptr;
};

// The figures of one run. medianOf fills the same type from several runs, where the fields are
// medians, sums or maxima. stockAddsUp starts as false, so a result that was never filled does not
// pass for a good one.
struct Result {
    double perSecond = 0, p50 = 0, p95 = 0, p99 = 0;  // actions/s, ms
    double waitShare = 0;                             // share of samples with a backend waiting for a lock
    int peakWaiters = 0;
    double p99Kind[Kinds] = {};
    qint64 actions = 0, failures = 0, slow = 0;
    bool stockAddsUp = false;
    QStringList messages;
};

// Takes the value at position p * size, in microseconds, and returns milliseconds. With 200 values
// and p = 0.99 that is index 198. The input must be sorted; the min keeps p = 1 inside the array,
// and no values at all give 0.
double percentile(const std::vector<int> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))] / 1000.0;
}

// One run: clears old signal files, notes the stock, starts n processes, lets them go together,
// samples lock waits meanwhile, then adds up their out files and compares the stock. Processes and
// parent talk only through files in folder, so two runs must not share one at the same time.
Result runCounters(Side side, Kind engine, int n, double seconds, const QString &folder, const QString &conninfo,
                   const Hot &hot)
{
    Result res;
    QDir dir(folder);
    // Before any child is started: a go file left from the last run would send the first ones off
    // before the others are connected, and an old ready or out file would be taken for a new one.
    dir.remove(QStringLiteral("go"));
    for (int k = 0; k < n; ++k) {
        dir.remove(QStringLiteral("ready.%1").arg(k));
        dir.remove(QStringLiteral("out.%1").arg(k));
    }
    Figures figures(engine, folder, conninfo);
    std::map<std::string, qint64> hwBefore, swBefore;
    // Read before the children start, so that every change they make falls between this figure and
    // the one at the end.
    for (const std::string &m : hot.models)
        hwBefore[m] = figures.stock("all1", "xh", m);
    for (const std::string &t : hot.titles)
        swBefore[t] = figures.stock("software", "mc", t);

    std::vector<std::unique_ptr<QProcess>> children;
    for (int k = 0; k < n; ++k) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        // Seven arguments, which with the program's name make the eight that main looks for. Their
        // order is the one main reads them in.
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--counter"), QLatin1String(sideName(side)),
                  QLatin1String(engineName(engine)), folder, conninfo, QString::number(seconds), QString::number(k)});
        children.push_back(std::move(p));
    }
    // all connected before the clock starts
    QElapsedTimer t;
    t.start();
    // waitForFinished(5) is the pause between looks, and it also updates the child's state, as no
    // event loop runs here. A child that has ended is not waited for. The 120 s are for all of
    // them together, since t is not restarted in between.
    for (int k = 0; k < n; ++k)
        while (!dir.exists(QStringLiteral("ready.%1").arg(k)) && children[k]->state() != QProcess::NotRunning
               && t.elapsed() < 120000)
            children[k]->waitForFinished(5);
    // Created even when some child never got ready; its missing figures are noticed below.
    QFile(dir.filePath(QStringLiteral("go"))).open(QIODevice::WriteOnly);
    t.start();
    qint64 samples = 0, waiting = 0;
    while (t.elapsed() < qint64(seconds * 1000)) {
        // On a server the samples are 10 ms apart, plus the time of the query. On the file there
        // is nothing to sample and the loop only lets the time pass.
        const int w = figures.lockWaiters();
        ++samples;
        waiting += w > 0;
        res.peakWaiters = std::max(res.peakWaiters, w);
        QThread::msleep(engine == Kind::Server ? 10 : 100);
    }
    // The children stop by themselves; the wait leaves room for a last action that is still held
    // up by a lock.
    for (auto &p : children)
        p->waitForFinished(120000);
    res.waitShare = samples ? double(waiting) / double(samples) : 0;

    std::vector<int> latency, byKind[Kinds];
    std::map<std::string, qint64> hwDelta, swDelta;
    double perSecond = 0;
    bool complete = true;
    for (int k = 0; k < n; ++k) {
        QFile f(dir.filePath(QStringLiteral("out.%1").arg(k)));
        if (!f.open(QIODevice::ReadOnly)) {
            complete = false;
            res.messages << QStringLiteral("counter %1 left no figures").arg(k);
            continue;
        }
        double elapsed = 0;
        qint64 done = 0;
        int seen = 0;
        for (const QByteArray &line : f.readAll().split('\n')) {
            // "key" or "key rest"
            const int space = line.indexOf(' ');
            const QByteArray key = space < 0 ? line : line.left(space);
            const QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1);
            if (key == "elapsed") {
                elapsed = rest.toDouble();
            } else if (key == "failures") {
                res.failures += rest.toLongLong();
            } else if (key == "slow") {
                res.slow += rest.toLongLong();
            } else if (key == "hw" || key == "sw") {
                // For "hw -3 AB 12" rest is "-3 AB 12": the part before its first space is the
                // change, the part after it the name "AB 12". Changes of several processes to one
                // name add up in the map, which starts at 0.
                const int s = rest.indexOf(' ');
                (key == "hw" ? hwDelta : swDelta)[rest.mid(s + 1).toStdString()] += rest.left(s).toLongLong();
            } else if (key == "msg") {
                if (!res.messages.contains(QString::fromUtf8(rest)))
                    res.messages << QString::fromUtf8(rest);
            } else if (key.startsWith("lat")) {
                // The digit after "lat" is the kind, so "lat3" gives 3.
                const int kind = key.mid(3).toInt();
                ++seen;
                for (const QByteArray &v : rest.split(' '))
                    if (!v.isEmpty()) {
                        latency.push_back(v.toInt());
                        byKind[kind].push_back(v.toInt());
                        ++done;
                    }
            }
        }
        // Fewer lines than kinds mean that the process stopped before writing everything. What it
        // did is then unknown, and the stock cannot be said to add up.
        if (seen != Kinds) {
            complete = false;
            res.messages << QStringLiteral("counter %1 left incomplete figures").arg(k);
        }
        // Each process's rate comes from its own elapsed time, and the rates are summed: 500
        // actions in 10050 ms add 49.8 a second.
        if (elapsed > 0)
            perSecond += double(done) / (elapsed / 1000.0);
    }
    // percentile() relies on sorted input; the same holds for the lists by kind below.
    std::sort(latency.begin(), latency.end());
    res.actions = qint64(latency.size());
    res.perSecond = perSecond;
    res.p50 = percentile(latency, 0.50);
    res.p95 = percentile(latency, 0.95);
    res.p99 = percentile(latency, 0.99);
    for (int k = 0; k < Kinds; ++k) {
        std::sort(byKind[k].begin(), byKind[k].end());
        res.p99Kind[k] = percentile(byKind[k], 0.99);
    }

    // Starts from whether every process left full figures; a difference in any name then turns it
    // false, and nothing turns it back.
    res.stockAddsUp = complete;
    for (const std::string &m : hot.models) {
        // With 40 in stock before and processes reporting -7 and +5, 38 is expected. A lost update
        // or one applied twice gives another number.
        const qint64 now = figures.stock("all1", "xh", m), want = hwBefore[m] + hwDelta[m];
        if (now != want) {
            res.stockAddsUp = false;
            res.messages << QStringLiteral("%1: %2 in stock, %3 expected").arg(QString::fromStdString(m)).arg(now).arg(want);
        }
    }
    for (const std::string &ti : hot.titles) {
        const qint64 now = figures.stock("software", "mc", ti), want = swBefore[ti] + swDelta[ti];
        if (now != want) {
            res.stockAddsUp = false;
            res.messages << QStringLiteral("%1: %2 in stock, %3 expected").arg(QString::fromStdString(ti)).arg(now).arg(want);
        }
    }
    return res;
}

// The first model of each PC category and the first titles, as the generator made them.
Hot pickHot(const std::string &path, QString *error)
{
    Hot h;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    auto first = [&](const std::string &sql) {
        sqlite3_stmt *st = nullptr;
        std::vector<std::string> out;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    };
    // One query for each category in the order of PcCategories. A category without models adds
    // nothing, which the size check below turns into an error.
    for (int c : PcCategories) {
        const auto m = first(std::string("select xh from all1 where zl = '") + categoryCodes()[c] + "' order by rowid limit 1");
        if (!m.empty())
            h.models.push_back(m.front());
    }
    h.titles = first("select mc from software order by rowid limit " + std::to_string(HotTitles));
    sqlite3_close(db);
    if (h.models.size() != std::size(PcCategories) || h.titles.size() != size_t(HotTitles))
        *error = QStringLiteral("the database is too small for the hot models (--models, --software)");
    return h;
}

// One line of the printed table. On the file asQt keeps its default values, and printTable leaves
// its stock flag out there.
struct Row {
    int n = 0;
    Result store, plain;  // medians over the repeats
    Result asQt;          // libpq sending each statement as Qt's driver does (server only)
};

// Each field gets its own median, so the p50 and the p99 of one line may come from different runs.
// Actions, failures and slow ones are summed, the peak is the highest seen, and the stock adds up
// only if it did in every run. Needs at least one run, which main sees to.
Result medianOf(const std::vector<Result> &runs)
{
    Result m;
    auto med = [&](auto field) {
        std::vector<double> v;
        for (const Result &r : runs)
            v.push_back(double(field(r)));
        return Measure::median(v);
    };
    m.perSecond = med([](const Result &r) { return r.perSecond; });
    m.p50 = med([](const Result &r) { return r.p50; });
    m.p95 = med([](const Result &r) { return r.p95; });
    m.p99 = med([](const Result &r) { return r.p99; });
    m.waitShare = med([](const Result &r) { return r.waitShare; });
    for (int k = 0; k < Kinds; ++k)
        m.p99Kind[k] = med([k](const Result &r) { return r.p99Kind[k]; });
    m.stockAddsUp = true;
    for (const Result &r : runs) {
        m.actions += r.actions;
        m.failures += r.failures;
        m.slow += r.slow;
        m.peakWaiters = std::max(m.peakWaiters, r.peakWaiters);
        m.stockAddsUp = m.stockAddsUp && r.stockAddsUp;
        for (const QString &s : r.messages)
            if (!m.messages.contains(s))
                m.messages << s;
    }
    return m;
}

// Counts table rows with failed actions or wrong stock and decides the exit code. A missed speed
// target is printed but not counted.
int g_missed = 0;

void printTable(Kind engine, const std::vector<Row> &rows, bool judged)
{
    const char *plain = engine == Kind::Server ? "libpq" : "C API";
    std::printf("\n%s: N counters; actions/s and latency (ms) of the store beside %s doing the same statements\n",
                engine == Kind::Server ? "Server" : "File", plain);
    std::printf("%3s | %9s %9s %6s | %7s %7s %7s | %7s %7s %6s | %6s %6s | %5s %6s | %7s | %s\n", "N", "store/s", "plain/s",
                "ratio", "p50", "p95", "p99", "pl.p99", "pl.p50", "ratio", "waits", "peak", "fail", ">100ms", "asQt/s",
                "stock");
    for (const Row &r : rows) {
        // Without a plain figure the ratio is 0 and not a division by zero. When the run is
        // judged, such a row is reported as below the throughput target.
        const double tr = r.plain.perSecond > 0 ? r.store.perSecond / r.plain.perSecond : 0;
        const double lr = r.plain.p99 > 0 ? r.store.p99 / r.plain.p99 : 0;
        char waits[16] = "-", peak[16] = "-";
        if (engine == Kind::Server) {
            std::snprintf(waits, sizeof waits, "%.0f%%", 100 * r.store.waitShare);
            std::snprintf(peak, sizeof peak, "%d", r.store.peakWaiters);
        }
        const bool asQt = engine == Kind::Server;
        // The asQt result counts on a server only; on the file it was never filled, and its false
        // would mark every row as wrong.
        const bool stock = r.store.stockAddsUp && r.plain.stockAddsUp && (!asQt || r.asQt.stockAddsUp);
        char qt[16] = "-";
        if (asQt)
            std::snprintf(qt, sizeof qt, "%.0f", r.asQt.perSecond);
        std::printf("%3d | %9.0f %9.0f %5.2fx | %7.2f %7.2f %7.2f | %7.2f %7.2f %5.2fx | %6s %6s | %5lld %6lld | %7s | %s\n",
                    r.n, r.store.perSecond, r.plain.perSecond, tr, r.store.p50, r.store.p95, r.store.p99, r.plain.p99,
                    r.plain.p50, lr, waits, peak, (long long)r.store.failures, (long long)r.store.slow, qt,
                    stock ? "adds up" : "WRONG");
        if (judged) {
            QStringList missed;
            // For throughput more is better, for latency less: the store has to reach 0.8 of the
            // plain rate, and its p99 may be up to twice the plain one.
            if (tr < 0.8)
                missed << QStringLiteral("throughput below 0.8x");
            if (lr > 2)
                missed << QStringLiteral("p99 above 2x");
            if (!missed.isEmpty())
                std::printf("      target missed: %s\n", qPrintable(missed.join(QStringLiteral(", "))));
        }
        if (!stock || r.store.failures || r.plain.failures || r.asQt.failures)
            ++g_missed;
        std::printf("      p99 by action, store / %s (ms):", plain);
        for (int k = 0; k < Kinds; ++k)
            std::printf("%s %s %.1f / %.1f", k ? "," : "", KindNames[k], r.store.p99Kind[k], r.plain.p99Kind[k]);
        std::printf("\n");
        if (r.plain.failures)
            std::printf("      %s: %lld failed actions\n", plain, (long long)r.plain.failures);
        for (const QString &m : r.store.messages)
            std::printf("      store: %s\n", qPrintable(m));
        for (const QString &m : r.plain.messages)
            std::printf("      %s: %s\n", plain, qPrintable(m));
        for (const QString &m : r.asQt.messages)
            std::printf("      %s as Qt: %s\n", plain, qPrintable(m));
    }
    // The runs of the next engine take long, and output sent to a pipe or file would otherwise
    // stay in the buffer until then.
    std::fflush(stdout);
}

// Whether the server takes n counters' connections besides those it has (the figures' own
// and the lock sampler's among them); what to do when it does not.
QString roomFor(const QString &conninfo, int n)
{
    Pg pg(conninfo.toStdString());
    // The second column is what is free now: the maximum, less the reserved connections, less the
    // clients already connected, this one included.
    const Pg::Result r = pg.exec("select current_setting('max_connections')::int, current_setting('max_connections')::int"
                                 " - current_setting('superuser_reserved_connections')::int"
                                 " - (select count(*) from pg_stat_activity where backend_type = 'client backend')");
    if (!r.ok || r.rows() == 0)
        return QString::fromStdString(pg.error()).trimmed();
    // With 64 counters, a maximum of 50, 3 reserved and 5 connected, 42 are free and 66 - 42 = 24
    // are missing; the message then suggests 50 + 24 + 10 = 84. Zero or less missing means that
    // there is room.
    const int most = std::stoi(r.text(0, 0)), free = std::stoi(r.text(0, 1)), missing = n + 2 - free;
    if (missing <= 0)
        return QString();
    return QStringLiteral("%1 counters need %2 more connections than the server's max_connections (%3) leaves free: "
                          "raise it (alter system set max_connections = %4, then restart the server: "
                          "scripts/pg-test-server.sh restart DIR)")
        .arg(n).arg(missing).arg(most).arg(most + missing + 10);
}

// Entries that are not numbers above 0 are dropped without a message: "4,x,0,16" gives 4 and 16.
// The result may be empty, and callers have to allow for that.
std::vector<int> counts(const QString &text)
{
    std::vector<int> out;
    for (const QString &s : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (s.toInt() > 0)
            out.push_back(s.toInt());
    return out;
}

} // namespace

// The same program is parent and child. Called with --counter it acts as one counter process and
// returns; otherwise it makes the database, picks the hot names, runs the chosen engines and
// prints their tables. The exit code is 1 when the setup failed or a row had failures or wrong
// stock.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vandrel"));
    const QStringList args = app.arguments();
    // Handled before the option parser, which does not know --counter and would end the program
    // with an error.
    if (args.size() == 8 && args[1] == QLatin1String("--counter"))
        return counterProcess(args[2] == QLatin1String("store")   ? Side::Store
                              : args[2] == QLatin1String("plain") ? Side::Plain
                                                                  : Side::PlainAsQt,
                              args[3] == QLatin1String("file") ? Kind::File : Kind::Server, args[4], args[5],
                              args[6].toDouble(), args[7].toInt());

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Many counters at once on one PostgreSQL server and on one SQLite file, "
                                                 "beside libpq and SQLite's C API doing the same statements."));
    cli.addHelpOption();
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("libpq connection string of the server (default: VANDREL_TEST_PG); "
                                                   "a database of its own is made there and dropped."),
                                    QStringLiteral("conninfo"), qEnvironmentVariable("VANDREL_TEST_PG"));
    const QCommandLineOption engines(QStringLiteral("engines"), QStringLiteral("server,file (both)."),
                                     QStringLiteral("list"), QStringLiteral("server,file"));
    const QCommandLineOption serverCounts(QStringLiteral("server-counters"), QStringLiteral("Counts on the server (1,4,16,64)."),
                                          QStringLiteral("list"), QStringLiteral("1,4,16,64"));
    const QCommandLineOption fileCounts(QStringLiteral("file-counters"), QStringLiteral("Counts on the file (2,4,8)."),
                                        QStringLiteral("list"), QStringLiteral("2,4,8"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Seconds per run (10)."),
                                     QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption repeats(QStringLiteral("repeats"),
                                     QStringLiteral("Runs per figure, store and plain in turns; the median counts (3)."),
                                     QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption models(QStringLiteral("models"), QStringLiteral("Hardware models (10000)."),
                                    QStringLiteral("n"), QStringLiteral("10000"));
    const QCommandLineOption software(QStringLiteral("software"), QStringLiteral("Software titles (10000)."),
                                      QStringLiteral("n"), QStringLiteral("10000"));
    cli.addOptions({server, engines, serverCounts, fileCounts, seconds, repeats, models, software});
    cli.process(app);

    DatabaseSize size;
    size.models = cli.value(models).toInt();
    size.software = cli.value(software).toInt();
    // Customers and sales are kept few because no counter reads or changes them.
    size.customers = 100;
    size.sales = 100;
    // Text that is not a number gives 0, which becomes 0.1 s here and one run below, so there is
    // always something to measure.
    const double runSeconds = std::max(0.1, cli.value(seconds).toDouble());
    const int runs = std::max(1, cli.value(repeats).toInt());
    const QStringList which = cli.value(engines).split(QLatin1Char(','), Qt::SkipEmptyParts);

    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("data"));
    const QString file = QDir(folder.path()).filePath(QStringLiteral("data/shujuku.db"));
    const std::string made = generateDatabase(file.toStdString(), VANDREL_SCHEMA, size);
    if (!made.empty()) {
        std::fprintf(stderr, "database: %s\n", made.c_str());
        return 1;
    }
    QString error;
    const Hot hot = pickHot(file.toStdString(), &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    {
        // In a block of its own so that the file is closed, and with that written out, before it
        // is copied for the server or read by a child.
        QFile f(QDir(folder.path()).filePath(QStringLiteral("hot.txt")));
        f.open(QIODevice::WriteOnly);
        for (const std::string &m : hot.models)
            f.write("hw " + QByteArray::fromStdString(m) + "\n");
        for (const std::string &t : hot.titles)
            f.write("sw " + QByteArray::fromStdString(t) + "\n");
    }
    std::printf("Vandrel many-counter benchmark: %d cores, SQLite %s, libpq %s; %d models, %d software titles; "
                "%g s per run, median of %d runs (store and plain in turns)\n",
                QThread::idealThreadCount(), sqlite3_libversion(), Pg::version(), size.models, size.software, runSeconds, runs);
    std::printf("each counter: %d%% PC sales (the same 5 models), %d%% software sales, %d%% hardware stock-in, "
                "%d%% software stock-in (%d titles), %d%% a pick list read\n",
                KindShare[0], KindShare[1], KindShare[2], KindShare[3], HotTitles, KindShare[4]);
    std::printf("waits: share of 10 ms samples with a server backend waiting for a lock; peak: most waiting at once; "
                "fail: failed actions (a \"busy\" message among them); >100ms: actions slower than that; "
                "asQt/s: libpq sending each statement as Qt's driver does (PREPARE, EXECUTE, DEALLOCATE)\n");
    std::fflush(stdout);

    // Targets are only applied to a database and a run long enough for steady figures; smaller
    // settings still print the table and check the stock.
    const bool judged = size.models >= 10000 && runSeconds >= 5;
    auto table = [&](Kind engine, const QString &programFolder, const QString &conninfo, const std::vector<int> &ns) {
        std::vector<Row> rows;
        for (int n : ns) {
            std::vector<Result> store, plain, asQt;
            for (int k = 0; k < runs; ++k) {
                // The sides take turns within each repeat, so that a change in the machine's load
                // meets them alike. The stock is not set back between runs; runCounters reads its
                // starting figures anew each time.
                store.push_back(runCounters(Side::Store, engine, n, runSeconds, programFolder, conninfo, hot));
                plain.push_back(runCounters(Side::Plain, engine, n, runSeconds, programFolder, conninfo, hot));
                if (engine == Kind::Server)
                    asQt.push_back(runCounters(Side::PlainAsQt, engine, n, runSeconds, programFolder, conninfo, hot));
            }
            rows.push_back({n, medianOf(store), medianOf(plain), asQt.empty() ? Result{} : medianOf(asQt)});
        }
        printTable(engine, rows, judged);
    };

    if (which.contains(QLatin1String("server"))) {
        // No server is not an error: a line says so, and the file part still runs.
        if (cli.value(server).isEmpty()) {
            std::printf("\nServer: left out (no --server and no VANDREL_TEST_PG; scripts/pg-test-server.sh start DIR gives one)\n");
        } else {
            // A program folder apart from the file's one. The children look for hot.txt in the
            // folder they are given, so it has to be copied there.
            QTemporaryDir serverFolder;
            QFile::copy(QDir(folder.path()).filePath(QStringLiteral("hot.txt")),
                        QDir(serverFolder.path()).filePath(QStringLiteral("hot.txt")));
            // Has to outlive the runs below, as they use its connection string; it is declared
            // after the folder and so goes before it.
            ServerCopy copy(cli.value(server), file, serverFolder.path());
            if (!copy.ok()) {
                std::fprintf(stderr, "server: %s\n", qPrintable(copy.error()));
                return 1;
            }
            const std::vector<int> ns = counts(cli.value(serverCounts));
            // Checking the largest count is enough, since the counts are run one after another. An
            // empty list asks for none.
            const QString room = roomFor(copy.conninfo(), ns.empty() ? 0 : *std::max_element(ns.begin(), ns.end()));
            if (!room.isEmpty()) {
                std::fprintf(stderr, "server: %s\n", qPrintable(room));
                return 1;
            }
            table(Kind::Server, serverFolder.path(), copy.conninfo(), ns);
        }
    }
    // The "-" only fills the place of the connection string, so that a child still gets its eight
    // arguments; nothing on the file side uses it.
    if (which.contains(QLatin1String("file")))
        table(Kind::File, folder.path(), QStringLiteral("-"), counts(cli.value(fileCounts)));
    if (g_missed)
        std::fprintf(stderr, "%d row(s) with failed actions or stock that does not add up\n", g_missed);
    return g_missed ? 1 : 0;
}
