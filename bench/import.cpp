// vandrel-data import of a shop's catalogue beside the fastest plain way to put the same
// rows in: SQLite's C API (one prepared insert, bound and stepped per row, one transaction,
// the program's journal and sync settings) on the file, COPY over libpq on a server.
//   vandrel_bench_import [--models N] [--runs R] [--server]
// The tool runs as the shop runs it, a process of its own that reads the CSV file,
// checks every line and then writes; its time is the whole run, start to exit.
#include "Measure.h"
#include "ServerCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

// Builds one set of made-up rows and puts it in both ways, so the two times differ by the method
// and not by the data. The rows become a CSV file for the tool's process, and bound values or COPY
// text for the baseline. Both sides write to the same shop, a SQLite file or a server table, which
// has to be emptied between imports of new models. The peak-memory import then leaves every model
// in place, and the --replace runs rely on that. Failed imports are counted along the way and
// decide the exit status at the end.
extern char **environ;

namespace {

// The 17 entries match the i % 17 in models(); a change to this list must change that number too.
const char *const Codes[] = {"chip", "mainboard", "graph", "mem", "disk", "sound", "cdrom", "floppy", "display",
                             "MODEM", "soundbox", "mouse", "keyboard", "box", "power", "printer", "scanner"};

struct Model {
    std::string code, name;
    double sj, bj;
    long long sl;
};

std::vector<Model> models(int n)
{
    std::vector<Model> out;
    out.reserve(n);
    // The number in the name makes each model distinct, while codes, prices and stock repeat. For
    // i = 5001 the code is Codes[3], "mem", with sj 101.5, bj 121 and sl 1.
    for (int i = 0; i < n; ++i)
        out.push_back({Codes[i % 17], "型号 " + std::to_string(i) + " 黑色 标准版", 100 + i % 5000 + 0.5, 120.0 + i % 5000, i % 50});
    return out;
}

bool writeCsv(const QString &path, const std::vector<Model> &rows)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    std::string out = "种类,型号,实价,报价,数量\n";
    for (const Model &m : rows) {
        char numbers[96];
        // One decimal and none lose nothing here, since sj always ends in .5 and bj is whole.
        // Nothing is quoted, because no code or name holds a comma, quote or line break. Row 0
        // reads "chip,型号 0 黑色 标准版,100.5,120,0".
        std::snprintf(numbers, sizeof numbers, ",%.1f,%.0f,%lld\n", m.sj, m.bj, m.sl);
        out += m.code + "," + m.name + numbers;
    }
    return f.write(out.data(), qint64(out.size())) == qint64(out.size());
}

// The code stays -1 when the process could not be started or was ended by a signal, so comparing
// it with 0 covers those cases too. peakMiB stays 0 unless a peak was asked for and read.
struct ToolRun {
    double ms = 0;
    double peakMiB = 0;
    int code = -1;
};

// The tool as a process: wall time and, with `peak`, its own peak memory. A child's ru_maxrss
// starts from its parent's memory at the fork (this benchmark holds the rows twice over), so
// the peak is measured through time(1), a small process of its own, in a run that is not timed.
ToolRun runTool(const QStringList &args, bool peak = false)
{
    QTemporaryDir peakDir;
    const QString peakFile = peakDir.filePath(QStringLiteral("peak"));
    std::vector<std::string> strings;
    if (peak)
        strings = {"/usr/bin/time", "-f", "%M", "-o", peakFile.toStdString()};
    strings.push_back(VANDREL_DATA);
    for (const QString &a : args)
        strings.push_back(a.toStdString());
    // These pointers lead into the buffers of strings, so they are taken only once that vector is
    // complete; a later push_back could move the buffers.
    std::vector<char *> argv;
    for (std::string &s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    ToolRun r;
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is dropped; the tool's error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    r.ms = Measure::timeMs([&] {
        // posix_spawn does not search PATH, so argv[0] must be a path. The wait sits inside the
        // timed block, so the time runs until the process exits.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            return;
        int status = 0;
        waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    });
    posix_spawn_file_actions_destroy(&actions);
    QFile f(peakFile);
    if (peak && f.open(QIODevice::ReadOnly))
        r.peakMiB = f.readAll().trimmed().toDouble() / 1024.0;
    return r;
}

bool copyFile(const QString &from, const QString &to)
{
    // QFile::copy refuses to overwrite, so the old file goes first. On the first call there is
    // none, and the result of remove does not matter.
    QFile::remove(to);
    return QFile::copy(from, to);
}

void sqliteInsert(const QString &path, const std::vector<Model> &rows)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "pragma journal_mode=DELETE; pragma synchronous=FULL", nullptr, nullptr, nullptr);
    {
        sqlite3_exec(db, "begin immediate", nullptr, nullptr, nullptr);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "insert into all1 (zl,xh,sj,bj,sl) values (?,?,?,?,?)", -1, &s, nullptr);
        for (const Model &m : rows) {
            // SQLITE_STATIC makes SQLite keep the pointer without copying the text, which works
            // because rows stays unchanged through the step. Lengths are in bytes, as the names
            // are UTF-8.
            sqlite3_bind_text(s, 1, m.code.data(), int(m.code.size()), SQLITE_STATIC);
            sqlite3_bind_text(s, 2, m.name.data(), int(m.name.size()), SQLITE_STATIC);
            sqlite3_bind_double(s, 3, m.sj);
            sqlite3_bind_double(s, 4, m.bj);
            sqlite3_bind_int64(s, 5, m.sl);
            sqlite3_step(s);
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(s);
        }
        // An unfinalized statement would make sqlite3_close refuse to close the database.
        sqlite3_finalize(s);
        if (sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "baseline: %s\n", sqlite3_errmsg(db));
    }
    sqlite3_close(db);
}

// Text format of COPY: tabs between columns, in the order copyIn() names them. The generated
// values hold no tab, backslash or line break, so nothing needs escaping.
std::string copyText(const std::vector<Model> &rows)
{
    std::string out;
    for (const Model &m : rows) {
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, "\t%.1f\t%.0f\t%lld\n", m.sj, m.bj, m.sl);
        out += m.code + "\t" + m.name + numbers;
    }
    return out;
}

bool pgExec(PGconn *c, const char *sql)
{
    PGresult *r = PQexec(c, sql);
    // A "copy ... from stdin" that starts well answers PGRES_COPY_IN instead of PGRES_COMMAND_OK.
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_COPY_IN;
    if (!ok)
        std::fprintf(stderr, "server: %s", PQerrorMessage(c));
    PQclear(r);
    return ok;
}

void copyIn(PGconn *c, const std::string &text)
{
    pgExec(c, "begin");
    pgExec(c, "copy all1 (zl,xh,sj,bj,sl) from stdin");
    // Sends 256 KiB pieces, which may cut a row in two; the server joins the stream again. A text
    // of 300,000 bytes goes as 262,144 and then 37,856.
    for (size_t at = 0; at < text.size(); at += 1 << 18)
        PQputCopyData(c, text.data() + at, int(std::min<size_t>(1 << 18, text.size() - at)));
    PQputCopyEnd(c, nullptr);
    // The results must be read until null before the connection takes another command, here the
    // commit.
    while (PGresult *r = PQgetResult(c))
        PQclear(r);
    pgExec(c, "commit");
}

// The limit is only printed beside the ratio; going over it does not change the exit status. 300
// ms against 150 ms shows as 2.00 x.
void report(const char *what, int n, const Measure::Pair &p, const char *baseline, double limit)
{
    std::printf("%-34s %8d rows  vandrel-data %8.1f ms   %-18s %8.1f ms   %.2f x (target %.0f x)\n", what, n, p.window,
                baseline, p.baseline, p.window / p.baseline, limit);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int n = 100000, runs = 5;
    bool server = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--models") && i + 1 < args.size())
            n = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--server"))
            server = true;
        else {
            std::fprintf(stderr, "usage: vandrel_bench_import [--models N] [--runs R] [--server]\n");
            return 2;
        }
    }
    QTemporaryDir dir;
    const QString shop = dir.filePath(QStringLiteral("shop")), empty = dir.filePath(QStringLiteral("empty"));
    const QString db = QDir(shop).filePath(QStringLiteral("data/shujuku.db"));
    const QString csv = dir.filePath(QStringLiteral("models.csv"));
    const std::vector<Model> rows = models(n);
    // "new" creates an empty shop whose database serves as the pristine copy. The measured shop
    // gets only its data folder here.
    if (!writeCsv(csv, rows) || runTool({"new", "--folder", empty}).code != 0 || !QDir().mkpath(shop + "/data")) {
        std::fprintf(stderr, "cannot set up the benchmark in %s\n", qPrintable(dir.path()));
        return 1;
    }
    const QString emptyDb = QDir(empty).filePath(QStringLiteral("data/shujuku.db"));
    std::printf("vandrel-data import, %d models (%lld bytes of CSV), median of %d runs\n", n, QFileInfo(csv).size(), runs);

    int failures = 0;
    auto run = [&](const QStringList &extra, bool peak) {
        const ToolRun r = runTool(QStringList{"import", "--folder", shop} + extra + QStringList{csv}, peak);
        failures += r.code != 0;
        return r.peakMiB;
    };
    auto tool = [&](const QStringList &extra) {
        // extra is captured by value because the returned function outlives this call's parameter.
        return [&, extra] { run(extra, false); };
    };
    if (!server) {
        const Measure::Pair add = Measure::medians(
            runs, tool({}), [&] { sqliteInsert(db, rows); }, [&] { copyFile(emptyDb, db); }, [&] { copyFile(emptyDb, db); });
        report("file: new models", n, add, "SQLite C API", 2);
        // Starting from the empty database makes the peak run import every model as new, and
        // leaves them all there for the --replace runs below, which get no reset.
        copyFile(emptyDb, db);
        const double peak = run({}, true);
        const Measure::Pair replace = Measure::medians(runs, tool({"--replace"}));
        std::printf("%-34s %8d rows  vandrel-data %8.1f ms\n", "file: --replace, every model there", n, replace.window);
        std::printf("peak memory of vandrel-data: %.1f MiB new models, %.1f MiB replacing them\n", peak, run({"--replace"}, true));
    } else {
        const QString conninfo = qEnvironmentVariable("VANDREL_TEST_PG");
        if (conninfo.isEmpty()) {
            std::fprintf(stderr, "--server needs VANDREL_TEST_PG (scripts/pg-test-server.sh)\n");
            return 2;
        }
        ServerCopy copy(conninfo, emptyDb, shop);
        if (!copy.ok()) {
            std::fprintf(stderr, "server: %s\n", qPrintable(copy.error()));
            return 1;
        }
        PGconn *c = PQconnectdb(copy.conninfo().toUtf8().constData());
        // Built before the timing starts, so the baseline's time holds the transfer and not the
        // formatting.
        const std::string text = copyText(rows);
        auto empty = [&] { pgExec(c, "truncate all1"); };
        const Measure::Pair add = Measure::medians(runs, tool({}), [&] { copyIn(c, text); }, empty, empty);
        report("server: new models", n, add, "COPY (libpq)", 3);
        empty();
        const double peak = run({}, true);
        const Measure::Pair replace = Measure::medians(runs, tool({"--replace"}));
        std::printf("%-34s %8d rows  vandrel-data %8.1f ms\n", "server: --replace, every model there", n, replace.window);
        std::printf("peak memory of vandrel-data: %.1f MiB new models, %.1f MiB replacing them\n", peak, run({"--replace"}, true));
        PQfinish(c);
    }
    // A failed import does not stop the benchmark; the figures are still printed, and the failure
    // shows here and in the exit status.
    if (failures) {
        std::fprintf(stderr, "%d imports failed\n", failures);
        return 1;
    }
    return 0;
}
