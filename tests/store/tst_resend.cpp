// What the server itself loses comes back from the counters: each keeps the changes the
// server confirmed (the journal in its offline copy) and sends again what a server restored
// from a dump, or a standby promoted after the primary died, lacks. On servers of this
// program's own on 127.0.0.1 (scripts/pg-test-server.sh), started and stopped here.
#include "store/Connection.h"
#include "store/Clock.h"
#include "store/Mod.h"
#include "store/Offline.h"
#include "store/Operations.h"
#include "store/server/Server.h"
#include "store/StockAction.h"
#include "store/StockRange.h"
#include "support/TakeAction.h"
#include "support/CounterProcess.h"
#include "support/LineProxy.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <optional>

namespace {

const char *const Stock = "insert into all1 values ('chip','A',100,120,1000),('mem','B',30,40,1000);"
                          "insert into software values ('甲',1,10,1000);";
const QString Admin = QStringLiteral("resend-admin");
const QString Script = QStringLiteral(VANDREL_SOURCE_DIR "/scripts/pg-test-server.sh");

// The actions a counter takes, by number.
StockAction actionNo(int i)
{
    using K = StockAction::Kind;
    switch (i % 4) {
    case 0:
        return StockAction::make(K::SellPc, {"A", "B"}, 1, "1");
    case 1:
        return StockAction::make(K::RaiseHardware, {"A"}, 3, "3");
    case 2:
        return StockAction::make(K::LowerSoftware, {"甲"}, 2, "2");
    default:
        return StockAction::make(K::RaiseSoftware, {"甲"}, 5, "5");
    }
}

Outcome takeNo(int i)
{
    return takeAction(actionNo(i));
}

// A, B and 甲: from 1000 each, plus what actions first … first+count-1 did, `times` over.
struct Figures {
    qint64 a = 1000, b = 1000, soft = 1000;
    bool operator==(const Figures &o) const { return a == o.a && b == o.b && soft == o.soft; }
};
Figures plus(Figures f, int count, int first = 0, int times = 1)
{
    for (int i = first; i < first + count; ++i) {
        const StockAction x = actionNo(i);
        for (const QString &n : x.names) {
            const qint64 d = (x.lowersStock() ? -x.quantity : x.quantity) * times;
            (n == QLatin1String("A") ? f.a : n == QLatin1String("B") ? f.b : f.soft) += d;
        }
    }
    return f;
}
Figures plus(Figures f, const StockAction &x)
{
    for (const QString &n : x.names)
        (n == QLatin1String("A") ? f.a : n == QLatin1String("B") ? f.b : f.soft) += x.lowersStock() ? -x.quantity : x.quantity;
    return f;
}

char *toString(const Figures &f)
{
    return qstrdup(QStringLiteral("A %1, B %2, 甲 %3").arg(f.a).arg(f.b).arg(f.soft).toUtf8().constData());
}

// Prints the notices; true when one of them says the counter is back online.
bool printNotices()
{
    bool back = false;
    for (QString n : Offline::takeNotices()) {
        back = back || n.contains(QStringLiteral("又连上了"));
        n.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        std::printf("notice: %s\n", n.toUtf8().constData());
    }
    std::fflush(stdout);
    return back;
}

// The counter as a process of its own:
//   "online FIRST COUNT" takes those actions, every one online;
//   "open" starts and ends (what the start does, and nothing else);
//   "run COUNT" takes COUNT actions online or offline, a few milliseconds apart, checking the
//   journal every 100 ms, then waits until it has been offline and back and has sent everything.
// Every notice it gets is printed as "notice: …" with its line breaks as \n.
int runCounter(const QString &folder, const QString &what)
{
    Mod::setProgramFolder(folder);
    Offline::setRetryInterval(50);
    const Outcome opened = Mod::OpenDatabase();
    if (!opened) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(opened.message));
        return 1;
    }
    TestFolder::waitForTheCopy();
    printNotices();
    const QStringList words = what.split(QLatin1Char(' '));
    if (Offline::isOffline()) {
        std::fprintf(stderr, "offline at start\n");
        return 2;
    }
    if (words[0] == QLatin1String("open"))
        return 0;
    const bool online = words[0] == QLatin1String("online");
    if (!online)
        Offline::setCheckInterval(100);
    bool back = false;
    const int first = online ? words[1].toInt() : 0;
    const int count = online ? words[2].toInt() : words[1].toInt();
    for (int i = first; i < first + count; ++i) {
        const Outcome o = takeNo(i);
        if (!o || (online && Offline::isOffline())) {
            std::fprintf(stderr, "action %d: %s\n", i, qPrintable(o.message));
            return 4;
        }
        if (!online)
            QTest::qWait(3);
        back = printNotices() || back;
    }
    QElapsedTimer wait;
    wait.start();
    while ((Offline::isOffline() || !Offline::queued().isEmpty() || (!online && !back)) && wait.elapsed() < 90000) {
        QTest::qWait(20);
        back = printNotices() || back;
    }
    return !Offline::isOffline() && Offline::queued().isEmpty() ? 0 : 5;
}

// The number in "…缺少这个柜台已经送到过的 N 笔操作…" of the notices a counter printed, summed.
int lostTold(const QByteArray &output)
{
    static const QRegularExpression told(QStringLiteral("缺少这个柜台已经送到过的 (\\d+) 笔操作"));
    int n = 0;
    for (auto m = told.globalMatch(QString::fromUtf8(output)); m.hasNext();)
        n += m.next().captured(1).toInt();
    return n;
}

} // namespace

class tst_resend : public QObject
{
    Q_OBJECT

    QTemporaryDir m_base;
    QString m_primary;  // the folders of the servers under m_base
    QString m_standby;
    std::optional<TestFolder> m_folder;
    std::optional<LineProxy> m_line;
    QList<QTemporaryDir *> m_counters;

    static bool script(const QStringList &args, QByteArray *out = nullptr)
    {
        QProcess p;
        p.start(Script, args);
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            qWarning() << args << p.readAllStandardError();
            return false;
        }
        if (out)
            *out = p.readAllStandardOutput().trimmed();
        return true;
    }
    static int portOf(const QString &server)
    {
        QFile f(QDir(server).filePath(QStringLiteral("port")));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : -1;
    }
    QString database() const { return Server::readDsn(QDir(m_folder->path()).filePath("data/data.dsn")).database; }

    // A connection as the server's owner, over its own socket, to the shop's database
    // (or to `db`).
    QSqlDatabase admin(const QString &server, const QString &db = QString()) const
    {
        const QString name = Admin + server + db;
        if (QSqlDatabase::contains(name)) {
            QSqlDatabase c = QSqlDatabase::database(name, false);
            if (c.isOpen() && QSqlQuery(c).exec(QStringLiteral("select 1")))
                return c;
            c.close();
        }
        QSqlDatabase c = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                      : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        c.setHostName(server);
        c.setPort(portOf(server));
        c.setUserName(QStringLiteral("postgres"));
        c.setDatabaseName(db.isEmpty() ? database() : db);
        if (!c.open())
            qWarning() << "admin" << c.lastError().text();
        return c;
    }
    QVariant on(const QString &server, const QString &sql) const
    {
        QSqlQuery q(admin(server));
        if (!q.exec(sql) || !q.next()) {
            qWarning() << sql << q.lastError().text();
            return {};
        }
        return q.value(0);
    }
    bool run(const QString &server, const QString &sql) const
    {
        QSqlQuery q(admin(server));
        const bool ok = q.exec(sql);
        if (!ok)
            qWarning() << sql << q.lastError().text();
        return ok;
    }
    Figures figures(const QString &server) const
    {
        return {on(server, "select sl from all1 where xh = 'A'").toLongLong(),
                on(server, "select sl from all1 where xh = 'B'").toLongLong(),
                on(server, "select sl from software where mc = '甲'").toLongLong()};
    }
    int applied(const QString &server) const { return on(server, "select count(*) from vandrel_applied").toInt(); }

    bool pgTool(const QString &tool, const QStringList &args) const
    {
        const QStringList bins = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        QProcess p;
        p.start(QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(bins.last(), tool),
                QStringList{"-h", m_primary, "-p", QString::number(portOf(m_primary)), "-U", "postgres"} + args);
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            qWarning() << tool << p.readAllStandardError();
            return false;
        }
        return true;
    }
    QString dumpPath() const { return QDir(m_base.path()).filePath(QStringLiteral("midday.dump")); }
    bool dump() const { return pgTool("pg_dump", {"-Fc", "-f", dumpPath(), database()}); }
    // The shop's tables made again from the dump, as after a failed disk: every counter's
    // connection ends.
    bool restore()
    {
        return run(m_primary, "select pg_terminate_backend(pid) from pg_stat_activity "
                              "where application_name = 'vandrel'")
            && pgTool("pg_restore", {"--clean", "--if-exists", "-d", database(), dumpPath()});
    }

    // The shop on the primary; the in-process counter connected through a line the test can break.
    bool openShop(const QString &dsnExtra = QString())
    {
        m_line.reset();
        m_folder.reset();
        m_folder.emplace(QString::fromUtf8(Stock));
        if (!m_folder->ok())
            return false;
        Mod::closeDatabase();
        const Server::Dsn dsn = Server::readDsn(Server::dsnPath());
        m_line.emplace(dsn.host, dsn.port.toInt());
        if (!m_line->ok() || !rewriteDsn({{"PORT=\\d+", QStringLiteral("PORT=%1").arg(m_line->port())}}, dsnExtra))
            return false;
        const Outcome o = Mod::OpenDatabase();
        if (o && !TestFolder::waitForTheCopy())
            qWarning() << "the copy was not made";
        Offline::takeNotices();
        if (!o)
            qWarning() << o.message;
        return o.ok && Mod::connection().server();
    }
    bool rewriteDsn(const QList<std::pair<QString, QString>> &changes, const QString &extra = QString()) const
    {
        QFile f(QDir(m_folder->path()).filePath(QStringLiteral("data/data.dsn")));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QString text = QString::fromUtf8(f.readAll());
        f.close();
        for (const auto &[from, to] : changes)
            text.replace(QRegularExpression(from), to);
        text += extra;
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) > 0;
    }
    // Another counter's folder with the same data.dsn.
    QString newCounter()
    {
        auto *dir = new QTemporaryDir;
        m_counters << dir;
        QDir(dir->path()).mkpath(QStringLiteral("data"));
        QFile::copy(QDir(m_folder->path()).filePath("data/data.dsn"), QDir(dir->path()).filePath("data/data.dsn"));
        return dir->path();
    }
    static bool counter(const QString &folder, const QString &what, QByteArray *out = nullptr)
    {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--counter"), folder, what});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            qWarning() << what << p.exitCode() << p.readAllStandardError();
            return false;
        }
        if (out)
            *out = p.readAllStandardOutput();
        return true;
    }
    // The journal of a counter's copy, oldest first: identifier, operation, values, time, server.
    static QList<QStringList> journal(const QString &folder)
    {
        QList<QStringList> rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "journal-check");
            db.setDatabaseName(QDir(folder).filePath("data/offline-copy.db"));
            QSqlQuery q(db);
            if (db.open() && q.exec("select id, operation, vals, at, place from vandrel_journal order by seq"))
                while (q.next())
                    rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                        q.value(3).toString(), q.value(4).toString()};
            else
                qWarning() << "journal" << q.lastError().text();
        }
        QSqlDatabase::removeDatabase("journal-check");
        return rows;
    }
    // Counts every attempt to record an identifier, taken or not (a BEFORE trigger fires for both).
    bool countAttempts() const
    {
        return run(m_primary, "create table attempts (id text)") && run(m_primary, "grant insert on attempts to vandrel")
            && run(m_primary, "create function attempt() returns trigger language plpgsql as "
                              "'begin insert into attempts values (new.id); return new; end'")
            && run(m_primary, "create trigger attempt before insert on vandrel_applied for each row execute function attempt()");
    }

    QSet<QString> identifiers() const
    {
        QSet<QString> ids;
        QSqlQuery q(admin(m_primary));
        if (!q.exec("select id from vandrel_applied"))
            qWarning() << q.lastError().text();
        while (q.next())
            ids << q.value(0).toString();
        return ids;
    }
    // The valid hash indexes of vandrel_applied, whatever their names.
    int hashIndexes() const
    {
        return on(m_primary, "select count(*) from pg_index i join pg_class c on c.oid = i.indexrelid "
                             "join pg_am m on m.oid = c.relam where i.indrelid = 'vandrel_applied'::regclass "
                             "and m.amname = 'hash' and i.indisvalid")
            .toInt();
    }
    // The counter in `folder` forgets what the server was at its last check: its next check
    // asks for the whole journal.
    static bool askForEverything(const QString &folder)
    {
        bool done = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "journal-forget");
            db.setDatabaseName(QDir(folder).filePath("data/offline-copy.db"));
            done = db.open() && QSqlQuery(db).exec("delete from vandrel_journal_seen");
        }
        QSqlDatabase::removeDatabase("journal-forget");
        return done;
    }
    QString serverLog() const
    {
        QFile f(QDir(m_primary).filePath(QStringLiteral("server.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        if (QDir(QStringLiteral("/usr/lib/postgresql")).isEmpty())
            QSKIP("PostgreSQL is not installed (scripts/packages.sh: SERVER_TEST_PACKAGES)");
        // the server's owner must pass through this folder
        QVERIFY(QFile::setPermissions(m_base.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        m_primary = QDir(m_base.path()).filePath(QStringLiteral("primary"));
        m_standby = QDir(m_base.path()).filePath(QStringLiteral("standby"));
        QByteArray conninfo;
        QVERIFY(script({"start", m_primary}, &conninfo));
        qputenv("VANDREL_TEST_PG", conninfo);
        qputenv("PGPASSFILE", QFile::encodeName(QDir(m_primary).filePath("pgpass")));
        QVERIFY(LineProxy::passwordsForAnyPort(QDir(m_base.path()).filePath("any-port-pgpass")));
    }

    void cleanupTestCase()
    {
        Mod::closeDatabase();
        m_line.reset();
        m_folder.reset();
        qDeleteAll(m_counters);
        for (const QString &name : QSqlDatabase::connectionNames())
            if (name.startsWith(Admin))
                QSqlDatabase::removeDatabase(name);
        script({"stop", m_standby});
        script({"stop", m_primary});
    }

    void cleanup()
    {
        Clock::set({});
        Offline::setCheckInterval(5 * 60 * 1000);
        Offline::setRetryInterval(30000);
    }

    // Each change the server confirmed stays in the journal, online and from the queue,
    // with its identifier, values, time and server; what the server refused does not; after
    // the days kept (14, or data.dsn's KEEPDAYS) it goes.
    void theJournalKeepsWhatTheServerConfirmed_data()
    {
        QTest::addColumn<QString>("keepDays");
        QTest::addColumn<int>("daysLater");
        QTest::addColumn<bool>("kept");
        QTest::newRow("14 days: 13 later") << QString() << 13 << true;
        QTest::newRow("14 days: 15 later") << QString() << 15 << false;
        QTest::newRow("KEEPDAYS=2: 1 later") << QStringLiteral("2") << 1 << true;
        QTest::newRow("KEEPDAYS=2: 3 later") << QStringLiteral("2") << 3 << false;
    }
    void theJournalKeepsWhatTheServerConfirmed()
    {
        QFETCH(QString, keepDays);
        QFETCH(int, daysLater);
        QFETCH(bool, kept);
        QVERIFY(openShop(keepDays.isEmpty() ? QString() : QStringLiteral("\n[Vandrel]\nKEEPDAYS=%1\n").arg(keepDays)));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(takeNo(0));
        QVERIFY(takeNo(1));
        QVERIFY(Operations::raiseHardwareStock("A", StockRange::Max, "9223372036854775807").refused);
        m_line->setUp(false);
        QVERIFY(takeNo(2));
        QVERIFY(Offline::isOffline());
        m_line->setUp(true);
        Offline::tryServer();
        QVERIFY(!Offline::isOffline());

        QSqlQuery q(admin(m_primary));
        QVERIFY(q.exec("select id from vandrel_applied order by at, id"));
        const QList<QStringList> rows = journal(m_folder->path());
        QCOMPARE(rows.size(), 3);
        QSet<QString> onServer;
        while (q.next())
            onServer << q.value(0).toString();
        for (int i = 0; i < 3; ++i) {
            QVERIFY(onServer.contains(rows[i][0]));
            StockAction a;
            QVERIFY(StockAction::fromQueue(rows[i][0], rows[i][1], rows[i][2], &a));
            QCOMPARE(a.operation(), actionNo(i).operation());
            QCOMPARE(a.names, actionNo(i).names);
            QCOMPARE(a.quantity, actionNo(i).quantity);
            QVERIFY(rows[i][3].toLongLong() >= before && rows[i][3].toLongLong() <= QDateTime::currentMSecsSinceEpoch());
            QCOMPARE(rows[i][4], Server::place());
        }

        Mod::closeDatabase();
        Clock::set([daysLater] { return QDateTime::currentDateTime().addDays(daysLater); });
        QVERIFY(Mod::OpenDatabase());
        QCOMPARE(journal(m_folder->path()).size(), kept ? 3 : 0);
        QVERIFY(Offline::takeNotices().isEmpty());
    }

    // Three counters sold before and after the dump; the server is made again from it.
    // Each counter, started again, sends what the server lacks, once, and says how many;
    // every figure is the start plus every change once, and an identifier the server has
    // is never sent.
    void aServerRestoredFromADumpGetsBackWhatItLost()
    {
        QVERIFY(openShop());
        Mod::closeDatabase();
        const QStringList counters{newCounter(), newCounter(), newCounter()};
        for (const QString &c : counters)
            QVERIFY(counter(c, "online 0 10"));
        QVERIFY(dump());
        for (const QString &c : counters)
            QVERIFY(counter(c, "online 10 15"));
        QCOMPARE(figures(m_primary), plus({}, 25, 0, 3));
        QVERIFY(restore());
        QCOMPARE(figures(m_primary), plus({}, 10, 0, 3));
        QCOMPARE(applied(m_primary), 30);
        QVERIFY(countAttempts());

        const QString place = QStringLiteral("服务器 127.0.0.1:%1 上的数据库 %2").arg(m_line->port()).arg(database());
        for (const QString &c : counters) {
            QByteArray out;
            QVERIFY(counter(c, "open", &out));
            QCOMPARE(QString::fromUtf8(out),
                     QStringLiteral("notice: %1缺少这个柜台已经送到过的 15 笔操作（服务器从备份恢复过，或者换成了备用服务器），"
                                    "已经重新送过去。\n")
                         .arg(place));
        }
        QCOMPARE(figures(m_primary), plus({}, 25, 0, 3));
        QCOMPARE(applied(m_primary), 75);
        QCOMPARE(on(m_primary, "select count(*) from attempts").toInt(), 45);
        // started again: nothing lacking, nothing sent, nothing said
        for (const QString &c : counters) {
            QByteArray out;
            QVERIFY(counter(c, "open", &out));
            QCOMPARE(out, QByteArray());
        }
        QCOMPARE(on(m_primary, "select count(*) from attempts").toInt(), 45);
        QCOMPARE(figures(m_primary), plus({}, 25, 0, 3));
    }

    // The server restored under a counter that stays open: its next change connects again
    // and the lost ones follow, as the queue sends them: a model the server no longer has
    // changes nothing and is named, the rest goes; the periodic check sends nothing twice.
    void aRestoreUnderACounterThatStaysOpen()
    {
        QVERIFY(openShop());
        QVERIFY(takeNo(0));
        QVERIFY(dump());
        QVERIFY(Operations::raiseHardwareStock("B", 5, "5"));
        QVERIFY(Operations::raiseSoftwareStock("甲", 2, "2"));
        const QList<QStringList> rows = journal(m_folder->path());
        QCOMPARE(rows.size(), 3);
        QVERIFY(restore());
        QVERIFY(run(m_primary, "delete from all1 where xh = 'B'"));

        QVERIFY(Operations::raiseSoftwareStock("甲", 1, "1"));
        QCOMPARE(Offline::takeNotices(),
                 QStringList{QStringLiteral("%1缺少这个柜台已经送到过的 2 笔操作（服务器从备份恢复过，或者换成了备用服务器），已经重新送过去。\n"
                                            "硬件进货：B，5 件（%2）：服务器上已经没有「B」这一项（改了名或删掉了），它的库存没有改动。")
                                 .arg(Server::place(), rows[1][0])});
        QCOMPARE(on(m_primary, "select sl from software").toLongLong(), 1003);
        QCOMPARE(applied(m_primary), 4);

        // the periodic check: the server has every identifier now, nothing goes again
        QVERIFY(run(m_primary, "insert into all1 (zl, xh, sj, bj, sl) values ('mem', 'B', 30, 40, 999)"));
        Offline::setCheckInterval(50);
        QTest::qWait(300);
        QVERIFY(Offline::takeNotices().isEmpty());
        QCOMPARE(on(m_primary, "select sl from all1 where xh = 'B'").toLongLong(), 999);
        QCOMPARE(applied(m_primary), 4);
    }

    // The server lacks two of the counter's changes (their stock and identifiers taken away
    // by hand). While it is the server of the last check, the periodic check asks only what
    // is new and sends nothing again; a restart, a crash of one of its processes or the table
    // made again (a restore) means it may have lost some: everything is asked, the two go.
    void whatMakesTheCounterAskForEverything_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("nothing") << QString();
        QTest::newRow("a restart") << QStringLiteral("restart");
        QTest::newRow("a server process crashed") << QStringLiteral("crash");
        QTest::newRow("the table made again") << QStringLiteral("table");
        QTest::newRow("the table dropped and made again") << QStringLiteral("drop");
        QTest::newRow("a server that will not say what it is") << QStringLiteral("revoked");
    }
    void whatMakesTheCounterAskForEverything()
    {
        QFETCH(QString, event);
        QVERIFY(openShop());
        Offline::setRetryInterval(50);
        for (int i = 0; i < 4; ++i)
            QVERIFY(takeNo(i));
        const QList<QStringList> rows = journal(m_folder->path());
        QCOMPARE(rows.size(), 4);
        Offline::setCheckInterval(50);
        QTest::qWait(200);
        QVERIFY(Offline::takeNotices().isEmpty());
        // the last two lost: both changed 甲 only, by -2 and +5
        QVERIFY(run(m_primary, QStringLiteral("delete from vandrel_applied where id in ('%1', '%2')").arg(rows[2][0], rows[3][0])));
        QVERIFY(run(m_primary, "update software set sl = sl - 3"));
        QCOMPARE(figures(m_primary), plus({}, 2));

        if (event == QLatin1String("restart")) {
            for (const QString &name : QSqlDatabase::connectionNames())
                if (name.startsWith(Admin + m_primary))
                    QSqlDatabase::database(name, false).close();
            QVERIFY(script({"restart", m_primary}));
        } else if (event == QLatin1String("crash")) {
            QVERIFY(run(m_primary, "checkpoint"));  // the test server commits without waiting: the loss above kept
            const qint64 pid = on(m_primary, "select pg_backend_pid()").toLongLong();
            QVERIFY(pid > 0);
            QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
            QTRY_VERIFY_WITH_TIMEOUT(QSqlQuery(admin(m_primary)).exec("select 1"), 20000);
        } else if (event == QLatin1String("table")) {
            QVERIFY(run(m_primary, "create temporary table kept as select * from vandrel_applied"));
            QVERIFY(run(m_primary, "truncate vandrel_applied"));
            QVERIFY(run(m_primary, "insert into vandrel_applied select * from kept"));
            QVERIFY(run(m_primary, "drop table kept"));
        } else if (event == QLatin1String("drop")) {
            QVERIFY(run(m_primary, "create table applied_again (like vandrel_applied including all)"));
            QVERIFY(run(m_primary, "insert into applied_again select * from vandrel_applied"));
            QVERIFY(run(m_primary, "drop table vandrel_applied"));
            QVERIFY(run(m_primary, "alter table applied_again rename to vandrel_applied"));
            QVERIFY(run(m_primary, "alter table vandrel_applied owner to vandrel"));
        } else if (event == QLatin1String("revoked")) {
            QVERIFY(run(m_primary, "revoke execute on function pg_control_system() from public"));
        }
        const auto grant = qScopeGuard([&] {
            if (event == QLatin1String("revoked"))
                run(m_primary, "grant execute on function pg_control_system() to public");
        });
        QStringList notices;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < (event.isEmpty() ? 1000 : 20000) && !notices.join(QLatin1Char('\n')).contains(QStringLiteral("已经重新送过去"))) {
            QTest::qWait(50);
            notices += Offline::takeNotices();
        }
        const QString told = QStringLiteral("%1缺少这个柜台已经送到过的 2 笔操作（服务器从备份恢复过，或者换成了备用服务器），已经重新送过去。")
                                 .arg(Server::place());
        if (event.isEmpty()) {
            QCOMPARE(notices, QStringList());
            QCOMPARE(figures(m_primary), plus({}, 2));
            QCOMPARE(applied(m_primary), 2);
        } else {
            QVERIFY2(notices.join(QLatin1Char('\n')).contains(told), qPrintable(notices.join(QLatin1Char('\n'))));
            QCOMPARE(figures(m_primary), plus({}, 4));
            QCOMPARE(applied(m_primary), 4);
        }
    }

    // The whole journal asked, whatever its identifiers hold: the two the server lacks go, once.
    void theWholeJournalIsAskedAsItIs_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("the program's identifiers") << QString();
        QTest::newRow("an identifier with a comma in it") << QStringLiteral("comma");
    }
    void theWholeJournalIsAskedAsItIs()
    {
        QFETCH(QString, form);
        QVERIFY(openShop());
        for (int i = 0; i < 4; ++i)
            QVERIFY(takeNo(i));
        QList<QStringList> rows = journal(m_folder->path());
        QCOMPARE(rows.size(), 4);
        // the last two lost (甲: -2, +5), with other counters' identifiers beside them
        QVERIFY(run(m_primary, "insert into vandrel_applied (id) select gen_random_uuid()::text from generate_series(1, 5000)"));
        QVERIFY(run(m_primary, QStringLiteral("delete from vandrel_applied where id in ('%1', '%2')").arg(rows[2][0], rows[3][0])));
        QVERIFY(run(m_primary, "update software set sl = sl - 3"));
        if (form == QLatin1String("comma")) {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "journal-comma");
            db.setDatabaseName(Offline::copyPath());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.prepare("update vandrel_journal set id = ? where id = ?"));
            q.addBindValue(QStringLiteral("by,hand"));
            q.addBindValue(rows[3][0]);
            QVERIFY(q.exec());
            q.finish();
            db.close();
            rows[3][0] = QStringLiteral("by,hand");
        }
        QSqlDatabase::removeDatabase("journal-comma");
        QVERIFY(askForEverything(m_folder->path()));
        Offline::setCheckInterval(50);
        QStringList notices;
        QTRY_VERIFY_WITH_TIMEOUT((notices += Offline::takeNotices(), !notices.isEmpty()), 10000);
        QCOMPARE(notices, QStringList{QStringLiteral("%1缺少这个柜台已经送到过的 2 笔操作（服务器从备份恢复过，或者换成了备用服务器），"
                                                     "已经重新送过去。")
                                          .arg(Server::place())});
        QCOMPARE(figures(m_primary), plus({}, 4));
        QCOMPARE(applied(m_primary), 5004);
        QVERIFY(identifiers().contains(rows[3][0]));
        // asked again: nothing lacking
        QVERIFY(askForEverything(m_folder->path()));
        QTest::qWait(300);
        QCOMPARE(Offline::takeNotices(), QStringList());
        QCOMPARE(applied(m_primary), 5004);
    }

    // A server whose vandrel_applied was made before its index (the primary key alone, rows
    // in it): the first counter that starts as the table's owner gives it the index, every
    // identifier stays, and the check sends only the two the server lacks. Where it cannot
    // (another role owns the table, an old counter's sale holds it) the counter starts all
    // the same, without waiting long, and the check asks the old way.
    void anOldFormTableIsGivenItsIndex_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("owned by the counters' role") << QStringLiteral("mine");
        QTest::newRow("owned by another role") << QStringLiteral("another");
        QTest::newRow("a sale of an old counter open on it") << QStringLiteral("held");
    }
    void anOldFormTableIsGivenItsIndex()
    {
        QFETCH(QString, form);
        QVERIFY(openShop());
        for (int i = 0; i < 4; ++i)
            QVERIFY(takeNo(i));
        const QList<QStringList> rows = journal(m_folder->path());
        QCOMPARE(rows.size(), 4);
        Mod::closeDatabase();
        QVERIFY(run(m_primary, "drop index if exists vandrel_applied_id_c"));
        QCOMPARE(hashIndexes(), 0);
        // other counters' and the import's identifiers; the last two of this counter's lost (甲: -2, +5)
        // (enough of them that the server looks them up by an index, as autovacuum leaves the table)
        QVERIFY(run(m_primary, "insert into vandrel_applied (id) select gen_random_uuid()::text from generate_series(1, 50000)"));
        QVERIFY(run(m_primary, "insert into vandrel_applied (id) select 'import-' || gen_random_uuid() from generate_series(1, 50)"));
        QVERIFY(run(m_primary, "vacuum analyze vandrel_applied"));
        QVERIFY(run(m_primary, QStringLiteral("delete from vandrel_applied where id in ('%1', '%2')").arg(rows[2][0], rows[3][0])));
        QVERIFY(run(m_primary, "update software set sl = sl - 3"));
        QVERIFY(askForEverything(m_folder->path()));
        if (form == QLatin1String("another"))
            QVERIFY(run(m_primary, "alter table vandrel_applied owner to postgres")
                    && run(m_primary, "grant select, insert on vandrel_applied to vandrel"));
        QVERIFY(countAttempts());
        const QSet<QString> before = identifiers();
        QSqlQuery sale(admin(m_primary, database()));
        if (form == QLatin1String("held"))
            QVERIFY(sale.exec("begin") && sale.exec("insert into vandrel_applied (id) values ('an-old-counter-s-sale')"));

        QElapsedTimer t;
        t.start();
        QVERIFY(Mod::OpenDatabase());
        QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(Offline::takeNotices(),
                 QStringList{QStringLiteral("%1缺少这个柜台已经送到过的 2 笔操作（服务器从备份恢复过，或者换成了备用服务器），已经重新送过去。")
                                 .arg(Server::place())});
        QCOMPARE(on(m_primary, "select count(*) from attempts").toInt(), 2);
        QCOMPARE(identifiers(), (before + QSet<QString>{rows[2][0], rows[3][0]}));
        QCOMPARE(figures(m_primary), plus({}, 4));
        QCOMPARE(hashIndexes(), form == QLatin1String("mine") ? 1 : 0);
        Mod::closeDatabase();
        if (form == QLatin1String("mine")) {
            // the four were looked up through it (its counts reach the statistics as the connection ends)
            QTRY_VERIFY(on(m_primary, "select idx_scan from pg_stat_user_indexes where indexrelname = 'vandrel_applied_id_c'").toInt() >= 4);
        } else if (form == QLatin1String("held")) {
            QVERIFY(sale.exec("commit"));
            // the next start, with the table free, gives it the index
            QVERIFY(askForEverything(m_folder->path()));
            QVERIFY(Mod::OpenDatabase());
            QCOMPARE(Offline::takeNotices(), QStringList());
            QCOMPARE(hashIndexes(), 1);
            QCOMPARE(on(m_primary, "select count(*) from attempts").toInt(), 3);  // the old counter's sale
            Mod::closeDatabase();
        }
    }

    // Two counters start at once on a server whose table has no index yet: one makes it, the
    // other waits for it and finds it made; no error, every identifier kept.
    void twoCountersGiveItTheIndexAtOnce()
    {
        QVERIFY(openShop());
        Mod::closeDatabase();
        const QStringList counters{newCounter(), newCounter()};
        for (const QString &c : counters)
            QVERIFY(counter(c, "online 0 3"));
        // enough rows that making the index takes a while
        QVERIFY(run(m_primary, "insert into vandrel_applied (id) select gen_random_uuid()::text from generate_series(1, 100000)"));
        const QSet<QString> before = identifiers();
        bool together = false;
        QString log;
        for (int attempt = 0; attempt < 5 && !together; ++attempt) {
            QVERIFY(run(m_primary, "drop index if exists vandrel_applied_id_c"));
            for (const QString &c : counters)
                QVERIFY(askForEverything(c));
            const qsizetype logAt = serverLog().size();
            // the table held until both counters wait for it
            QSqlQuery holder(admin(m_primary, database()));
            QVERIFY(holder.exec("begin") && holder.exec("lock table vandrel_applied in share row exclusive mode"));
            QProcess p[2];
            for (int i = 0; i < 2; ++i) {
                p[i].start(QCoreApplication::applicationFilePath(), {QStringLiteral("--counter"), counters[i], "open"});
                QVERIFY(p[i].waitForStarted());
            }
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 10000
                   && on(m_primary, "select count(*) from pg_stat_activity where application_name = 'vandrel' "
                                    "and wait_event_type = 'Lock'")
                           .toInt()
                       < 2)
                QThread::usleep(2000);
            together = t.elapsed() < 10000;
            QVERIFY(holder.exec("commit"));
            for (QProcess &c : p) {
                QVERIFY(c.waitForFinished(60000));
                QVERIFY2(c.exitCode() == 0, c.readAllStandardError().constData());
                QCOMPARE(c.readAllStandardOutput(), QByteArray());
            }
            log = serverLog().mid(logAt);
            together = together && !log.contains(QStringLiteral("lock timeout"));  // one gave up before the other came
        }
        QVERIFY2(together, "the two counters never waited for the table at the same time");
        QVERIFY2(!log.contains(QStringLiteral("ERROR")), qPrintable(log));
        QCOMPARE(hashIndexes(), 1);
        QCOMPARE(identifiers(), before);
    }

    // The counter killed at random moments while it sends what the server lost, 20 times:
    // every change arrives, none twice.
    void killedDuringTheResending()
    {
        const int Actions = 300;
        QVERIFY(openShop());
        QVERIFY(dump());
        for (int i = 0; i < Actions; ++i)
            QVERIFY(takeNo(i));
        Mod::closeDatabase();
        const QList<QStringList> rows = journal(m_folder->path());
        QCOMPARE(rows.size(), Actions);
        QVERIFY(restore());
        QCOMPARE(applied(m_primary), 0);
        int midway = 0;
        for (int round = 0; round < 20; ++round) {
            const int before = applied(m_primary);
            QVERIFY2(before < Actions, "everything was sent before the 20th kill");
            QProcess p;
            p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--counter"), m_folder->path(), "open"});
            QVERIFY(p.waitForStarted());
            QElapsedTimer t;
            t.start();
            while (applied(m_primary) == before && p.state() == QProcess::Running && t.elapsed() < 20000)
                QThread::usleep(300);
            QThread::usleep(QRandomGenerator::global()->bounded(0, 4000));
            ::kill(pid_t(p.processId()), SIGKILL);
            QVERIFY(p.waitForFinished(10000));
            QTRY_VERIFY(on(m_primary, "select count(*) from pg_stat_activity where application_name = 'vandrel'").toInt() == 0);
            const int now = applied(m_primary);
            if (now > before && now < Actions)
                ++midway;
            QSet<QString> ids;
            QSqlQuery q(admin(m_primary));
            QVERIFY(q.exec("select id from vandrel_applied"));
            while (q.next())
                ids << q.value(0).toString();
            Figures sum;
            for (const QStringList &r : rows) {
                StockAction a;
                QVERIFY(StockAction::fromQueue(r[0], r[1], r[2], &a));
                if (ids.remove(a.id))
                    sum = plus(sum, a);
            }
            QVERIFY(ids.isEmpty());  // nothing but the journal's
            QCOMPARE(figures(m_primary), sum);
        }
        QCOMPARE(midway, 20);
        // the killed counter's server connection ends with it: its locks go before it starts again
        QTRY_VERIFY(on(m_primary, "select count(*) from pg_stat_activity where application_name = 'vandrel'").toInt() == 0);
        QByteArray out;
        QVERIFY(counter(m_folder->path(), "open", &out));
        QVERIFY2(applied(m_primary) == Actions, out.constData());
        QCOMPARE(figures(m_primary), plus({}, Actions));
    }

    // data.dsn names a standby and the primary: the counter works on the one that takes
    // writes. The standby stops receiving (its line to the primary down), the primary is
    // killed (SIGKILL) while two counters sell, the standby is promoted: the counters go on
    // there and every change is on it once, the ones it never received sent again.
    // Last: the primary does not come back.
    void aStandbyTakesOver()
    {
        QVERIFY(openShop());
        Mod::closeDatabase();
        QByteArray port;
        QVERIFY(script({"standby", m_primary, m_standby}, &port));
        QTRY_VERIFY(on(m_standby, "select count(*) from software").toInt() == 1);
        QVERIFY(rewriteDsn({{"SERVER=[^\\n]*", "SERVER=127.0.0.1,127.0.0.1"},
                            {"PORT=\\d+", QStringLiteral("PORT=%1,%2").arg(QString::fromLatin1(port)).arg(portOf(m_primary))}}));
        QVERIFY(Mod::OpenDatabase());
        QVERIFY(TestFolder::waitForTheCopy());  // the copy of the servers as now named
        QCOMPARE(Server::place(), QStringLiteral("服务器 127.0.0.1:%1,127.0.0.1:%2 上的数据库 %3")
                                      .arg(QString::fromLatin1(port))
                                      .arg(portOf(m_primary))
                                      .arg(database()));
        {
            QSqlQuery q(Mod::conn());
            QVERIFY(q.exec("select inet_server_port()") && q.next());
            QCOMPARE(q.value(0).toInt(), portOf(m_primary));
        }
        Mod::closeDatabase();

        const int Actions = 200;
        QProcess counters[2];
        for (QProcess &p : counters) {
            p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--counter"), newCounter(), QStringLiteral("run %1").arg(Actions)});
            QVERIFY(p.waitForStarted());
        }
        QTRY_VERIFY_WITH_TIMEOUT(applied(m_primary) >= 40, 30000);
        // the standby's line to the primary down: what follows never reaches it
        QVERIFY(run(m_standby, "alter system set primary_conninfo = ''"));
        QVERIFY(run(m_standby, "select pg_reload_conf()"));
        QTRY_VERIFY_WITH_TIMEOUT(on(m_standby, "select count(*) from pg_stat_wal_receiver").toInt() == 0, 20000);
        const int cut = applied(m_primary);
        QTRY_VERIFY_WITH_TIMEOUT(applied(m_primary) >= cut + 40, 30000);
        QVERIFY(applied(m_primary) < 2 * Actions);
        for (const QString &name : QSqlDatabase::connectionNames())
            if (name.startsWith(Admin + m_primary))
                QSqlDatabase::database(name, false).close();
        QVERIFY(script({"kill", m_primary}));
        // both counters find no server that takes writes and go on offline
        QByteArray out[2];
        const QString offline = QStringLiteral("的连接断开了，现在离线工作。");
        const auto bothOffline = [&] {
            for (int i = 0; i < 2; ++i)
                out[i] += counters[i].readAllStandardOutput();
            return QString::fromUtf8(out[0]).contains(offline) && QString::fromUtf8(out[1]).contains(offline);
        };
        QTRY_VERIFY_WITH_TIMEOUT(bothOffline(), 30000);
        // a counter that starts now finds a standby only: it starts offline, on its copy
        const Outcome o = Mod::OpenDatabase();
        QVERIFY2(o, qPrintable(o.message));
        QVERIFY(Offline::isOffline());
        const QStringList notices = Offline::takeNotices();
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].startsWith(QStringLiteral("连不上%1，现在离线工作").arg(Server::place())), qPrintable(notices[0]));
        Mod::closeDatabase();
        QVERIFY(script({"promote", m_standby}));

        int lost = 0;
        for (int i = 0; i < 2; ++i) {
            QVERIFY(counters[i].waitForFinished(120000));
            QVERIFY2(counters[i].exitCode() == 0, counters[i].readAllStandardError().constData());
            out[i] += counters[i].readAllStandardOutput();
            // back on the promoted one
            QVERIFY2(QString::fromUtf8(out[i]).contains(QStringLiteral("又连上了，不再离线工作。")), out[i].constData());
            lost += lostTold(out[i]);
        }
        QVERIFY2(lost > 0, "the standby lacked nothing: the test did not cut its line in time");
        QCOMPARE(applied(m_standby), 2 * Actions);
        QCOMPARE(figures(m_standby), plus({}, Actions, 0, 2));
    }
};

int main(int argc, char *argv[])
{
    return counterTestMain<tst_resend>(argc, argv, runCounter);
}

#include "tst_resend.moc"
