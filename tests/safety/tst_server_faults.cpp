#include "shell/MDIfrm.h"
#include "software_stock/frmjhrj.h"
#include "store/Connection.h"
#include "store/Mod.h"
#include "store/Offline.h"
#include "store/Operations.h"
#include "store/server/Server.h"
#include "store/server/ServerEngine.h"
#include "support/Drive.h"
#include "support/MessageBoxAnswerer.h"
#include "support/Named.h"
#include "support/ServerLine.h"
#include "support/Slack.h"
#include "support/StallingProxy.h"
#include "support/TestFolder.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

const char *const Rows = "insert into all1 values ('chip','A',1,2,10),('mem','B',1,2,10),('box','C',1,2,10);"
                         "insert into software values ('软件甲',100,150,10);";
constexpr int TestDeadlineMs = 1500;

QString script()
{
    return QStringLiteral(VANDREL_SOURCE_DIR "/scripts/pg-test-server.sh");
}

// The engine's own outcomes, as a counter without its offline copy names them (one with
// it goes offline instead: tst_offline).
bool withoutOfflineCopy()
{
    return QFile::remove(Offline::copyPath());
}

// A backend stopped with SIGSTOP (the kernel still acknowledges what is sent to it),
// going on again when the guard ends, whatever the test did.
struct Paused {
    qint64 pid;
    explicit Paused(qint64 p) : pid(p) { ::kill(pid_t(pid), SIGSTOP); }
    ~Paused() { ::kill(pid_t(pid), SIGCONT); }
};

// The end of the action: the loop's next turn.
void nextAction()
{
    QCoreApplication::processEvents();
}

qint64 backendPid()
{
    QSqlQuery q(Mod::conn());
    return q.exec(QStringLiteral("select pg_backend_pid()")) && q.next() ? q.value(0).toLongLong() : -1;
}

// Waits until the server has no backend `pid` any more (a stopped or cut one ends
// its work first), through a connection of its own.
bool backendGone(const TestFolder &f, qint64 pid)
{
    if (!f.openAnother(QStringLiteral("watcher")))
        return false;
    bool gone = false;
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("watcher")));
        for (int i = 0; i < 200 && !gone; ++i) {
            gone = q.exec(QStringLiteral("select count(*) from pg_stat_activity where pid = %1").arg(pid)) && q.next()
                && q.value(0).toInt() == 0;
            if (!gone)
                QTest::qWait(50);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("watcher"));
    return gone;
}

QString place()
{
    return Server::place();
}

QString notDone(const QString &cause)
{
    return cause + QStringLiteral("\n这次操作没有完成，什么也没有改动。") + Server::tryAgain();
}

QString mayBeSaved(const QString &cause)
{
    return cause + QStringLiteral("\n这次修改已经送到服务器，可能已经保存，也可能没有。请不要重做：连接恢复后先打开库存查看，"
                                  "看这次修改是否已经生效。");
}

// A stock change's commit that went out: the program settles it by its identifier.
QString mayBeSavedSettledLater(const QString &cause)
{
    return cause + QStringLiteral("\n这次修改已经送到服务器，可能已经保存，也可能没有。请不要重做：服务器一回答，程序就按这次修改的编号"
                                  "查明它有没有保存，没有保存的由程序补记上（只记一次），然后告诉你结果。");
}

QString silence(int seconds)
{
    return QStringLiteral("数据库服务器 %1 秒没有回答，程序不再等待，断开了连接：%2").arg(seconds).arg(place());
}

QString broken()
{
    return QStringLiteral("与数据库服务器的连接断开了：%1").arg(place());
}

// conn opened again through `proxy` in front of the test server.
bool throughProxy(const StallingProxy &proxy)
{
    QFile dsn(Server::dsnPath());
    if (!dsn.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(dsn.readAll());
    dsn.close();
    text.replace(QRegularExpression(QStringLiteral("PORT=\\d+")), QStringLiteral("PORT=%1").arg(proxy.port()));
    if (!dsn.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    dsn.write(text.toUtf8());
    dsn.close();
    const Outcome o = Mod::OpenDatabase();
    if (!o)
        qWarning() << o.message;
    return o.ok && withoutOfflineCopy();
}

int serverPort()
{
    const QRegularExpression port(QStringLiteral("port=(\\d+)"));
    return port.match(qEnvironmentVariable("VANDREL_TEST_PG")).captured(1).toInt();
}

// Every model's stock, in row order.
QList<int> stock(const TestFolder &f)
{
    QList<int> out;
    for (const QVariantList &row : f.rows("select sl from all1 order by rowid"))
        out << row.value(0).toInt();
    return out;
}

} // namespace

// A server that freezes, a network path that stops answering, a connection that the
// server ends between two actions or in the middle of one: on a server of the test's own.
class tst_server_faults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        MDIfrm::setProgramEnder([] {});
        QVERIFY(m_dir.isValid());
        QProcess start;
        start.start(script(), {QStringLiteral("start"), m_dir.path()});
        QVERIFY(start.waitForFinished(120000));
        if (start.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("no test server of its own: ") + QString::fromLocal8Bit(start.readAllStandardError())));
        m_started = true;
        qputenv("VANDREL_TEST_PG", start.readAllStandardOutput().trimmed());
        // the password for any port of 127.0.0.1: the proxies' too
        QFile pass(m_dir.filePath(QStringLiteral("pgpass")));
        QVERIFY(pass.open(QIODevice::ReadWrite));
        const QString line = QString::fromUtf8(pass.readAll()).replace(QRegularExpression("^([^:]*):\\d+:"), "\\1:*:");
        QVERIFY(pass.resize(0));
        pass.write(line.toUtf8());
        pass.close();
        qputenv("PGPASSFILE", QFile::encodeName(pass.fileName()));
    }
    void cleanupTestCase()
    {
        if (m_started)
            QProcess::execute(script(), {QStringLiteral("stop"), m_dir.path()});
    }
    void init() { ServerEngine::setDeadlineMs(TestDeadlineMs); }
    void cleanup()
    {
        ServerEngine::setDeadlineMs(TestDeadlineMs);
        nextAction();
    }

    void aPasswordFileOthersMayReadIsNamed_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("shown");
        QTest::newRow("readable by everyone") << 0644 << "0644";
        QTest::newRow("its group may write") << 0660 << "0660";
    }
    // libpq passes over such a file and warns on standard error only: the operator is told
    // the mode, not to check a line that is right, and the command the message gives mends it.
    void aPasswordFileOthersMayReadIsNamed()
    {
        QFETCH(int, mode);
        QFETCH(QString, shown);
        TestFolder f(Rows);
        QVERIFY2(f.ok(), qPrintable(f.error()));
        Mod::closeDatabase();
        const QByteArray kept = qgetenv("PGPASSFILE");
        const QString exposed = m_dir.filePath(QStringLiteral("exposed-pgpass"));
        QFile::remove(exposed);
        QVERIFY(QFile::copy(QString::fromLocal8Bit(kept), exposed));
        QVERIFY(QFile::setPermissions(exposed, QFileDevice::Permissions(
                                                   (mode & 0400 ? QFileDevice::ReadOwner : 0) | (mode & 0200 ? QFileDevice::WriteOwner : 0)
                                                   | (mode & 040 ? QFileDevice::ReadGroup : 0) | (mode & 020 ? QFileDevice::WriteGroup : 0)
                                                   | (mode & 04 ? QFileDevice::ReadOther : 0))));
        qputenv("PGPASSFILE", QFile::encodeName(exposed));
        const auto restore = qScopeGuard([kept] { qputenv("PGPASSFILE", kept); });
        const Outcome o = Mod::OpenDatabase();
        QVERIFY(!o);
        QVERIFY(!o.connectionLost);  // the server answered: no offline start
        const QString cause = QStringLiteral("\n密码文件 %1 的权限是 %2，同组或其他用户也能读写它，libpq 因此不用它，也就没有密码。"
                                             "请让它只许本人读写：chmod 600 %1\n")
                                  .arg(exposed, shown);
        QVERIFY2(o.message.contains(cause), qPrintable(o.message));
        QVERIFY2(!o.message.contains(QStringLiteral("请检查其中这一行")), qPrintable(o.message));
        // what the message says to do
        const auto command = QRegularExpression(QStringLiteral("chmod 600 (\\S+)")).match(o.message);
        QVERIFY(command.hasMatch());
        QCOMPARE(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("600"), command.captured(1)}), 0);
        const Outcome again = Mod::OpenDatabase();
        QVERIFY2(again, qPrintable(again.message));
        QCOMPARE(stock(f), (QList<int>{10, 10, 10}));
    }

    void frozenServerEndsTheWait_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("maybeApplied");
        QTest::addColumn<int>("after");  // the stock of A once the stopped backend has gone on
        QTest::addColumn<int>("deadline");  // 0: the program's own
        QTest::newRow("a read") << "select * from all1" << false << 11 << TestDeadlineMs;
        QTest::newRow("a read, the real deadline") << "select * from all1" << false << 11 << 0;
        QTest::newRow("a read with its long parameter as it is") << "texts: select count(*)::text from unnest(string_to_array($1, ','))"
                                                                << false << 11 << TestDeadlineMs;
        QTest::newRow("a write's preparation") << "update all1 set sl = sl + ? where xh = ?" << false << 11 << TestDeadlineMs;
        QTest::newRow("a write") << "update all1 set sl = sl + 1 where xh = 'A'" << true << 12 << TestDeadlineMs;
    }
    // The backend is stopped: the statement ends after the deadline, the connection is
    // dropped, the cause is named; the next action goes on, on a new connection. A
    // write that had gone out is applied by the backend once it goes on, and only once.
    void frozenServerEndsTheWait()
    {
        QFETCH(QString, sql);
        QFETCH(bool, maybeApplied);
        QFETCH(int, after);
        QFETCH(int, deadline);
        ServerEngine::setDeadlineMs(deadline);
        const int waitMs = ServerEngine::deadlineMs();
        if (deadline == 0)
            QCOMPARE(waitMs, 10000);
        const int seconds = (waitMs + 999) / 1000;
        TestFolder f(Rows);
        QVERIFY2(f.ok(), qPrintable(f.error()));
        QVERIFY(withoutOfflineCopy());
        const qint64 pid = backendPid();
        QVERIFY(pid > 0);
        Outcome o;
        QElapsedTimer clock;
        {
            Paused paused(pid);
            clock.start();
            QStringList values;
            if (sql.startsWith("texts: "))
                o = Mod::connection().server()->readTexts(sql.mid(7), QByteArray(500000, ','), &values, Access::Read);
            else if (sql.startsWith("select"))
                Recordset::open(sql, &o);
            else
                o = Mod::execute(sql, sql.contains('?') ? QVariantList{1, "A"} : QVariantList{});
        }
        const qint64 waited = clock.elapsed();
        QVERIFY(!o);
        QVERIFY(o.connectionLost);
        QCOMPARE(o.maybeApplied, maybeApplied);
        QCOMPARE(o.message, maybeApplied ? mayBeSaved(silence(seconds)) : notDone(silence(seconds)));
        QVERIFY2(waited >= waitMs && waited < waitMs + 1500 * Slack, qPrintable(QString::number(waited)));
        QVERIFY(backendGone(f, pid));
        nextAction();
        QVERIFY(Operations::raiseHardwareStock("A", 1, "1"));
        QVERIFY(backendPid() != pid);
        QCOMPARE(stock(f), (QList<int>{after, 10, 10}));
    }

    void theKindDecidesNotTheText_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("after");
        QTest::newRow("a write that begins like a read") << "select bump()" << true << 12;
        QTest::newRow("a read that begins like a write") << "values ((select sl from all1 where xh = 'A'))" << false << 11;
    }
    // What a cut statement may have done is told by what its caller says it is: a write
    // whose text begins with select may have been saved (the stopped backend applies it as
    // it goes on), a read that begins otherwise changed nothing.
    void theKindDecidesNotTheText()
    {
        QFETCH(QString, sql);
        QFETCH(bool, write);
        QFETCH(int, after);
        TestFolder f(Rows);
        QVERIFY2(f.ok(), qPrintable(f.error()));
        QVERIFY(f.exec("create function bump() returns bigint language sql as "
                       "'update all1 set sl = sl + 1 where xh = ''A'' returning sl'"));
        QVERIFY(withoutOfflineCopy());
        const qint64 pid = backendPid();
        QVERIFY(pid > 0);
        Outcome o;
        {
            Paused paused(pid);
            QSqlQuery q(Mod::conn());
            o = write ? Mod::connection().write(q, sql) : Mod::connection().read(q, sql);
        }
        QVERIFY(!o);
        QVERIFY(o.connectionLost);
        QCOMPARE(o.maybeApplied, write);
        QCOMPARE(o.message, write ? mayBeSaved(silence(2)) : notDone(silence(2)));
        QVERIFY(backendGone(f, pid));
        nextAction();
        QVERIFY(Operations::raiseHardwareStock("A", 1, "1"));
        QCOMPARE(stock(f), (QList<int>{after, 10, 10}));
    }

    // In a window: the stock-in ends after the deadline with the cause named, and the
    // window is as it was.
    void frozenServerInAWindow()
    {
        TestFolder f(Rows);
        QVERIFY2(f.ok(), qPrintable(f.error()));
        QVERIFY(withoutOfflineCopy());
        MDIfrm main;
        main.show();
        auto *form = main.openChild<frmjhrj>();
        auto *title = named<QComboBox>(form, "cbomc");
        auto *quantity = named<QLineEdit>(form, "txtsl");
        pick(title, 1);
        quantity->setText("3");
        const QString shown = title->currentText() + quantity->text();
        nextAction();
        const qint64 pid = backendPid();
        MessageBoxAnswerer a(QMessageBox::Ok);
        QElapsedTimer clock;
        {
            Paused paused(pid);
            clock.start();
            named<QPushButton>(form, "cmdok")->click();
        }
        const qint64 waited = clock.elapsed();
        QVERIFY2(waited >= TestDeadlineMs && waited < TestDeadlineMs + 3000 * Slack, qPrintable(QString::number(waited)));
        QCOMPARE(a.count(), 1);
        QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
        QCOMPARE(a.lastText(), notDone(silence(2)));  // the range check's read was cut
        QCOMPARE(title->currentText() + quantity->text(), shown);
        QCOMPARE(named<QMdiArea>(&main, "MDIClient")->subWindowList().size(), 1);
        QVERIFY(backendGone(f, pid));
        nextAction();
        QStringList figures;
        QVERIFY(Mod::readColumn("select * from software", 3, &figures));
        QCOMPARE(figures, QStringList{"10"});
    }

    // The server's disk full under a read (a sort spilling to its temporary files): the
    // assembly form says it could not read, not that a change could not be saved; a
    // write on the full disk still says that.
    void aReadOnAFullServerDiskIsARead()
    {
        TestFolder f(Rows);
        QVERIFY2(f.ok(), qPrintable(f.error()));
        QVERIFY(withoutOfflineCopy());
        QVERIFY(f.exec("alter table all1 rename to all1_rows;"
                       "create function disk_full() returns boolean language plpgsql as 'begin raise exception "
                       "''could not write to file \"base/pgsql_tmp/pgsql_tmp1.0\": No space left on device'' "
                       "using errcode = ''53100''; end';"
                       "create view all1 as select * from all1_rows where disk_full();"
                       "create function refuse_write() returns trigger language plpgsql as 'begin raise exception "
                       "''could not extend file: No space left on device'' using errcode = ''53100''; end';"
                       "create trigger refuse_write before update on software for each row execute function refuse_write()"));
        Mod::connection().server()->forgetColumns();
        const QString full = QStringLiteral("数据库服务器的磁盘已满，");
        MDIfrm main;
        main.show();
        {
            MessageBoxAnswerer a(QMessageBox::Ok);
            named<QAction>(&main, "mnu_gn_diy")->trigger();
            QTRY_VERIFY(a.count() >= 1);
            QCOMPARE(a.lastText(), full + QStringLiteral("这次没能读出数据：%1\n（could not write to file "
                                                         "\"base/pgsql_tmp/pgsql_tmp1.0\": No space left on device）")
                                              .arg(place()));
        }
        const Outcome o = Operations::raiseSoftwareStock(QStringLiteral("软件甲"), 1, "1");
        QVERIFY(!o);
        QVERIFY2(o.message.startsWith(full + QStringLiteral("这次修改不能保存：") + place()), qPrintable(o.message));
        QVERIFY(f.exec("drop trigger refuse_write on software"));
        QStringList figures;
        QVERIFY(Mod::readColumn("select * from software", 3, &figures));
        QCOMPARE(figures, QStringList{"10"});
    }

    // A network path that stops answering, found the same way; a slow line that keeps
    // sending is not cut.
    void stalledPathEndsTheWait()
    {
        TestFolder f(Rows);
        QVERIFY2(f.ok(), qPrintable(f.error()));
        QVERIFY(withoutOfflineCopy());
        StallingProxy proxy(serverPort());
        QVERIFY(proxy.port() > 0);
        QVERIFY(throughProxy(proxy));
        QStringList names;
        QVERIFY(Mod::readColumn("select * from all1", 1, &names));
        nextAction();
        proxy.stall(true);
        QElapsedTimer clock;
        clock.start();
        const Outcome o = Mod::readColumn("select * from all1", 1, &names);
        const qint64 waited = clock.elapsed();
        QVERIFY(!o);
        QCOMPARE(o.message, notDone(silence(2)));
        QVERIFY2(waited >= TestDeadlineMs && waited < TestDeadlineMs + 1500 * Slack, qPrintable(QString::number(waited)));
        proxy.stall(false);
        nextAction();
        QVERIFY(Mod::readColumn("select * from all1", 1, &names));
        QCOMPARE(names, (QStringList{"A", "B", "C"}));
    }
    void slowLineIsNotCut()
    {
        TestFolder f(Rows);
        QVERIFY2(f.ok(), qPrintable(f.error()));
        QVERIFY(withoutOfflineCopy());
        StallingProxy proxy(serverPort());
        QVERIFY(throughProxy(proxy));
        proxy.pace(4000, 50);  // 80 kB a second
        QElapsedTimer clock;
        clock.start();
        QSqlQuery q(Mod::conn());
        const Outcome o = Mod::connection().read(q, "select repeat('x', 300000)");
        QVERIFY2(o, qPrintable(o.message));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString().size(), 300000);
        QVERIFY2(clock.elapsed() > TestDeadlineMs, qPrintable(QString::number(clock.elapsed())));
    }

    void aListsRowsUnderTheDeadline_data()
    {
        QTest::addColumn<bool>("stalls");
        QTest::newRow("a slow line brings every row, however long it takes") << false;
        QTest::newRow("a line that stops among the rows ends the wait") << true;
    }
    // A list's rows come one after another once its statement has begun; the deadline
    // holds for each of them as for the statement.
    void aListsRowsUnderTheDeadline()
    {
        QFETCH(bool, stalls);
        TestFolder f("insert into all1 select 'chip', 'model ' || lpad(g::text, 90, '0'), 1, 2, 3 "
                     "from generate_series(1, 1500) g;");
        QVERIFY2(f.ok(), qPrintable(f.error()));
        QVERIFY(withoutOfflineCopy());
        StallingProxy proxy(serverPort());
        QVERIFY(throughProxy(proxy));
        Mod::LoadHardwareQueries();
        const Query chips = Query::of(Mod::hwQuery[0]);
        const auto open = [&](Outcome *o) {
            return Recordset::open(chips, o, 1, Recordset::Read::Paged, Recordset::Keys::Kept);
        };
        Outcome o;
        QVERIFY(open(&o) && o);  // prepared while the line is quick
        nextAction();
        proxy.pace(4000, 50);  // 80 kB a second: the rows take about two seconds
        std::thread stop;
        if (stalls)
            stop = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                proxy.stall(true);
            });
        QElapsedTimer clock;
        clock.start();
        auto rs = open(&o);
        const qint64 waited = clock.elapsed();
        if (stop.joinable())
            stop.join();
        const QString last = QStringLiteral("model ") + QStringLiteral("1500").rightJustified(90, QLatin1Char('0'));
        if (!stalls) {
            QVERIFY2(o, qPrintable(o.message));
            QVERIFY2(waited > TestDeadlineMs, qPrintable(QString::number(waited)));
            QCOMPARE(rs->RecordCount(), 1500);
            QCOMPARE(rs->valueAt(1499, 0).toString(), last);
            return;
        }
        QVERIFY(!o);
        QVERIFY(o.connectionLost);
        QCOMPARE(o.message, notDone(broken()));
        QCOMPARE(rs->RecordCount(), 0);
        QVERIFY2(waited >= 400 + TestDeadlineMs && waited < 500 + TestDeadlineMs + 1500 * Slack,
                 qPrintable(QString::number(waited)));
        proxy.stall(false);
        proxy.pace(0, 0);
        nextAction();
        rs = open(&o);
        QVERIFY2(o, qPrintable(o.message));
        QCOMPARE(rs->RecordCount(), 1500);
        QCOMPARE(rs->valueAt(1499, 0).toString(), last);
    }

    // While the server is away each action says so, changing nothing; once it is back
    // the next action goes on.
    void serverAwayThenBack()
    {
        TestFolder f(Rows);
        QVERIFY2(f.ok(), qPrintable(f.error()));
        QVERIFY(withoutOfflineCopy());
        StallingProxy proxy(serverPort());
        QVERIFY(throughProxy(proxy));
        proxy.refuse(true);
        QTRY_COMPARE(proxy.connections(), 0);
        nextAction();
        for (int i = 0; i < 2; ++i) {
            const Outcome o = Operations::raiseHardwareStock("A", 1, "1");
            QVERIFY(!o);
            QVERIFY(o.connectionLost);
            QVERIFY(!o.maybeApplied);
            QVERIFY2(o.message.startsWith(notDone(broken()) + QStringLiteral("\n（无法连接")), qPrintable(o.message));
            nextAction();
        }
        proxy.refuse(false);
        QVERIFY(Operations::raiseHardwareStock("A", 1, "1"));
        QCOMPARE(stock(f), (QList<int>{11, 10, 10}));
    }

    void cutDuringASale_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("atCommit");
        QTest::addColumn<bool>("maybeApplied");
        QTest::addColumn<int>("left");
        const QString end = "perform pg_terminate_backend(pg_backend_pid()); perform pg_sleep(5);";
        QTest::newRow("ended at the second model") << end << false << false << 10;
        QTest::newRow("ended at the commit") << end << true << true << 10;
        // a second a row, three at the commit: silent past the deadline
        QTest::newRow("silent at the commit") << "perform pg_sleep(1);" << true << true << 8;
    }
    // The connection goes in the middle of a sale: the sale is whole afterwards (every
    // model lowered, or none) and is never repeated.
    void cutDuringASale()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, atCommit);
        QFETCH(bool, maybeApplied);
        QFETCH(int, left);
        TestFolder f(Rows);
        QVERIFY2(f.ok(), qPrintable(f.error()));
        QVERIFY(withoutOfflineCopy());
        QVERIFY(f.exec(QStringLiteral("create function cut() returns trigger language plpgsql as 'begin %1 return new; end';"
                                      "create constraint trigger cut after update on all1 %2 for each row %3 execute function cut()")
                           .arg(trigger, atCommit ? "deferrable initially deferred" : "",
                                atCommit ? "" : "when (new.xh = 'B')")));
        const qint64 pid = backendPid();
        const Outcome o = Operations::sellPc({"A", "B", "C"}, 2, "2");
        QVERIFY(!o);
        QVERIFY(o.connectionLost);
        QCOMPARE(o.maybeApplied, maybeApplied);
        QVERIFY2(o.message.startsWith(maybeApplied ? mayBeSavedSettledLater(trigger.contains("terminate") ? broken() : silence(2))
                                                   : notDone(broken())),
                 qPrintable(o.message));
        QVERIFY(backendGone(f, pid));
        nextAction();
        QCOMPARE(stock(f), (QList<int>{left, left, left}));
        // what the words say: a sale that may be saved is not redone, the program settles
        // it by its identifier; one that changed nothing is done again
        QVERIFY(f.exec("drop trigger cut on all1"));
        Offline::takeNotices();
        if (maybeApplied) {
            Offline::tryServer();
            const QStringList told = Offline::takeNotices();
            QCOMPARE(told.size(), 1);
            QVERIFY2(told[0].endsWith(left == 10 ? QStringLiteral("：断线前服务器没有保存，程序现在补记上了，只记一次。请不要重做。")
                                                 : QStringLiteral("：断线前服务器已经保存了，只记了一次。请不要重做。")),
                     qPrintable(told[0]));
        } else {
            QVERIFY(Operations::sellPc({"A", "B", "C"}, 2, "2"));
        }
        QCOMPARE(stock(f), (QList<int>{8, 8, 8}));
        Offline::tryServer();
        QCOMPARE(stock(f), (QList<int>{8, 8, 8}));
    }

    void droppedBetweenActions_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("pg_terminate_backend") << "terminate";
        QTest::newRow("server restart") << "restart";
    }
    // Last: a restart ends the fixtures' own connections too.
    // The connection ends between two actions: the next one finds that before sending
    // anything, connects again, makes the settings again and goes on.
    void droppedBetweenActions()
    {
        QFETCH(QString, how);
        TestFolder f(Rows);
        QVERIFY2(f.ok(), qPrintable(f.error()));
        QVERIFY(withoutOfflineCopy());
        const qint64 pid = backendPid();
        if (how == "terminate") {
            QVERIFY(f.openAnother("other"));
            {
                QSqlQuery kill(QSqlDatabase::database("other"));
                QVERIFY(kill.exec(QStringLiteral("select pg_terminate_backend(%1)").arg(pid)));
            }
            QSqlDatabase::removeDatabase("other");
        } else {
            QCOMPARE(QProcess::execute(script(), {QStringLiteral("restart"), m_dir.path()}), 0);
        }
        QTRY_VERIFY(serverEndedTheLine());
        nextAction();
        const Outcome o = Operations::raiseHardwareStock("A", 1, "1");
        QVERIFY2(o, qPrintable(o.message));
        QCOMPARE(stock(f), (QList<int>{11, 10, 10}));
        QVERIFY(backendPid() != pid);
        QCOMPARE(f.value("select current_setting('lock_timeout')").toString(), QStringLiteral("5s"));
    }

private:
    QTemporaryDir m_dir;
    bool m_started = false;
};

QTEST_MAIN(tst_server_faults)
#include "tst_server_faults.moc"
