// A counter in server mode keeps selling while the server is away: a local copy, a
// queue of stock changes, each change applied on the server exactly once by its
// identifier. The line to the server runs through a proxy that the test breaks; the
// server is the test server of VANDREL_TEST_PG, or one of this program's own.
#include "store/Connection.h"
#include "store/Mod.h"
#include "store/Offline.h"
#include "store/Operations.h"
#include "store/server/Server.h"
#include "store/server/ServerEngine.h"
#include "store/StockAction.h"
#include "store/StockRange.h"
#include "store/Clock.h"
#include "shell/MDIfrm.h"
#include "assembly/frmdiy.h"
#include "software_stock/frmscrj.h"
#include "support/TakeAction.h"
#include "support/Drive.h"
#include "support/Named.h"
#include "support/ShopUser.h"
#include "widgets/Messages.h"
#include "support/CounterProcess.h"
#include "support/LineProxy.h"
#include "support/MessageBoxAnswerer.h"
#include "support/ShopUser.h"
#include "support/TestFolder.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <unistd.h>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

const char *const Stock = "insert into all1 values ('chip','A',100,120,1000),('mem','B',30,40,1000);"
                          "insert into software values ('甲',1,10,1000);";
const QString Direct = QStringLiteral("offline-direct");

// The counter's clock, fixed: the figures' time in the offline notices.
const QDateTime Now(QDate(2026, 3, 5), QTime(9, 30));

QString termsAt(const QString &at)
{
    return QStringLiteral("售出电脑、售出软件和进货照常记下，服务器回来后自动送过去；"
                          "价格设定和客户信息要等服务器回来才能修改。\n"
                          "离线时看到的库存是 %1 从服务器读来的，加上这个柜台之后记下的变动；"
                          "别的柜台在那以后的变动，要等服务器回来才看得到。")
        .arg(at);
}
const QString Terms = termsAt(QStringLiteral("2026-03-05 09:30"));

// data/data.dsn of `folder` pointed at `port`
bool pointAt(const QString &folder, int port)
{
    QFile f(QDir(folder).filePath(QStringLiteral("data/data.dsn")));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    text.replace(QRegularExpression(QStringLiteral("PORT=\\d+")), QStringLiteral("PORT=%1").arg(port));
    text.replace(QRegularExpression(QStringLiteral("SERVER=[^\\n]*")), QStringLiteral("SERVER=127.0.0.1"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(text.toUtf8()) > 0;
}

// One of the six actions a counter takes, by number: the same list for the counters and the sums.
StockAction actionNo(int i)
{
    using K = StockAction::Kind;
    switch (i % 5) {
    case 0:
        return StockAction::make(K::SellPc, {"A", "B"}, 1, "1");
    case 1:
        return StockAction::make(K::RaiseHardware, {"A"}, 3, "3");
    case 2:
        return StockAction::make(K::LowerSoftware, {"甲"}, 2, "2");
    case 3:
        return StockAction::make(K::RaiseSoftware, {"甲"}, 5, "5");
    default:
        return StockAction::make(K::SellPc, {"B", "B"}, 1, "1");  // B chosen in two lists
    }
}

Outcome takeNo(int i)
{
    return takeAction(actionNo(i));
}

// A, B and 甲 after actions first … first+count-1, from 1000 each.
struct Figures {
    qint64 a = 1000, b = 1000, soft = 1000;
    bool operator==(const Figures &o) const { return a == o.a && b == o.b && soft == o.soft; }
};
Figures after(int count, int first = 0, Figures f = {})
{
    for (int i = first; i < first + count; ++i) {
        const StockAction x = actionNo(i);
        for (const QString &n : x.names) {
            const qint64 d = x.lowersStock() ? -x.quantity : x.quantity;
            (n == QLatin1String("A") ? f.a : n == QLatin1String("B") ? f.b : f.soft) += d;
        }
    }
    return f;
}

char *toString(const Figures &f)
{
    return qstrdup(QStringLiteral("A %1, B %2, 甲 %3").arg(f.a).arg(f.b).arg(f.soft).toUtf8().constData());
}

// The counter started as a process of its own: "sell N" starts offline, takes N actions,
// says "sold", then tries the server until it is back; "replay" opens and sends the queue.
// "full disk": the counter on its data folder, which the parent has put on a small disk of
// its own (fullDisk() below); the disk fills up after the start; two PC sales, the second
// cut at its commit; the operator's words on stdout, each ending in a record separator.
// (Not tests/support/SmallDisk: linked in, it puts the whole test program in a user namespace.)
int fullDiskCounter(const QString &folder)
{
    Mod::setProgramFolder(folder);
    if (!Mod::OpenDatabase())
        return 1;
    Offline::takeNotices();
    {
        QFile ballast(QDir(folder).filePath(QStringLiteral("data/ballast")));
        if (!ballast.open(QIODevice::WriteOnly))
            return 2;
        const QByteArray block(4096, 'x');
        while (ballast.write(block) == block.size() && ballast.flush()) {
        }
    }
    QStringList words;
    auto told = [&](const Outcome &o) {
        if (!o)
            words << o.message;
        words << Offline::takeNotices();
    };
    told(Operations::sellPc({"A", "B"}, 2, "2"));
    QCoreApplication::processEvents();
    told(Operations::sellPc({"A", "B"}, 2, "2"));  // the line breaks after its commit
    QCoreApplication::processEvents();
    Offline::setRetryInterval(50);
    QElapsedTimer wait;
    wait.start();
    while (words.size() < 4 && wait.elapsed() < 20000) {
        QTest::qWait(20);
        told(Outcome::success());
    }
    for (const QString &w : words)
        std::printf("%s\x1e", qPrintable(w));
    std::fflush(stdout);
    return 0;
}

int runCounter(const QString &folder, const QString &what)
{
    if (what == QLatin1String("full disk"))
        return fullDiskCounter(folder);
    Mod::setProgramFolder(folder);
    Offline::setRetryInterval(50);
    const Outcome opened = Mod::OpenDatabase();
    if (!opened) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(opened.message));
        return 1;
    }
    for (const QString &n : Offline::takeNotices())
        std::fprintf(stderr, "%s\n", qPrintable(n));
    if (what == QLatin1String("replay"))
        return Offline::queued().isEmpty() && !Offline::isOffline() ? 0 : 3;
    if (what == QLatin1String("steady")) {
        // actions one after another, each said as it is reported done, until killed
        QElapsedTimer bound;
        bound.start();
        for (int i = 0; bound.elapsed() < 20000; ++i) {
            if (const Outcome o = takeNo(i); !o) {
                std::fprintf(stderr, "action %d: %s\n", i, qPrintable(o.message));
                return 4;
            }
            std::printf("done %d\n", i);
            std::fflush(stdout);
        }
        return 6;
    }
    if (what == QLatin1String("first copy")) {
        // the copy made after the start, a piece a turn, until the parent kills it
        std::printf("started\n");
        std::fflush(stdout);
        while (!Offline::copyCaughtUp())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return 0;
    }
    if (!Offline::isOffline()) {
        std::fprintf(stderr, "not offline at start\n");
        return 2;
    }
    const int n = what.section(QLatin1Char(' '), 1).toInt();
    for (int i = 0; i < n; ++i) {
        const Outcome o = takeNo(i);
        if (!o) {
            std::fprintf(stderr, "action %d: %s\n", i, qPrintable(o.message));
            return 4;
        }
    }
    std::printf("sold\n");
    std::fflush(stdout);
    QElapsedTimer wait;
    wait.start();
    while (Offline::isOffline() && wait.elapsed() < 30000)
        QTest::qWait(20);
    return !Offline::isOffline() && Offline::queued().isEmpty() ? 0 : 5;
}

// The sources as support/as-shop-user.sh copied them, where the build's may be out of reach.
QString testServerScript()
{
    return qEnvironmentVariable("VANDREL_SOURCE_DIR", QStringLiteral(VANDREL_SOURCE_DIR))
        + QStringLiteral("/scripts/pg-test-server.sh");
}

} // namespace

class tst_offline : public QObject
{
    Q_OBJECT

    QTemporaryDir m_serverDir;
    bool m_ownServer = false;
    std::optional<TestFolder> m_folder;
    std::optional<LineProxy> m_line;

    // A shop on the test server, its counter connected through the line.
    bool openShop(const QString &extra = QString())
    {
        m_line.reset();
        m_folder.reset();
        if (QSqlDatabase::contains(Direct))
            QSqlDatabase::removeDatabase(Direct);
        m_folder.emplace(QString::fromUtf8(Stock) + extra);
        if (!m_folder->ok()) {
            std::fprintf(stderr, "folder: %s\n", qPrintable(m_folder->error()));
            return false;
        }
        const Server::Dsn dsn = Server::readDsn(Server::dsnPath());
        if (!m_folder->openAnother(Direct)) {
            std::fprintf(stderr, "no direct connection\n");
            return false;
        }
        m_line.emplace(dsn.host, dsn.port.toInt());
        if (!m_line->ok() || !pointAt(m_folder->path(), m_line->port())) {
            std::fprintf(stderr, "no line to the server\n");
            return false;
        }
        const Outcome o = Mod::OpenDatabase();
        if (!o)
            std::fprintf(stderr, "open: %s\n", qPrintable(o.message));
        if (o && !TestFolder::waitForTheCopy())
            std::fprintf(stderr, "the copy was not made\n");
        const QStringList notices = Offline::takeNotices();
        if (o && !Mod::connection().server())
            std::fprintf(stderr, "not on the server: %s\n", qPrintable(notices.join("|")));
        return o.ok && Mod::connection().server();
    }

    // What the server holds, read past the line.
    QVariant onServer(const QString &sql) const
    {
        QSqlQuery q(QSqlDatabase::database(Direct, false));
        if (!q.exec(sql) || !q.next()) {
            qWarning() << sql << q.lastError().text();
            return {};
        }
        return q.value(0);
    }
    Figures serverFigures() const
    {
        return {onServer("select sl from all1 where xh = 'A'").toLongLong(),
                onServer("select sl from all1 where xh = 'B'").toLongLong(),
                onServer("select sl from software where mc = '甲'").toLongLong()};
    }
    QString place() const
    {
        return QStringLiteral("服务器 127.0.0.1:%1 上的数据库 %2").arg(m_line->port()).arg(Server::readDsn(Server::dsnPath()).database);
    }
    QString offlineNotice() const
    {
        return QStringLiteral("与%1的连接断开了，现在离线工作。\n%2").arg(place(), Terms);
    }
    QString backNotice(int sent) const
    {
        return QStringLiteral("%1又连上了，不再离线工作。\n离线时记下的 %2 笔操作已经送到服务器。").arg(place()).arg(sent);
    }
    // Takes actions first … first+count-1 through the named operations; all must be taken.
    bool take(int count, int first = 0)
    {
        for (int i = first; i < first + count; ++i) {
            const Outcome o = takeNo(i);
            if (!o) {
                qWarning() << "action" << i << o.message;
                return false;
            }
        }
        return true;
    }
    // The copy (closed) with a log beside it that holds a change, as a counter killed
    // while it had the copy open leaves it.
    bool leaveLogAsAKillWould()
    {
        const QString copy = Offline::copyPath();
        const QString kept = m_folder->path() + "/kept";
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "killed");
            db.setDatabaseName(copy);
            bool written = db.open();
            QSqlQuery q(db);
            // the copy's own mark written again as it was: a page in the log
            written = written && q.exec("pragma journal_mode=WAL") && q.exec("pragma wal_autocheckpoint=0")
                && q.exec("pragma user_version") && q.next();
            const int version = written ? q.value(0).toInt() : 0;
            written = written && q.exec(QStringLiteral("pragma user_version = %1").arg(version))
                && QFile::copy(copy + "-wal", kept + "-wal")
                && QFile::copy(copy + "-shm", kept + "-shm");
            q = QSqlQuery();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase("killed");
            if (!written)
                return false;
        }
        return QFile::rename(kept + "-wal", copy + "-wal") && QFile::rename(kept + "-shm", copy + "-shm")
            && QFileInfo(copy + "-wal").size() > 0;
    }
    // Runs this program as a counter on `folder`.
    static void start(QProcess &p, const QString &folder, const QString &what)
    {
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--counter"), folder, what});
        p.waitForStarted();
    }

    // pg_ctl on the server of this program's own, as its owner.
    bool pgCtl(const QString &what) const
    {
        const QStringList bins = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        if (bins.isEmpty())
            return false;
        const QString dir = m_serverDir.path();
        QFile portFile(QDir(dir).filePath(QStringLiteral("port")));
        if (!portFile.open(QIODevice::ReadOnly))
            return false;
        QStringList args{QStringLiteral("/usr/lib/postgresql/%1/bin/pg_ctl").arg(bins.last()), QStringLiteral("-D"),
                         dir + QStringLiteral("/cluster"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30")};
        if (what == QLatin1String("start"))
            args << QStringLiteral("-l") << dir + QStringLiteral("/server.log") << QStringLiteral("-o")
                 << QStringLiteral("-p %1").arg(QString::fromLatin1(portFile.readAll().trimmed()));
        else
            args << QStringLiteral("-m") << QStringLiteral("fast");
        args << what;
        QProcess p;
        if (::geteuid() == 0)
            p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + args);
        else
            p.start(args.takeFirst(), args);
        return p.waitForFinished(60000) && p.exitCode() == 0;
    }

    // A server of this test program's own, when VANDREL_TEST_PG names none.
    void startOwnServer()
    {
        const QString script = testServerScript();
        QProcess p;
        p.start(script, {QStringLiteral("start"), m_serverDir.path()});
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        m_ownServer = true;
        QFile env(QDir(m_serverDir.path()).filePath(QStringLiteral("env")));
        QVERIFY(env.open(QIODevice::ReadOnly));
        for (const QByteArray &line : env.readAll().split('\n')) {
            const QRegularExpression set(QStringLiteral("^export (\\w+)=(.*)$"));
            const auto m = set.match(QString::fromUtf8(line));
            if (m.hasMatch()) {
                QString v = m.captured(2);
                if (v.startsWith(QLatin1Char('\'')))
                    v = v.mid(1, v.size() - 2);
                v.replace(QStringLiteral("\\ "), QStringLiteral(" "));
                qputenv(m.captured(1).toLatin1(), v.toUtf8());
            }
        }
        QVERIFY(TestFolder::onServer());
    }

    // `n` models more on the server, M1 … Mn.
    static QString manyModels(int n)
    {
        return QStringLiteral("insert into all1 (zl, xh, sj, bj, sl) select 'chip', 'M' || g, 1, 2, 1000 "
                              "from generate_series(1, %1) g;")
            .arg(n);
    }
    // The copy's figure of one model, read as a file; -1: none.
    static int inCopy(const QString &model)
    {
        int sl = -1;
        {
            QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", "copy-model");
            copy.setDatabaseName(Offline::copyPath());
            QSqlQuery q(copy);
            if (copy.open() && q.exec(QStringLiteral("select sl from all1 where xh = '%1'").arg(model)) && q.next())
                sl = q.value(0).toInt();
        }
        QSqlDatabase::removeDatabase("copy-model");
        return sl;
    }
    // The copy's models as count, sum of figures and sum of row numbers.
    static QString copyRows()
    {
        QString rows;
        {
            QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", "copy-rows");
            copy.setDatabaseName(Offline::copyPath());
            QSqlQuery q(copy);
            if (copy.open() && q.exec("select count(*) || ' ' || sum(sl) || ' ' || sum(rowid) from all1") && q.next())
                rows = q.value(0).toString();
        }
        QSqlDatabase::removeDatabase("copy-rows");
        return rows;
    }
    QString serverRows() const
    {
        return onServer("select count(*) || ' ' || sum(sl) || ' ' || sum(vandrel_row) from all1").toString();
    }
    // The copy holds every model as the server does, and a sale while the line is down is
    // taken offline and sent once.
    void soldFromTheWholeCopy(int quantity, const Figures &expected)
    {
        QCOMPARE(copyRows(), serverRows());
        m_line->setUp(false);
        QVERIFY(Operations::sellPc({"A", "B"}, quantity, QString::number(quantity)));
        QVERIFY(Offline::isOffline());
        m_line->setUp(true);
        Offline::tryServer();
        QVERIFY(!Offline::isOffline());
        QCOMPARE(serverFigures(), expected);
    }
    // A page among the copy's models overwritten: the file opens and its queue reads, but
    // the whole check finds it.
    static bool damageTheModelsOfTheCopy()
    {
        QFile f(Offline::copyPath());
        if (!f.open(QIODevice::ReadWrite) || f.size() < 40 * 4096)
            return false;
        return f.seek(f.size() / 4096 * 3 / 4 * 4096) && f.write(QByteArray(4096, '\x55')) == 4096;
    }

private slots:
    void initTestCase()
    {
        if (!TestFolder::onServer()) {
            if (QDir(QStringLiteral("/usr/lib/postgresql")).isEmpty())
                QSKIP("PostgreSQL is not installed (scripts/packages.sh: SERVER_TEST_PACKAGES)");
            startOwnServer();
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(LineProxy::passwordsForAnyPort(QDir(m_serverDir.path()).filePath("line-pgpass")));
        Clock::set([] { return Now; });
    }

    void cleanupTestCase()
    {
        m_line.reset();
        m_folder.reset();
        if (QSqlDatabase::contains(Direct))
            QSqlDatabase::removeDatabase(Direct);
        if (m_ownServer) {
            QProcess p;
            p.start(testServerScript(), {QStringLiteral("stop"), m_serverDir.path()});
            p.waitForFinished(60000);
        }
    }

    void theCopyIsForItsOwner_data()
    {
        QTest::addColumn<int>("dataMode");
        QTest::addColumn<bool>("shared");   // data/ is the shop's group's to write in
        QTest::addColumn<int>("earlier");   // the mode of a copy made before, 0: none
        QTest::addColumn<int>("expected");
        QTest::newRow("data/ open to all") << 0755 << false << 0 << 0600;
        QTest::newRow("data/ the shop group's") << 02770 << true << 0 << 0660;
        QTest::newRow("a copy made readable by all before") << 0755 << false << 0644 << 0600;
    }
    // The copy holds the whole customer book that the server keeps behind a password: not
    // for every account on the machine.
    void theCopyIsForItsOwner()
    {
        QFETCH(int, dataMode);
        QFETCH(bool, shared);
        QFETCH(int, earlier);
        QFETCH(int, expected);
        const long group = shared ? shareableGroup() : -1;
        if (shared && group < 0)
            QSKIP("the user has no group besides its own: the second user's run has one");
        QVERIFY(openShop());
        Mod::closeDatabase();
        const QString data = m_folder->path() + "/data";
        QVERIFY(setModeAndGroup(data, dataMode, group));
        const QStringList logs{Offline::copyPath() + "-wal", Offline::copyPath() + "-shm"};
        if (earlier) {
            QVERIFY(setModeAndGroup(Offline::copyPath(), earlier));
            // and its log as a killed counter left it, as open as the copy was
            QVERIFY(leaveLogAsAKillWould());
            for (const QString &log : logs)
                QVERIFY(setModeAndGroup(log, earlier));
        } else {
            QVERIFY(QFile::remove(Offline::copyPath()));
        }
        QVERIFY(Mod::OpenDatabase());
        QVERIFY(Mod::connection().server());
        const ModeAndGroup meant{expected, modeAndGroup(data).group};
        QCOMPARE(modeAndGroup(Offline::copyPath()), meant);
        QVERIFY(setModeAndGroup(m_folder->path(), 0711));
        if (const auto canRead = anotherUserCanRead(Offline::copyPath()))
            QVERIFY(!*canRead);
        // its journal is made as the copy is, and its log beside it as the copy is
        QVERIFY(Operations::raiseHardwareStock("A", 1, "1"));
        QCOMPARE(modeAndGroup(Offline::copyPath()).mode, long(expected));
        for (const QString &log : logs) {
            QVERIFY2(QFileInfo::exists(log), qPrintable(log));
            QCOMPARE(modeAndGroup(log), meant);
            if (const auto canRead = anotherUserCanRead(log))
                QVERIFY(!*canRead);
        }
    }

    // Online, every stock change leaves its identifier on the server in its own
    // transaction; the same action again changes nothing; a refused one leaves none.
    void everyChangeOnceByItsIdentifier()
    {
        QVERIFY(openShop());
        QVERIFY(Operations::sellPc({"A", "B"}, 2, "2"));
        QVERIFY(Operations::raiseSoftwareStock("甲", 4, "4"));
        QCOMPARE(onServer("select count(*) from vandrel_applied").toInt(), 2);
        QCOMPARE(serverFigures(), (Figures{998, 998, 1004}));

        const StockAction a = StockAction::make(StockAction::Kind::RaiseHardware, {"A"}, 7, "7");
        StockActions::Result applied;
        applied.already = true;
        QVERIFY(StockActions::apply(Mod::connection(), a, StockActions::Mark::Applied, StockActions::Range::Checked, &applied));
        QVERIFY(!applied.already);
        QVERIFY(StockActions::apply(Mod::connection(), a, StockActions::Mark::Applied, StockActions::Range::Checked, &applied));
        QVERIFY(applied.already);
        QCOMPARE(serverFigures().a, 1005);
        QCOMPARE(onServer(QStringLiteral("select count(*) from vandrel_applied where id = '%1'").arg(a.id)).toInt(), 1);

        const Outcome refused = Operations::raiseHardwareStock("A", StockRange::Max, "9223372036854775807");
        QVERIFY(refused.refused);
        QCOMPARE(onServer("select count(*) from vandrel_applied").toInt(), 3);
        QVERIFY(Operations::raiseHardwareStock("A", 1, "1"));
        // the copy has what an action changed at once, and what else changed on the
        // server (the +7 above, past the operations) when it next follows the server
        QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", "copy-check");
        copy.setDatabaseName(Offline::copyPath());
        QVERIFY(copy.open());
        auto inCopy = [&](const char *model) {
            QSqlQuery q(copy);
            const qint64 sl = q.exec(QStringLiteral("select sl from all1 where xh = '%1'").arg(model)) && q.next()
                ? q.value(0).toLongLong() : -1;
            return sl;  // the statement ends here: no lock held while the copy follows
        };
        QCOMPARE(inCopy("B"), 998);
        Offline::setFollowInterval(50);
        QTRY_COMPARE(inCopy("A"), 1006);
        Offline::setFollowInterval(30000);
        copy.close();
        copy = QSqlDatabase();
        QSqlDatabase::removeDatabase("copy-check");
    }

    void aServerWithoutTheTableOfAppliedActionsIsRefused()
    {
        QVERIFY(openShop());
        QVERIFY(QSqlQuery(QSqlDatabase::database(Direct)).exec("drop table vandrel_applied"));
        const Outcome o = Mod::OpenDatabase();
        QVERIFY(!o);
        QCOMPARE(o.message, QStringLiteral("%1没有表 vandrel_applied：程序靠它让每一笔库存变动只记一次，没有它不能工作。\n"
                                           "请在服务器上执行 data/pg_schema.sql 里建立 vandrel_applied 的那一句（见 README）：\n"
                                           "create table vandrel_applied (id text primary key, at timestamptz not null default now());")
                                .arg(place()));
        QVERIFY(!Mod::isOpen());
    }

    // The server goes away: stock changes are taken on the copy and queued, the rest is
    // refused with its reason, and all of it reaches the server once it is back.
    void offlineTakesStockChangesAndSendsThemWhenTheServerIsBack()
    {
        QVERIFY(openShop());
        QVERIFY(take(3));
        QCOMPARE(serverFigures(), after(3));
        m_line->setUp(false);
        QVERIFY(take(7, 3));
        QVERIFY(Offline::isOffline());
        QCOMPARE(Offline::takeNotices(), QStringList{offlineNotice()});
        QCOMPARE(Offline::queued().size(), 7);
        QCOMPARE(serverFigures(), after(3));
        // the windows read the copy: the figures as the counter booked them
        QStringList sl;
        QVERIFY(Mod::readColumn("select * from all1", 4, &sl));
        QCOMPARE(sl, (QStringList{QString::number(after(10).a), QString::number(after(10).b)}));

        const QString prices = QStringLiteral("现在离线工作，价格不能修改：价格不是加减出来的，另一个柜台之后改的价格会被这里的覆盖。"
                                              "请等服务器回来再改。");
        const QString customers = QStringLiteral("现在离线工作，客户信息不能修改：另一个柜台之后的修改会被这里的覆盖。请等服务器回来再改。");
        Outcome o = Operations::setHardwarePrices("A", 1, 2);
        QVERIFY(o.refused);
        QCOMPARE(o.message, prices);
        o = Operations::setSoftwarePrices("甲", 1, 2);
        QCOMPARE(o.message, prices);
        std::shared_ptr<Recordset> people;
        QVERIFY(Operations::readCustomers(&people));
        o = Operations::addCustomer(*people, {"张三", "1", "2", "3", "4", "5"});
        QVERIFY(o.refused);
        QCOMPARE(o.message, customers);
        QCOMPARE(onServer("select count(*) from client").toInt(), 0);
        QCOMPARE(Offline::queued().size(), 7);

        m_line->setUp(true);
        // the first change after the server's return: the customers on display came from the copy
        o = Operations::addCustomer(*people, {"张三", "1", "2", "3", "4", "5"});
        QVERIFY(o.refused);
        QCOMPARE(o.message, QStringLiteral("服务器已经回来，这个窗口显示的还是离线时的副本：请关上窗口再打开，然后再改。"));
        QVERIFY(!Offline::isOffline());
        QVERIFY(Mod::connection().server());
        QCOMPARE(Offline::takeNotices(), QStringList{backNotice(7)});
        QVERIFY(Operations::readCustomers(&people));
        QVERIFY(Operations::addCustomer(*people, {"张三", "1", "2", "3", "4", "5"}));
        QCOMPARE(onServer("select count(*) from client").toInt(), 1);
        QVERIFY(Offline::queued().isEmpty());
        QCOMPARE(serverFigures(), after(10));
        QCOMPARE(onServer("select count(*) from vandrel_applied").toInt(), 10);
        QVERIFY(Operations::setHardwarePrices("A", 1, 2));
    }

    // The caption says it while it lasts; the operator is told once each way.
    void theMainWindowShowsIt()
    {
        QVERIFY(openShop());
        MDIfrm w;
        w.show();
        QCOMPARE(w.windowTitle(), QStringLiteral("Vandrel"));
        m_line->setUp(false);
        {
            MessageBoxAnswerer answer(QMessageBox::Ok);
            QVERIFY(take(2));
            QTRY_COMPARE(answer.count(), 1);
            QCOMPARE(answer.lastText(), offlineNotice());
            QCOMPARE(answer.last().title, QStringLiteral("Vandrel"));
        }
        QCOMPARE(w.windowTitle(), QStringLiteral("Vandrel（离线）"));
        QVERIFY(take(2, 2));
        QTest::qWait(50);
        QCOMPARE(w.windowTitle(), QStringLiteral("Vandrel（离线）"));
        m_line->setUp(true);
        {
            MessageBoxAnswerer answer(QMessageBox::Ok);
            Offline::setRetryInterval(100);  // what the 30 s timer does, sooner
            QTRY_COMPARE(answer.count(), 1);
            QCOMPARE(answer.lastText(), backNotice(4));
            Offline::setRetryInterval(30000);
        }
        QCOMPARE(w.windowTitle(), QStringLiteral("Vandrel"));
        QCOMPARE(serverFigures(), after(4));
    }

    // The line breaks with the change's commit on its way: whether the server has it or
    // not, the counter queues it and its identifier settles it.
    void aCommitWhoseAnswerWasLost_data()
    {
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<bool>("maybeApplied");
        QTest::addColumn<bool>("serverHasIt");
        QTest::newRow("after the server's commit") << QByteArray("commit") << true << true << true;
        QTest::newRow("the commit never arrived") << QByteArray("commit") << false << true << false;
        QTest::newRow("before the change") << QByteArray("update all1") << false << false << false;
    }
    void aCommitWhoseAnswerWasLost()
    {
        QFETCH(QByteArray, word);
        QFETCH(bool, forward);
        QFETCH(bool, maybeApplied);
        QFETCH(bool, serverHasIt);
        QVERIFY(openShop());
        // as the store reports it
        m_line->cutAt(word, 0, forward);
        const StockAction a = StockAction::make(StockAction::Kind::SellPc, {"A", "B"}, 2, "2");
        const Outcome lost = StockActions::apply(Mod::connection(), a, StockActions::Mark::Applied);
        QVERIFY(lost.connectionLost);
        QCOMPARE(lost.maybeApplied, maybeApplied);
        QCOMPARE(serverFigures().a, serverHasIt ? 998 : 1000);
        QVERIFY(Mod::reconnect());

        // as the counter takes a sale
        m_line->cutAt(word, 0, forward);
        QVERIFY(Operations::sellPc({"A", "B"}, 3, "3"));
        QCOMPARE(m_line->cuts(), 2);
        QVERIFY(Offline::isOffline());
        QCOMPARE(Offline::queued().size(), 1);
        const qint64 before = serverHasIt ? 995 : 1000;
        QCOMPARE(serverFigures().a, before);
        Offline::tryServer();
        QVERIFY(!Offline::isOffline());
        QVERIFY(Offline::queued().isEmpty());
        QCOMPARE(serverFigures(), (Figures{before - (serverHasIt ? 0 : 3), before - (serverHasIt ? 0 : 3), 1000}));
        QCOMPARE(onServer("select count(*) from vandrel_applied").toInt(), serverHasIt ? 2 : 1);
    }

    // A price written as the line breaks: the operator is told what the server can have of
    // it, and the counter goes on offline.
    void aPriceWrittenAsTheLineBreaks()
    {
        QVERIFY(openShop());
        m_line->cutAt("update all1 set sj", 0, true);
        const Outcome o = Operations::setHardwarePrices("A", 111, 222);
        QVERIFY(!o);
        // the line breaks at the statement's preparation: the server cannot have it
        QVERIFY(o.connectionLost);
        QVERIFY(!o.maybeApplied);
        QVERIFY2(o.message.startsWith(QStringLiteral("与数据库服务器的连接断开了：") + place()
                                      + QStringLiteral("\n这次操作没有完成，什么也没有改动。") + Server::tryAgain()),
                 qPrintable(o.message));
        QCOMPARE(onServer("select sj from all1 where xh = 'A'").toDouble(), 100.0);
        QVERIFY(Offline::isOffline());
        QCOMPARE(Offline::takeNotices(), QStringList{offlineNotice()});
    }

    void aFrozenServerSendsTheCounterOffline_data()
    {
        QTest::addColumn<bool>("atCommit");
        QTest::newRow("stopped before the sale") << false;
        QTest::newRow("stopped with the commit on its way") << true;
    }
    // The server's backend stops (SIGSTOP): the deadline ends the wait, the counter goes
    // offline and the sale is queued (by its identifier when its commit had gone out);
    // when the backend goes on, the queue goes out and nothing is applied twice.
    void aFrozenServerSendsTheCounterOffline()
    {
        QFETCH(bool, atCommit);
        QVERIFY(openShop(atCommit ? QStringLiteral("create function slow() returns trigger language plpgsql as "
                                                   "'begin perform pg_sleep(2); return new; end';"
                                                   "create constraint trigger slow after update on all1 deferrable "
                                                   "initially deferred for each row execute function slow();")
                                  : QString()));
        qint64 pid = -1;
        {
            QSqlQuery q(Mod::conn());
            QVERIFY(q.exec(QStringLiteral("select pg_backend_pid()")) && q.next());
            pid = q.value(0).toLongLong();
        }
        if (::kill(pid_t(pid), 0) != 0)
            QSKIP("the server's processes cannot be signalled from here");
        ServerEngine::setDeadlineMs(1500);
        // at the commit: stopped while the server works on it, before it answers
        std::thread stopper;
        if (atCommit)
            stopper = std::thread([pid] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                ::kill(pid_t(pid), SIGSTOP);
            });
        else
            ::kill(pid_t(pid), SIGSTOP);
        QElapsedTimer took;
        took.start();
        const Outcome o = Operations::sellPc({"A", "B"}, 2, "2");
        if (stopper.joinable())
            stopper.join();
        QVERIFY2(o, qPrintable(o.message));
        QVERIFY2(took.elapsed() < 6000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(Offline::isOffline());
        QCOMPARE(Offline::takeNotices(), QStringList{offlineNotice()});
        QCOMPARE(Offline::queued().size(), 1);
        ::kill(pid_t(pid), SIGCONT);
        // the stopped backend finishes what it had: the commit, or nothing
        QVERIFY(onServer(QStringLiteral("select count(*) from pg_stat_activity where pid = %1").arg(pid)).isValid());
        QTRY_VERIFY_WITH_TIMEOUT(onServer(QStringLiteral("select count(*) from pg_stat_activity where pid = %1").arg(pid)).toInt() == 0,
                                 10000);
        QCOMPARE(serverFigures(), atCommit ? (Figures{998, 998, 1000}) : Figures{});
        if (atCommit) {
            QSqlQuery q(QSqlDatabase::database(Direct, false));
            QVERIFY(q.exec(QStringLiteral("drop trigger slow on all1")));
        }
        Offline::tryServer();
        ServerEngine::setDeadlineMs(0);
        QVERIFY(!Offline::isOffline());
        QVERIFY(Offline::queued().isEmpty());
        QCOMPARE(serverFigures(), (Figures{998, 998, 1000}));
        QCOMPARE(onServer("select count(*) from vandrel_applied").toInt(), 1);
    }

    // Gone again in the middle of the replay: what reached the server leaves the queue,
    // the rest waits, and the counter stays offline without a word.
    void theServerGoesAgainDuringTheReplay()
    {
        QVERIFY(openShop());
        m_line->setUp(false);
        QVERIFY(take(20));
        Offline::takeNotices();
        m_line->setUp(true);
        m_line->cutAt("commit", 7, false);
        Offline::tryServer();
        QCOMPARE(m_line->cuts(), 1);
        QVERIFY(Offline::isOffline());
        QVERIFY(Offline::takeNotices().isEmpty());
        QCOMPARE(Offline::queued().size(), 13);
        QCOMPARE(serverFigures(), after(7));
        m_line->setUp(false);
        QVERIFY(take(5, 20));
        QVERIFY(Offline::isOffline());
        m_line->setUp(true);
        Offline::tryServer();
        QVERIFY(!Offline::isOffline());
        QCOMPARE(Offline::takeNotices(), QStringList{backNotice(18)});
        QCOMPARE(serverFigures(), after(25));
    }

    // A queued action whose model is gone from the server does what the same action
    // online would: the other models change, the missing one changes nothing, and the
    // operator, who never saw it at the sale, is told which.
    void aQueuedActionWhoseModelWasRemoved()
    {
        QVERIFY(openShop());
        m_line->setUp(false);
        QVERIFY(Operations::raiseHardwareStock("A", 5, "5"));
        QVERIFY(Operations::sellPc({"B", "A"}, 1, "1"));
        QVERIFY(Operations::raiseHardwareStock("B", 2, "2"));
        const QList<StockAction> queued = Offline::queued();
        QCOMPARE(queued.size(), 3);
        QVERIFY(QSqlQuery(QSqlDatabase::database(Direct)).exec("delete from all1 where xh = 'A'"));
        m_line->setUp(true);
        Offline::takeNotices();
        Offline::tryServer();
        QVERIFY(!Offline::isOffline());
        const QString gone = QStringLiteral("服务器上已经没有「A」这一项（改了名或删掉了），它的库存没有改动");
        QCOMPARE(Offline::takeNotices(),
                 QStringList{QStringLiteral("%1又连上了，不再离线工作。\n离线时记下的 3 笔操作已经送到服务器。\n"
                                            "硬件进货：A，5 件（%2）：%3。\n售出电脑 1 台（B、A）（%4）：%3；别的型号照常记下了。")
                                 .arg(place(), queued[0].id, gone, queued[1].id)});
        QCOMPARE(onServer("select sl from all1 where xh = 'B'").toLongLong(), 1001);
        QCOMPARE(onServer("select count(*) from all1 where xh = 'A'").toInt(), 0);
        QVERIFY(Offline::queued().isEmpty());
        QCOMPARE(onServer("select count(*) from vandrel_applied").toInt(), 3);
        QStringList copied;
        QVERIFY(Mod::readColumn("select * from all1", 4, &copied));
        QCOMPARE(copied, QStringList{"1001"});  // the copy follows the server: A is gone there too
        // once more: nothing is sent twice
        Offline::tryServer();
        QCOMPARE(onServer("select sl from all1 where xh = 'B'").toLongLong(), 1001);
    }

    // Every fault point, with the words the operator reads (each box, in order of
    // appearance; the server's own detail line left out) and the server's stock once the
    // operator has done what the words say. {place}, {copy}, {folder}, {id} and {aside}
    // stand for the server, the copy, its folder, the sale's identifier, the damaged copy.
    void whatTheOperatorIsTold_data() { faultRows(false); }
    void whatTheOperatorIsTold() { faultRow(); }
    // The copy that cannot be written, as the shop's user (root writes through file modes).
    void whatTheOperatorIsToldOfAnUnwritableCopy_data() { faultRows(true); }
    void whatTheOperatorIsToldOfAnUnwritableCopy() { faultRow(); }

private:
    void faultRows(bool unwritable)
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<qlonglong>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("soft");
        const QString lost = QStringLiteral("与数据库服务器的连接断开了：{place}");
        const QString notDone = lost + QStringLiteral("\n这次操作没有完成，什么也没有改动。") + Server::tryAgain();
        const QString maybe = lost + QStringLiteral("\n这次修改已经送到服务器，可能已经保存，也可能没有。请不要重做：服务器一回答，"
                                                    "程序就按这次修改的编号查明它有没有保存，没有保存的由程序补记上（只记一次），然后告诉你结果。");
        const QString sale = QStringLiteral("售出电脑 2 台（A、B）（{id}）：");
        const QString offline = QStringLiteral("与{place}的连接断开了，现在离线工作。\n") + Terms;
        const QString back = QStringLiteral("{place}又连上了，不再离线工作。");
        const QString sent = QStringLiteral("离线时记下的 1 笔操作已经送到服务器。");
        auto off = [](const QString &why) {
            return QStringList{
                why + QStringLiteral("，这个柜台不能离线工作：服务器断开时什么也记不下来，要等服务器回来。"),
                QStringLiteral("与{place}的连接断开了。") + why
                    + QStringLiteral("，这个柜台不能离线工作：服务器回来之前什么也不能记下，售出和进货都要等服务器回来再做。")};
        };
        const QString settledSaved = sale + QStringLiteral("断线前服务器已经保存了，只记了一次。请不要重做。");
        const QString settledNow = sale + QStringLiteral("断线前服务器没有保存，程序现在补记上了，只记一次。请不要重做。");

        if (unwritable) {
            const QStringList readOnlyFile = off(QStringLiteral("本机的离线副本 {copy} 是只读的"));
            QTest::newRow("copy a read-only file")
                << "read-only file" << QStringList{readOnlyFile[0], readOnlyFile[1], maybe, settledSaved} << qlonglong(998) << 998 << 1000;
            const QStringList readOnlyFolder = off(QStringLiteral("放离线副本的文件夹 {folder} 是只读的"));
            QTest::newRow("copy in a read-only folder")
                << "read-only folder" << QStringList{readOnlyFolder[0], readOnlyFolder[1], maybe, settledSaved} << qlonglong(998) << 998 << 1000;
            return;
        }
        QTest::newRow("a pick with the server gone")
            << "pick" << QStringList{offline, back + "\n离线时记下的 1 笔操作已经送到服务器。"} << qlonglong(1000) << 1000 << 998;
        QTest::newRow("cut before sending, no copy")
            << "before" << QStringList{QStringLiteral("售出没有完成，所有型号的库存都没有改动。\n") + notDone} << qlonglong(998) << 998 << 1000;
        QTest::newRow("cut at the commit, no copy") << "commit" << QStringList{maybe, settledNow} << qlonglong(998) << 998 << 1000;
        QTest::newRow("answer lost after the commit, no copy")
            << "answer" << QStringList{maybe, settledSaved} << qlonglong(998) << 998 << 1000;
        QTest::newRow("copy damaged")
            << "damaged"
            << QStringList{QStringLiteral("本机的离线副本 {copy} 坏了，读不出来（database disk image is malformed）。\n"
                                          "它的队列读不出来：里面也许还有离线时记下、没有送到服务器的操作，有几笔看不出来。\n"
                                          "它已经改名为 {aside} 留着，没有被覆盖（也许还能救回来，见 README）。\n"
                                          "程序从服务器新做了一份副本，这个柜台可以离线工作。"),
                           offline, back + "\n" + sent}
            << qlonglong(998) << 998 << 1000;
        QTest::newRow("a lock held elsewhere during the replay")
            << "lock" << QStringList{back, sent} << qlonglong(998) << 998 << 1000;
        QTest::newRow("the line lost during the replay") << "replay lost" << QStringList{back + "\n" + sent} << qlonglong(998) << 998 << 1000;
        QTest::newRow("a queued change the server cannot hold")
            << "unholdable"
            << QStringList{back + QStringLiteral("\n下面 1 笔离线时记下的操作服务器不能接受，已经从本机的队列里拿掉，不会再送出；"
                                                 "要记下的话，请照它重新做一次：\n硬件进货：A，5 件（{queued}）：")
                               + StockRange::refusal(QStringLiteral("数量"), "5", "A", false, 5),
                           StockRange::refusal(QStringLiteral("数量"), "5", "A", false, 5)}
            << qlonglong(StockRange::Max - 2) << 1000 << 1000;
        QTest::newRow("a queued sale with a model missing")
            << "missing"
            << QStringList{back + "\n" + sent + "\n" + sale
                           + QStringLiteral("服务器上已经没有「A」这一项（改了名或删掉了），它的库存没有改动；别的型号照常记下了。")}
            << qlonglong(0) << 998 << 1000;
    }
    void faultRow()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, words);
        QFETCH(qlonglong, a);
        QFETCH(int, b);
        QFETCH(int, soft);
        if (fault.startsWith("read-only"))
            REQUIRE_FILE_MODES();
        QVERIFY(openShop());
        const QString data = QDir(m_folder->path()).filePath("data");
        struct Restore {
            QString folder;
            ~Restore() { QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
        } restore{data};
        Offline::setRetryInterval(30000);
        if (fault == "before" || fault == "commit" || fault == "answer")
            QVERIFY(QFile::remove(Offline::copyPath()));
        if (fault.startsWith("read-only")) {
            Mod::closeDatabase();
            if (fault == "read-only file")
                QVERIFY(QFile::setPermissions(Offline::copyPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            else
                QVERIFY(QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner));
            QVERIFY(Mod::OpenDatabase());
        }
        if (fault == "damaged") {
            m_line->setUp(false);
            QVERIFY(take(2));
            Offline::takeNotices();
            Mod::closeDatabase();
            QVERIFY(QFile::resize(Offline::copyPath(), 4096));
            m_line->setUp(true);
            QVERIFY(Mod::OpenDatabase());
        }
        QString queuedId;
        if (fault == "unholdable") {
            m_line->setUp(false);
            QVERIFY(Operations::raiseHardwareStock("A", 5, "5"));
            queuedId = Offline::queued().value(0).id;
            Offline::takeNotices();
            // meanwhile another counter books so much that the five no longer fit
            QVERIFY(QSqlQuery(QSqlDatabase::database(Direct))
                        .exec(QStringLiteral("update all1 set sl = %1 where xh = 'A'").arg(StockRange::Max - 2)));
        }
        if (fault == "lock" || fault == "replay lost" || fault == "missing") {
            m_line->setUp(false);
            QVERIFY(Operations::sellPc({"A", "B"}, 2, "2"));
            QVERIFY(Offline::isOffline());
            Offline::takeNotices();
        }

        MessageBoxAnswerer answer(QMessageBox::Ok);
        MDIfrm main;
        main.show();
        frmdiy diy;
        diy.Load();
        diy.enterSaleMode();
        diy.show();
        auto sell = [&] {
            pick(named<QComboBox>(&diy, "Combo", 0), 1);
            pick(named<QComboBox>(&diy, "Combo", 3), 1);
            named<QLineEdit>(&diy, "txtsl")->setText("2");
            named<QPushButton>(&diy, "DiyCommand", 1)->click();
            QCoreApplication::processEvents();  // the action ends
        };
        int told = 0;  // the boxes expected so far
        auto wait = [&](int more) {
            told += more;
            QTRY_VERIFY_WITH_TIMEOUT(answer.count() >= told, 20000);
            if (answer.count() != told)
                for (const auto &box : answer.seen())
                    qWarning().noquote() << "box:" << box.text;
            QCOMPARE(answer.count(), told);
        };
        if (fault == "pick") {
            auto *form = main.openChild<frmscrj>();
            m_line->setUp(false);
            pick(named<QComboBox>(form, "cbomc"), 1);
            wait(1);
            QCOMPARE(main.windowTitle(), QStringLiteral("Vandrel（离线）"));
            QCOMPARE(named<QComboBox>(form, "cbomc")->currentText(), QStringLiteral("甲"));
            QCOMPARE(named<QLabel>(form, "lbljg")->text(), QStringLiteral("10000"));  // all 1000 at 10
            // the operator sells as always
            named<QLineEdit>(form, "txtsl")->setText("2");
            named<QPushButton>(form, "cmdok")->click();
            m_line->setUp(true);
            Offline::tryServer();
            wait(1);
        } else if (fault == "before") {
            m_line->cutAt("update all1", 0, false);
            sell();
            wait(1);
            sell();  // "请……再做一次"
            QTest::qWait(100);
        } else if (fault == "commit" || fault == "answer" || fault.startsWith("read-only")) {
            if (fault.startsWith("read-only"))
                wait(1);  // at start-up
            m_line->cutAt("commit", 0, fault != "commit");
            sell();
            wait(fault.startsWith("read-only") ? 2 : 1);
            // "请不要重做": the program settles it
            Offline::setRetryInterval(50);
            wait(1);
        } else if (fault == "damaged") {
            wait(1);
            QVERIFY(QFile::exists(Offline::copyPath()));
            // offline work is on: a sale while the server is away is kept and sent
            m_line->setUp(false);
            sell();
            wait(1);
            QVERIFY(Offline::isOffline());
            m_line->setUp(true);
            Offline::tryServer();
            wait(1);
        } else if (fault == "lock") {
            QSqlDatabase other = QSqlDatabase::database(Direct);
            QVERIFY(other.transaction());
            QVERIFY(QSqlQuery(other).exec("select * from all1 where xh = 'A' for update"));
            m_line->setUp(true);
            Offline::tryServer();  // waits out the server's lock timeout
            wait(1);
            QVERIFY(other.commit());
            QCOMPARE(Offline::queued().size(), 1);
            Offline::setRetryInterval(50);
            wait(1);
        } else if (fault == "replay lost") {
            m_line->setUp(true);
            m_line->cutAt("commit", 0, false);
            Offline::tryServer();
            QTest::qWait(200);
            QCOMPARE(answer.count(), 0);
            QVERIFY(Offline::isOffline());
            Offline::tryServer();
            wait(1);
        } else if (fault == "unholdable") {
            m_line->setUp(true);
            Offline::tryServer();
            wait(1);
            QVERIFY(Offline::queued().isEmpty());
            // "请照它重新做一次": in the stock-in window's words, the same refusal
            showOutcome(&main, Operations::raiseHardwareStock("A", 5, "5"));
            wait(1);
            Offline::tryServer();
        } else if (fault == "missing") {
            QVERIFY(QSqlQuery(QSqlDatabase::database(Direct)).exec("delete from all1 where xh = 'A'"));
            m_line->setUp(true);
            Offline::tryServer();
            wait(1);
        }
        Offline::setRetryInterval(30000);
        QTest::qWait(100);
        QCOMPARE(answer.count(), told);

        QString aside;
        const QStringList set = QDir(data).entryList({"offline-copy.db.damaged-*"});
        if (!set.isEmpty())
            aside = QDir::toNativeSeparators(QDir(data).filePath(set.first()));
        const QString id = onServer("select id from vandrel_applied order by at desc limit 1").toString();
        QStringList expected;
        for (QString w : words)
            expected << w.replace("{place}", place())
                            .replace("{copy}", QDir::toNativeSeparators(Offline::copyPath()))
                            .replace("{folder}", QDir::toNativeSeparators(data))
                            .replace("{id}", id)
                            .replace("{aside}", aside)
                            .replace("{queued}", queuedId);
        QStringList seen;
        for (const auto &box : answer.seen())
            seen << QString(box.text).remove(QRegularExpression(QStringLiteral("\\n（[^\\n]*）$")));
        QCOMPARE(seen, expected);
        QCOMPARE(serverFigures(), (Figures{a, b, soft}));
        QVERIFY(Offline::queued().isEmpty());
        if (fault == "unholdable")
            QCOMPARE(onServer("select count(*) from vandrel_applied").toInt(), 0);  // refused, twice: never counted
    }

private slots:
    // The disk of the copy fills up while the counter works: told when it happens, and the
    // sale whose answer was lost meanwhile is settled, not reported as failed.
    void whatTheOperatorIsToldOfAFullDisk()
    {
        QVERIFY(openShop());
        Mod::closeDatabase();
        const QString data = QDir::toNativeSeparators(QDir(m_folder->path()).filePath("data"));
        m_line->cutAt("commit", 1, true);
        // data/ on a 4 MiB tmpfs of the counter's own mount namespace, with its files
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        const QString script = QStringLiteral(
            "set -e; keep=$(mktemp -d); cp -a \"$1/data/.\" \"$keep/\"; mount -t tmpfs -o size=4m vandrel \"$1/data\"; "
            "cp -a \"$keep/.\" \"$1/data/\"; rm -rf \"$keep\"; exec \"$2\" --counter \"$1\" 'full disk'");
        p.start(QStringLiteral("unshare"), {::geteuid() == 0 ? QStringLiteral("-m") : QStringLiteral("-rm"),
                                             QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
                                             QStringLiteral("-c"), script, QStringLiteral("sh"), m_folder->path(),
                                             QCoreApplication::applicationFilePath()});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        if (p.exitStatus() != QProcess::NormalExit || (p.exitCode() != 0 && out.isEmpty()))
            QSKIP(qPrintable(QStringLiteral("no small disk of its own: ") + QString::fromLocal8Bit(p.readAllStandardError())));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QStringList seen = out.split(QChar(0x1e), Qt::SkipEmptyParts);
        for (QString &w : seen)
            w.remove(QRegularExpression(QStringLiteral("\\n（[^\\n]*）$")));
        const QString why = QStringLiteral("放离线副本的磁盘已满（%1）").arg(data);
        const QString id = onServer("select id from vandrel_applied order by at desc limit 1").toString();
        QCOMPARE(seen,
                 (QStringList{why + QStringLiteral("，这个柜台不能离线工作：服务器断开时什么也记不下来，要等服务器回来。"),
                              QStringLiteral("与数据库服务器的连接断开了：%1\n这次修改已经送到服务器，可能已经保存，也可能没有。"
                                             "请不要重做：服务器一回答，程序就按这次修改的编号查明它有没有保存，"
                                             "没有保存的由程序补记上（只记一次），然后告诉你结果。")
                                  .arg(place()),
                              QStringLiteral("与%1的连接断开了。%2，这个柜台不能离线工作：服务器回来之前什么也不能记下，"
                                             "售出和进货都要等服务器回来再做。")
                                  .arg(place(), why),
                              QStringLiteral("售出电脑 2 台（A、B）（%1）：断线前服务器已经保存了，只记了一次。请不要重做。").arg(id)}));
        QCOMPARE(serverFigures(), (Figures{996, 996, 1000}));
    }

    // Online the copy follows the server: another counter's sale reaches it within the
    // follow interval; offline, the notice says from what time the figures are.
    void offlineFiguresFollowTheServerAndSayFromWhen()
    {
        QVERIFY(openShop());
        QVERIFY(QSqlQuery(QSqlDatabase::database(Direct)).exec("update all1 set sl = sl - 5 where xh = 'A'"));  // another counter
        QVERIFY(QSqlQuery(QSqlDatabase::database(Direct)).exec("insert into all1 values ('chip', 'A3', 1, 2, 7)"));
        const QDateTime later = Now.addSecs(15 * 60);
        Clock::set([later] { return later; });
        Offline::setFollowInterval(50);
        auto inCopy = [] {
            QStringList sl;
            {
                QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", "copy-figures");
                copy.setDatabaseName(Offline::copyPath());
                QSqlQuery q(copy);
                if (copy.open() && q.exec("select sl from all1 order by rowid"))
                    while (q.next())
                        sl << q.value(0).toString();
            }
            QSqlDatabase::removeDatabase("copy-figures");
            return sl;
        };
        QTRY_COMPARE(inCopy(), (QStringList{"995", "1000", "7"}));
        Offline::setFollowInterval(30000);
        Clock::set([] { return Now.addSecs(3600); });
        m_line->setUp(false);
        QVERIFY(Operations::sellPc({"A", "B"}, 2, "2"));
        QVERIFY(Offline::isOffline());
        QCOMPARE(Offline::takeNotices(), QStringList{QStringLiteral("与%1的连接断开了，现在离线工作。\n%2")
                                                         .arg(place(), termsAt(QStringLiteral("2026-03-05 09:45")))});
        QStringList shown;
        QVERIFY(Mod::readColumn("select * from all1", 4, &shown));
        QCOMPARE(shown, (QStringList{"993", "998", "7"}));
        m_line->setUp(true);
        Offline::tryServer();
        QVERIFY(!Offline::isOffline());
        QCOMPARE(serverFigures(), (Figures{993, 998, 1000}));
        QCOMPARE(inCopy(), (QStringList{"993", "998", "7"}));
        Clock::set([] { return Now; });
    }

    // Started with the server away: the copy of the last run, said so; without one, today's message.
    void startingWithTheServerAway()
    {
        QVERIFY(openShop());
        QVERIFY(take(2));
        Mod::closeDatabase();
        m_line->setUp(false);
        Outcome o = Mod::OpenDatabase();
        QVERIFY2(o, qPrintable(o.message));
        QVERIFY(Offline::isOffline());
        const QStringList notices = Offline::takeNotices();
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].startsWith(QStringLiteral("连不上%1，现在离线工作，用的是上次从服务器读来的副本。\n%2\n（无法连接%1")
                                           .arg(place(), Terms)),
                 qPrintable(notices[0]));
        QStringList models;
        QVERIFY(Mod::readColumn("select * from all1", 1, &models));
        QCOMPARE(models, (QStringList{"A", "B"}));
        QVERIFY(take(3, 2));
        {
            MDIfrm w;
            QCOMPARE(w.windowTitle(), QStringLiteral("Vandrel（离线）"));
        }
        Mod::closeDatabase();

        QVERIFY(QFile::remove(Offline::copyPath()));
        o = Mod::OpenDatabase();
        QVERIFY(!o);
        QVERIFY2(o.message.startsWith(QStringLiteral("无法连接%1").arg(place())), qPrintable(o.message));
        QVERIFY(!QFile::exists(Offline::copyPath()));
    }

    // A server that answers and turns the counter away (here: no such user) is not away:
    // the start stops with its message even with a copy at hand.
    void aServerThatRefusesIsNotAway()
    {
        QVERIFY(openShop());
        QVERIFY(take(1));
        Mod::closeDatabase();
        QFile dsn(QDir(m_folder->path()).filePath(QStringLiteral("data/data.dsn")));
        QVERIFY(dsn.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(dsn.readAll());
        dsn.close();
        text.replace(QRegularExpression(QStringLiteral("UID=[^\\n]*")), QStringLiteral("UID=nosuchcounter"));
        QVERIFY(dsn.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(dsn.write(text.toUtf8()) > 0);
        dsn.close();
        const Outcome o = Mod::OpenDatabase();
        QVERIFY(!o);
        QVERIFY(!o.connectionLost);
        QVERIFY2(o.message.startsWith(QStringLiteral("无法连接%1（用户 nosuchcounter）").arg(place())), qPrintable(o.message));
        QVERIFY(!Offline::isOffline());
        QVERIFY(Offline::takeNotices().isEmpty());
        QVERIFY(QFile::exists(Offline::copyPath()));
    }

    // A copy read from another server or database (the folder moved, data.dsn changed):
    // its queue is never sent here, and it is never sold from.
    // A counter killed offline leaves its queue in the copy's log. A copy then found
    // damaged goes aside with its log, so that the two still hold the queue, and the new
    // copy is made from the server alone: nothing of the old log is deleted or played into it.
    void aDamagedCopyGoesAsideWithItsLog()
    {
        QVERIFY(openShop());
        m_line->setUp(false);
        QVERIFY(take(3));
        QCOMPARE(Offline::queued().size(), 3);
        Offline::takeNotices();
        const QString copy = Offline::copyPath();
        const QString kept = m_folder->path() + "/kept";
        const QStringList ends{"", "-wal", "-shm"};
        QVERIFY(QFileInfo(copy + "-wal").size() > 0);
        for (const QString &end : ends)
            QVERIFY(QFile::copy(copy + end, kept + end));
        Mod::closeDatabase();
        for (const QString &end : ends) {
            QFile::remove(copy + end);
            QVERIFY(QFile::rename(kept + end, copy + end));
        }
        auto bytes = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray log = bytes(copy + "-wal");
        // damaged past its first page, which the log may hold
        QByteArray damaged = bytes(copy);
        QVERIFY(damaged.size() > 4096);
        damaged.replace(4096, damaged.size() - 4096, QByteArray(damaged.size() - 4096, 'x'));
        {
            QFile f(copy);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(damaged) == damaged.size());
        }

        m_line->setUp(true);
        QVERIFY(Mod::OpenDatabase());
        const QStringList aside = QDir(m_folder->path() + "/data").entryList({"offline-copy.db.damaged-*"}, QDir::Files, QDir::Name);
        QCOMPARE(aside.size(), 3);
        const QString set = m_folder->path() + "/data/" + aside.first();
        QCOMPARE(aside, (QStringList{QFileInfo(set).fileName(), QFileInfo(set).fileName() + "-shm", QFileInfo(set).fileName() + "-wal"}));
        QCOMPARE(bytes(set + "-wal"), log);
        QStringList told;
        QTRY_VERIFY_WITH_TIMEOUT(!(told += Offline::takeNotices()).isEmpty(), 10000);
        QVERIFY2(told.first().contains(QDir::toNativeSeparators(set)), qPrintable(told.join("|")));
        // the new copy: the server's figures, its own empty queue
        QVERIFY(Offline::queued().isEmpty());
        QStringList figures;
        QVERIFY(Mod::readColumn("select * from all1", 4, &figures));
        QCOMPARE(figures, (QStringList{"1000", "1000"}));
        QCOMPARE(serverFigures(), Figures{});
        QCOMPARE(bytes(set), damaged);
        // the last to close the new copy takes its log in: nothing is left beside it
        Mod::closeDatabase();
        QVERIFY(QFileInfo::exists(copy));
        QVERIFY(!QFileInfo::exists(copy + "-wal"));
        QVERIFY(!QFileInfo::exists(copy + "-shm"));
    }

    void aCopyOfAnotherServersIsNotUsed()
    {
        QVERIFY(openShop());
        m_line->setUp(false);
        QVERIFY(take(3));
        Mod::closeDatabase();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
            db.setDatabaseName(Offline::copyPath());
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec("update vandrel_copy_of set place = '服务器 10.0.0.9:5432 上的数据库 other'"));
        }
        QSqlDatabase::removeDatabase("foreign");
        Outcome o = Mod::OpenDatabase();
        QVERIFY(!o);
        QVERIFY2(o.message.startsWith(QStringLiteral("无法连接%1").arg(place())), qPrintable(o.message));

        m_line->setUp(true);
        QVERIFY(Mod::OpenDatabase());
        QCOMPARE(Offline::takeNotices(),
                 QStringList{QStringLiteral("本机的离线副本 %1 是从服务器 10.0.0.9:5432 上的数据库 other读来的，不是%2：它队列里的 3 笔操作不会送到这里，"
                                            "这个柜台也不能离线工作，直到处理好（见 README）。")
                                 .arg(QDir::toNativeSeparators(Offline::copyPath()), place())});
        QCOMPARE(Offline::queued().size(), 3);
        QCOMPARE(serverFigures(), Figures{});
        QCOMPARE(onServer("select count(*) from vandrel_applied").toInt(), 0);
    }

    // Two counters sell the same models while the server is away, 30 actions each; when
    // it is back every figure is the sum of all that both did.
    void twoCountersSellOfflineAndEverythingArrives()
    {
        QVERIFY(openShop());
        QVERIFY(take(4));  // the day's work before the server stops
        QTemporaryDir second;
        QVERIFY(QDir(second.path()).mkpath("data"));
        QVERIFY(QFile::copy(QDir(m_folder->path()).filePath("data/data.dsn"), QDir(second.path()).filePath("data/data.dsn")));
        Mod::closeDatabase();
        Mod::setProgramFolder(second.path());
        QVERIFY(Mod::OpenDatabase());
        QVERIFY(TestFolder::waitForTheCopy());  // its copy, made after the start
        Mod::closeDatabase();
        m_line->setUp(false);

        QProcess counters[2];
        start(counters[0], m_folder->path(), "sell 30");
        start(counters[1], second.path(), "sell 30");
        for (QProcess &p : counters) {
            QElapsedTimer t;
            t.start();
            while (!p.readAllStandardOutput().contains("sold") && p.state() == QProcess::Running && t.elapsed() < 60000)
                p.waitForReadyRead(100);
            QVERIFY2(p.state() == QProcess::Running,
                     qPrintable(QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(QString::fromLocal8Bit(p.readAllStandardError()))));
        }
        QCOMPARE(serverFigures(), after(4));
        m_line->setUp(true);
        for (QProcess &p : counters) {
            QVERIFY(p.waitForFinished(60000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        }
        const Figures one = after(30);
        const Figures all = after(4, 0, {one.a - 1000 + one.a, one.b - 1000 + one.b, one.soft - 1000 + one.soft});
        QCOMPARE(serverFigures(), all);
        QCOMPARE(onServer("select count(*) from vandrel_applied").toInt(), 64);
    }

    // The counter killed at random moments while it sends its queue, 50 times: every
    // action arrives, none twice.
    void killedDuringTheReplay()
    {
        const int Actions = 600;
        QVERIFY(openShop());
        m_line->setUp(false);
        QVERIFY(take(Actions));
        const QList<StockAction> all = Offline::queued();
        QCOMPARE(all.size(), Actions);
        Mod::closeDatabase();
        m_line->setUp(true);
        auto queueLength = [this] {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "queue-check");
            db.setDatabaseName(QDir(m_folder->path()).filePath("data/offline-copy.db"));
            int n = -1;
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec("select count(*) from vandrel_queue") && q.next())
                    n = q.value(0).toInt();
            }
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase("queue-check");
            return n;
        };
        int midway = 0;
        for (int round = 0; round < 50; ++round) {
            const int before = queueLength();
            QVERIFY2(before > 0, "the queue was sent before the 50th kill");
            const int sentBefore = onServer("select count(*) from vandrel_applied").toInt();
            QProcess p;
            start(p, m_folder->path(), "replay");
            // once the replay is under way, at a random moment within the next few actions
            QElapsedTimer t;
            t.start();
            while (onServer("select count(*) from vandrel_applied").toInt() == sentBefore
                   && p.state() == QProcess::Running && t.elapsed() < 20000)
                QThread::usleep(300);
            QThread::usleep(QRandomGenerator::global()->bounded(0, 6000));
            ::kill(pid_t(p.processId()), SIGKILL);
            QVERIFY(p.waitForFinished(10000));
            const int left = queueLength();
            QVERIFY(left >= 0 && left <= before);
            if (left > 0 && onServer("select count(*) from vandrel_applied").toInt() > sentBefore)
                ++midway;
            // each action on the server once (its figures are the sum of the actions whose
            // identifier it holds) or still queued: none lost, none twice
            QSet<QString> applied;
            QSqlQuery ids(QSqlDatabase::database(Direct));
            QVERIFY(ids.exec("select id from vandrel_applied"));
            while (ids.next())
                applied << ids.value(0).toString();
            QSet<QString> waiting;
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "queue-ids");
            db.setDatabaseName(QDir(m_folder->path()).filePath("data/offline-copy.db"));
            QVERIFY(db.open());
            {
                QSqlQuery q(db);
                QVERIFY(q.exec("select id from vandrel_queue"));
                while (q.next())
                    waiting << q.value(0).toString();
            }
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase("queue-ids");
            Figures sum;
            for (int i = 0; i < Actions; ++i) {
                QVERIFY2(applied.contains(all[i].id) || waiting.contains(all[i].id), qPrintable(all[i].describe()));
                if (applied.contains(all[i].id))
                    sum = after(1, i, sum);
            }
            QCOMPARE(serverFigures(), sum);
        }
        QCOMPARE(midway, 50);
        QProcess last;
        start(last, m_folder->path(), "replay");
        QVERIFY(last.waitForFinished(60000));
        QVERIFY2(last.exitCode() == 0, last.readAllStandardError().constData());
        QCOMPARE(queueLength(), 0);
        QCOMPARE(serverFigures(), after(Actions));
        QCOMPARE(onServer("select count(*) from vandrel_applied").toInt(), Actions);
    }

    // The counter killed in the middle of its stock changes, online and offline, 24 times:
    // the copy's log keeps every change reported done, online in the journal and offline
    // in the queue, whole and in order (and at most the one cut off besides); the queue
    // then reaches the server once.
    void killedWhileItChanges()
    {
        QVERIFY(openShop());
        Mod::closeDatabase();
        const QString copy = Offline::copyPath();
        auto rows = [&](const QString &table, QStringList *ids, QList<StockAction> *actions) {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "after-kill");
            db.setDatabaseName(copy);
            bool ok = db.open();
            {
                QSqlQuery q(db);
                ok = ok && q.exec("pragma quick_check") && q.next() && q.value(0).toString() == "ok";
                ok = ok && q.exec(QStringLiteral("select id, operation, vals from %1 order by seq").arg(table));
                while (ok && q.next()) {
                    StockAction a;
                    ok = StockAction::fromQueue(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), &a);
                    *ids << a.id;
                    *actions << a;
                }
            }
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase("after-kill");
            return ok;
        };
        Figures expected;
        for (int round = 0; round < 24; ++round) {
            const bool online = round < 12;
            m_line->setUp(online);
            const QString table = online ? "vandrel_journal" : "vandrel_queue";
            QStringList idsBefore;
            QList<StockAction> before;
            QVERIFY(rows(table, &idsBefore, &before));
            const int appliedBefore = onServer("select count(*) from vandrel_applied").toInt();
            QProcess p;
            start(p, m_folder->path(), "steady");
            const int wanted = QRandomGenerator::global()->bounded(1, 9);
            int done = 0;
            QElapsedTimer t;
            t.start();
            while (done < wanted && p.state() == QProcess::Running && t.elapsed() < 30000) {
                p.waitForReadyRead(50);
                while (p.canReadLine())
                    done += p.readLine().startsWith("done ") ? 1 : 0;
            }
            QVERIFY2(done >= wanted, p.readAllStandardError().constData());
            QVERIFY(QFileInfo(copy + "-wal").exists());  // the copy runs with its log
            QThread::usleep(QRandomGenerator::global()->bounded(0, 3000));
            ::kill(pid_t(p.processId()), SIGKILL);
            QVERIFY(p.waitForFinished(10000));
            while (p.canReadLine())
                done += p.readLine().startsWith("done ") ? 1 : 0;

            QStringList ids;
            QList<StockAction> kept;
            QVERIFY(rows(table, &ids, &kept));
            QCOMPARE(ids.mid(0, idsBefore.size()), idsBefore);
            const int added = int(ids.size() - idsBefore.size());
            QVERIFY2(added == done || added == done + 1, qPrintable(QStringLiteral("%1 rows for %2 done").arg(added).arg(done)));
            for (int i = 0; i < added; ++i) {
                const StockAction &a = kept[idsBefore.size() + i];
                QCOMPARE(a.kind, actionNo(i).kind);
                QCOMPARE(a.names, actionNo(i).names);
                QCOMPARE(a.quantity, actionNo(i).quantity);
            }
            const int applied = onServer("select count(*) from vandrel_applied").toInt() - appliedBefore;
            if (online) {
                // the server has each change kept, and perhaps the one cut between its commit and the copy's
                QVERIFY(applied == added || applied == added + 1);
                for (int i = idsBefore.size(); i < ids.size(); ++i)
                    QCOMPARE(onServer(QStringLiteral("select count(*) from vandrel_applied where id = '%1'").arg(ids[i])).toInt(), 1);
                expected = after(applied, 0, expected);
            } else {
                QCOMPARE(applied, 0);
                expected = after(added, 0, expected);
            }
        }
        m_line->setUp(true);
        QProcess last;
        start(last, m_folder->path(), "replay");
        QVERIFY(last.waitForFinished(60000));
        QVERIFY2(last.exitCode() == 0, last.readAllStandardError().constData());
        QCOMPARE(serverFigures(), expected);
    }

    void aDamagedCopyIsCheckedAfterTheStart_data()
    {
        QTest::addColumn<bool>("lineBreaksFirst");
        QTest::newRow("the server answers") << false;
        QTest::newRow("the line breaks before the check") << true;
    }
    // The start neither checks the whole copy nor brings it up to date: both come after the
    // main window shows. A damaged copy is still never sold from, and set aside only while
    // the server answers.
    void aDamagedCopyIsCheckedAfterTheStart()
    {
        QFETCH(bool, lineBreaksFirst);
        QVERIFY(openShop(manyModels(3000)));
        Mod::closeDatabase();
        QVERIFY(damageTheModelsOfTheCopy());
        QVERIFY(QSqlQuery(QSqlDatabase::database(Direct)).exec("update all1 set sl = 995 where xh = 'A'"));  // another counter
        const QString data = QDir(m_folder->path()).filePath("data");
        QVERIFY(Mod::OpenDatabase());
        QVERIFY(!Offline::copyCaughtUp());
        QVERIFY(QDir(data).entryList({"offline-copy.db.damaged-*"}).isEmpty());
        QCOMPARE(inCopy("A"), 1000);
        QVERIFY(Offline::takeNotices().isEmpty());

        const QString damagedAt = QStringLiteral("本机的离线副本 %1 坏了，读不出来（").arg(QDir::toNativeSeparators(Offline::copyPath()));
        if (lineBreaksFirst) {
            m_line->setUp(false);
            const Outcome o = Operations::sellPc({"A", "B"}, 2, "2");
            QVERIFY(!o);
            QVERIFY2(o.message.contains(QStringLiteral("这次操作没有完成，什么也没有改动。")), qPrintable(o.message));
            QVERIFY(!Offline::isOffline());
            QVERIFY(Offline::queued().isEmpty());
            const QStringList told = Offline::takeNotices();
            QCOMPARE(told.size(), 1);
            QVERIFY2(told[0].startsWith(QStringLiteral("与%1的连接断开了。").arg(place()) + damagedAt), qPrintable(told[0]));
            QVERIFY2(told[0].endsWith(QStringLiteral("），这个柜台不能离线工作：服务器回来之前什么也不能记下，售出和进货都要等服务器回来再做。")),
                     qPrintable(told[0]));
            QTest::qWait(100);
            QVERIFY(QDir(data).entryList({"offline-copy.db.damaged-*"}).isEmpty());  // not while the server is away
            Offline::setRetryInterval(50);
            m_line->setUp(true);
        }
        MessageBoxAnswerer answer(QMessageBox::Ok);
        {
            MDIfrm main;
            main.show();
            QTRY_VERIFY_WITH_TIMEOUT(Offline::copyCaughtUp(), 20000);
            QTRY_COMPARE(answer.count(), 1);
        }
        Offline::setRetryInterval(30000);
        QStringList aside = QDir(data).entryList({"offline-copy.db.damaged-*"});
        aside.removeIf([](const QString &name) { return name.endsWith("-wal") || name.endsWith("-shm"); });  // its log beside it
        QCOMPARE(aside.size(), 1);
        const QString text = answer.lastText();
        QVERIFY2(text.startsWith(damagedAt), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("）。\n它的队列读得出来，是空的。\n它已经改名为 %1 留着，没有被覆盖（也许还能救回来，见 README）。\n"
                                              "程序从服务器新做了一份副本，这个柜台可以离线工作。")
                                   .arg(QDir::toNativeSeparators(QDir(data).filePath(aside[0])))),
                 qPrintable(text));
        QCOMPARE(inCopy("A"), 995);
        soldFromTheWholeCopy(2, Figures{993, 998, 1000});
    }

    // The first start makes the copy after the window shows. The line breaks before it is
    // whole: nothing is sold on a part of it, the operator is told why, and once the server
    // answers the copy is finished and the counter can work offline.
    void theLineBreaksDuringTheFirstCopy()
    {
        QVERIFY(openShop(manyModels(5000)));
        Mod::closeDatabase();
        QVERIFY(QFile::remove(Offline::copyPath()));
        QVERIFY(Mod::OpenDatabase());
        QVERIFY(!Offline::copyCaughtUp());
        // a piece a turn: the line breaks once the first is in
        for (int turn = 0; turn < 100 && copyRows().isEmpty(); ++turn)
            QCoreApplication::processEvents();
        QVERIFY(copyRows().startsWith("2000 "));
        m_line->setUp(false);
        const QString notWhole = QStringLiteral("与%1的连接断开了。本机的离线副本还没有从服务器读完，这个柜台不能离线工作："
                                                "服务器回来之前什么也不能记下，售出和进货都要等服务器回来再做。")
                                     .arg(place());
        QStringList told;
        QTRY_VERIFY((told << Offline::takeNotices(), !told.isEmpty()));
        QCOMPARE(told, QStringList{notWhole});
        const Outcome o = Operations::sellPc({"A", "B"}, 2, "2");
        QCOMPARE(o.message.section(QStringLiteral("\n（"), 0, 0),  // the driver's own words after it
                 QStringLiteral("与数据库服务器的连接断开了：%1\n这次操作没有完成，什么也没有改动。")
                         .arg(place())
                     + Server::tryAgain());
        QVERIFY(!Offline::isOffline());
        QVERIFY(Offline::queued().isEmpty());
        QVERIFY(Offline::takeNotices().isEmpty());  // said once
        QCOMPARE(serverFigures(), Figures{});

        // "请……再做一次" once the server answers
        Offline::setRetryInterval(50);
        m_line->setUp(true);
        QTRY_VERIFY_WITH_TIMEOUT(Offline::copyCaughtUp(), 20000);
        Offline::setRetryInterval(30000);
        QVERIFY(Operations::sellPc({"A", "B"}, 2, "2"));
        soldFromTheWholeCopy(1, Figures{997, 997, 1000});
    }

    // A counter killed while it makes its first copy leaves one that is never sold from;
    // the next start makes it again, also where the server changed meanwhile.
    void killedDuringTheFirstCopy()
    {
        QVERIFY(openShop(manyModels(20000)));
        Mod::closeDatabase();
        int midway = 0;
        for (int round = 0; round < 5; ++round) {
            QFile::remove(Offline::copyPath());
            QProcess p;
            start(p, m_folder->path(), "first copy");
            QElapsedTimer t;
            t.start();
            while (!p.readAllStandardOutput().contains("started") && p.state() == QProcess::Running && t.elapsed() < 20000)
                p.waitForReadyRead(20);
            QThread::usleep(QRandomGenerator::global()->bounded(0, 100000));
            ::kill(pid_t(p.processId()), SIGKILL);
            QVERIFY(p.waitForFinished(10000));
            if (p.exitStatus() == QProcess::CrashExit && QFile::exists(Offline::copyPath()))
                ++midway;
        }
        QVERIFY(midway > 0);
        if (!QFile::exists(Offline::copyPath()) || copyRows() == serverRows())
            QSKIP("the last round was not killed mid-copy");
        // rows the killed run had copied are changed and removed on the server
        QSqlQuery other(QSqlDatabase::database(Direct));
        QVERIFY(other.exec("delete from all1 where xh in ('M10', 'M11', 'M12')"));
        QVERIFY(other.exec("update all1 set sl = 7 where xh in ('A', 'M20')"));
        m_line->setUp(false);
        const Outcome away = Mod::OpenDatabase();
        QVERIFY(!away);
        QVERIFY2(away.message.startsWith(QStringLiteral("无法连接%1").arg(place())), qPrintable(away.message));
        m_line->setUp(true);
        QVERIFY(Mod::OpenDatabase());
        QVERIFY(TestFolder::waitForTheCopy());
        QCOMPARE(inCopy("A"), 7);
        soldFromTheWholeCopy(2, Figures{5, 998, 1000});
    }

    // The server itself stopped (pg_ctl stop) and started again, not only the line: only on
    // a server of this program's own, and last, as every connection to it ends.
    void theServerItselfStops()
    {
        if (!m_ownServer)
            QSKIP("stops the server: only on one of this program's own");
        QVERIFY(openShop());
        QVERIFY(take(2));
        QVERIFY(pgCtl(QStringLiteral("stop")));
        QVERIFY(take(3, 2));
        QVERIFY(Offline::isOffline());
        QCOMPARE(Offline::takeNotices(), QStringList{offlineNotice()});
        Offline::tryServer();
        QVERIFY(Offline::isOffline());
        QVERIFY(pgCtl(QStringLiteral("start")));
        Offline::tryServer();
        QVERIFY(!Offline::isOffline());
        QCOMPARE(Offline::takeNotices(), QStringList{backNotice(3)});
        QSqlDatabase direct = QSqlDatabase::database(Direct, false);
        direct.close();
        QVERIFY(direct.open());
        QCOMPARE(serverFigures(), after(5));
    }
};

int main(int argc, char *argv[])
{
    return counterTestMain<tst_offline>(argc, argv, runCounter);
}

#include "tst_offline.moc"
