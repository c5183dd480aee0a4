/*
 * Makes backup copies of a small shop database and checks which files remain, what they hold, what
 * the record lists and what the operator is told. The date or time is an argument, so tests run
 * through weeks, or set the clock back a year, without touching the system clock. runDaily() and
 * runNow() give their result on return, while Daily::start() goes on in the event loop and reports
 * through finished, so its tests keep the Daily object alive and wait on a signal spy. Folder
 * contents are compared as complete name lists, so a stray partial file fails a test too.
 * OtherCounter supplies competing writes from a second thread.
 */
#include "store/Backup.h"
#include "store/Mod.h"
#include "support/CutOff.h"
#include "support/ShopUser.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <atomic>
#include <thread>

namespace {

// The pattern also matches partial files such as "shujuku-20261201.db.part", so leftovers show up
// in every comparison, while ".backup.lock" does not match. The list is in name order, so expected
// lists must be sorted the same way.
QStringList copiesIn(const QString &folder)
{
    return QDir(folder).entryList({"shujuku-*"}, QDir::Files | QDir::Hidden, QDir::Name);
}

QString nameFor(const QDate &day)
{
    return "shujuku-" + day.toString("yyyyMMdd") + ".db";
}

// Reads one value through a connection of its own, opened read-only so that looking at a copy
// cannot change it. If the file does not open or the query gives no row, the result is an invalid
// QVariant, which toInt() turns into 0.
QVariant valueIn(const QString &file, const QString &sql)
{
    QVariant v;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "look");
        db.setDatabaseName(file);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                v = q.value(0);
        }
    }
    // Comes after the inner block on purpose: the query and the database handle must be destroyed
    // first, or Qt warns that the connection is still in use.
    QSqlDatabase::removeDatabase("look");
    return v;
}

// Another counter on the same file: its own connection, in a thread of its own, moving one
// unit from "A" to "B" in each transaction, so the total stays 1000 in every committed state.
class OtherCounter
{
public:
    // The thread is started in the body, not in the initializer list, because m_stop and the
    // counters are declared after m_thread and must be initialized before run() touches them.
    OtherCounter(const QString &file, int pauseMs) : m_file(file), m_pause(pauseMs)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~OtherCounter() { stop(); }
    // May be called more than once: after the first join the thread is no longer joinable, so the
    // destructor does nothing further when a test has already stopped it.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int writes() const { return m_writes; }
    int failures() const { return m_failures; }
    qint64 longestMs() const { return m_longest; }
    QString lastError() const { return m_error; }

private:
    // The connection is made, used and removed inside this thread, because Qt ties a database
    // connection to the thread that created it.
    void run()
    {
        const QString name = "other-counter";
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(m_file);
            // A locked file is waited for up to five seconds before a statement fails. A test that
            // finds failures() at 0 has therefore seen every write get its turn within that time.
            db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=5000");
            db.open();
            QSqlQuery q(db);
            // what it waits for is the lock alone, not its own disk (no fsync at commit)
            q.exec("pragma synchronous=OFF");
            q.exec("pragma journal_mode=MEMORY");
            while (!m_stop) {
                QElapsedTimer t;
                t.start();
                // "begin immediate" takes the write lock at once, so the waiting happens there and
                // not halfway through. The && chain stops at the first statement that fails, and
                // the rollback below then ends whatever had been started.
                const bool ok = q.exec("begin immediate") && q.exec("update all1 set sl = sl - 1 where xh = 'A'")
                    && q.exec("update all1 set sl = sl + 1 where xh = 'B'") && q.exec("commit");
                if (!ok) {
                    m_error = q.lastError().text();
                    q.exec("rollback");
                    ++m_failures;
                } else {
                    ++m_writes;
                }
                // Measured from before "begin immediate" and before the pause below, so it covers
                // the wait for the lock and the writing, not the sleep.
                m_longest = qMax<qint64>(m_longest, t.elapsed());
                std::this_thread::sleep_for(std::chrono::milliseconds(m_pause));
            }
        }
        QSqlDatabase::removeDatabase(name);
    }

    QString m_file;
    int m_pause;
    std::thread m_thread;
    // Atomic because the test's thread sets the flag and reads the counters while run() is still
    // working.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_writes{0};
    std::atomic<int> m_failures{0};
    std::atomic<qint64> m_longest{0};
    QString m_error;
};

// The names the record holds, in its order.
QStringList recorded()
{
    // Lines are split at tabs, and the third field of each line starting with "copy" is the file
    // name. Without a readable record the list is empty.
    QStringList names;
    QFile f(Backup::recordPath());
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("copy\t"))
                names << QString::fromUtf8(line.split('\t').value(2));
    return names;
}

// Takes its list by value, so the caller's list keeps the order in which the copies were made.
QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

// The two quantities add up to 1000. The tests with a second counter rely on that sum, and others
// change the quantity of "A" to tell one copy from the next.
const char *const StockRows = "insert into all1 values ('chip','A',1,2,500),('chip','B',1,2,500);";

} // namespace

class tst_backup : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test, and a skip here skips that test, so none of them touches a server
    // database.
    void init()
    {
        if (TestFolder::onServer())
            QSKIP("the server's database is backed up with pg_dump");
    }
    // The longest step is a static setting. Putting it back after each test keeps the 50 set by
    // one of them from reaching the others, even if that test failed halfway.
    void cleanup() { Backup::Daily::setLongestStep(1000); }

    // Modes are octal, as for chmod. In 02770 the leading 2 is the set-group-ID bit, by which
    // files made in the folder take over its group.
    void copiesAreNoMoreReadableThanTheDatabase_data()
    {
        QTest::addColumn<int>("dataMode");
        QTest::addColumn<int>("databaseMode");
        QTest::addColumn<bool>("shared");   // the shop's group, not the user's own
        QTest::addColumn<bool>("earlier");  // a folder and a copy made open to all before
        QTest::newRow("the database its owner's only") << 0755 << 0600 << false << false;
        QTest::newRow("readable by the user's group") << 0750 << 0640 << false << false;
        QTest::newRow("shared with the shop's group") << 02770 << 0660 << true << false;
        QTest::newRow("readable by all") << 0755 << 0644 << false << false;
        QTest::newRow("copies made open to all before") << 0750 << 0640 << false << true;
    }
    // What the copies hold (the customer book) is for those who may read the database:
    // a copy gets its mode and group, the folder those of data/.
    void copiesAreNoMoreReadableThanTheDatabase()
    {
        QFETCH(int, dataMode);
        QFETCH(int, databaseMode);
        QFETCH(bool, shared);
        QFETCH(bool, earlier);
        // -1 stands for no group to set. When sharing is asked for, a negative answer means there
        // is no second group, and the test is skipped.
        const long group = shared ? shareableGroup() : -1;
        if (shared && group < 0)
            QSKIP("the user has no group besides its own: the second user's run has one");
        TestFolder f(StockRows);
        QVERIFY(f.ok());
        const QString data = f.path() + "/data";
        QVERIFY(setModeAndGroup(data, dataMode, group));
        QVERIFY(setModeAndGroup(f.dbPath(), databaseMode, group));
        // A copy from an earlier day, open to all like its folder. The run below must narrow the
        // mode of both, not just that of the copy it makes itself.
        const QString before = Backup::folder() + "/shujuku-20261201.db";
        if (earlier) {
            QVERIFY(QDir().mkpath(Backup::folder()));
            QVERIFY(setModeAndGroup(Backup::folder(), 0777));
            QVERIFY(QFile::copy(f.dbPath(), before));
            QVERIFY(setModeAndGroup(before, 0644));
        }
        QVERIFY(Backup::runDaily(QDate(2026, 12, 22)));
        const QString copy = Backup::fileFor(QDate(2026, 12, 22));
        QCOMPARE(valueIn(copy, "select count(*) from all1").toInt(), 2);
        // Read back from the file instead of taken from databaseMode, so that the group is
        // compared along with the mode.
        const ModeAndGroup database = modeAndGroup(f.dbPath());
        QCOMPARE(modeAndGroup(copy), database);
        QCOMPARE(modeAndGroup(Backup::folder()), modeAndGroup(data));
        if (earlier)
            QCOMPARE(modeAndGroup(before), database);
        // and for real, as another account: the copy as readable as the database, no more
        QVERIFY(setModeAndGroup(f.path(), 0711));
        // The answer is optional: where no other account can be tried, the check is left out.
        // Otherwise reading needs the "others" read bit on the file and the "others" search bit on
        // data/: 0644 in 0755 gives true, 0600 in 0755 gives false.
        if (const auto canRead = anotherUserCanRead(copy)) {
            QCOMPARE(*canRead, (databaseMode & 04) && (dataMode & 01));
            QCOMPARE(*canRead, *anotherUserCanRead(f.dbPath()));
        }
        // and the next day's copy, in the folder as it now is
        QVERIFY(Backup::runDaily(QDate(2026, 12, 23)));
        QCOMPARE(modeAndGroup(Backup::fileFor(QDate(2026, 12, 23))), database);
    }

    void copiesMadeByHandStayAndTodaysIsKept()
    {
        TestFolder f(StockRows);
        QVERIFY(f.ok());
        QVERIFY(QDir().mkpath(Backup::folder()));
        QStringList byHand;
        // As many files as the program keeps of its own, with names that match "shujuku-*" but
        // carry no date. If rotation counted them, the dated copies would be pushed out.
        for (int i = 0; i < 14; ++i) {
            byHand << QStringLiteral("shujuku-acopy%1.db").arg(100 + i);
            QFile copy(Backup::folder() + "/" + byHand.last());
            QVERIFY(copy.open(QIODevice::WriteOnly));
            copy.write("a copy someone made");
        }
        const QDate first(2026, 12, 1);
        for (int d = 0; d < 20; ++d) {
            QVERIFY(Backup::runDaily(first.addDays(d)));
            // Checked on each day and not just at the end, since the copy made last must survive
            // its own rotation.
            QVERIFY2(QFile::exists(Backup::folder() + "/" + nameFor(first.addDays(d))), qPrintable(nameFor(first.addDays(d))));
        }
        QStringList expected = byHand;
        // Twenty days make twenty copies and the last fourteen stay: d = 6 to 19, which is 7 to 20
        // December.
        for (int d = 6; d < 20; ++d)
            expected << nameFor(first.addDays(d));
        expected.sort();
        QCOMPARE(copiesIn(Backup::folder()), expected);
    }

    // With the clock set back every new copy is kept, and the copies made last are kept,
    // whatever dates their names carry.
    void theClockSetBackKeepsTheCopiesMadeLast()
    {
        TestFolder f(StockRows);
        QVERIFY(f.ok());
        const QDate first(2026, 12, 1);
        QStringList made;
        for (int d = 0; d < 14; ++d) {
            QVERIFY(Backup::runDaily(first.addDays(d)));
            made << nameFor(first.addDays(d));
        }
        const QDate wrong(2025, 1, 1);  // a flat battery
        for (int d = 0; d < 10; ++d) {
            // Each day gets its own quantity, so the check below tells whether the file holds that
            // day's data and not an earlier state.
            QVERIFY(f.exec(QStringLiteral("update all1 set sl = %1 where xh = 'A'").arg(d)));
            QVERIFY(Backup::runDaily(wrong.addDays(d)));
            made << nameFor(wrong.addDays(d));
            QVERIFY(QFile::exists(Backup::folder() + "/" + made.last()));
            QCOMPARE(valueIn(Backup::folder() + "/" + made.last(), "select sl from all1 where xh = 'A'").toInt(), d);
        }
        // 14 + 10 = 24 copies were made and 14 are kept, so mid(10) leaves 11 to 14 December 2026
        // and the ten of January 2025. Going by the dates in the names would have thrown out the
        // new ones first.
        QStringList expected = made.mid(made.size() - Backup::Kept);
        expected.sort();
        QCOMPARE(copiesIn(Backup::folder()), expected);
    }

    // A clock that comes back to the same moment at each start (a flat battery): a copy at
    // each start, beside the one of that date, never over it.
    void aClockStuckOnOneDayStillMakesCopies()
    {
        TestFolder f(StockRows);
        QVERIFY(f.ok());
        const QDate stuck(2000, 1, 1);
        QVERIFY(Backup::runDaily(QDateTime(stuck, QTime(0, 5))));
        QVERIFY(f.exec("update all1 set sl = 7 where xh = 'A'"));
        // 00:03 lies before the 00:05 of the first copy, so this counts as another start and not
        // as the same day already done. The copy takes the suffix "-2" and the first file keeps
        // its 500.
        QVERIFY(Backup::runDaily(QDateTime(stuck, QTime(0, 3))));
        // "-2.db" comes first because "-" sorts before ".".
        QCOMPARE(copiesIn(Backup::folder()), QStringList({"shujuku-20000101-2.db", "shujuku-20000101.db"}));
        QCOMPARE(valueIn(Backup::folder() + "/shujuku-20000101.db", "select sl from all1 where xh = 'A'").toInt(), 500);
        QCOMPARE(valueIn(Backup::folder() + "/shujuku-20000101-2.db", "select sl from all1 where xh = 'A'").toInt(), 7);
        // the same start again: no copy
        QVERIFY(Backup::runDaily(QDateTime(stuck, QTime(0, 4))));
        QCOMPARE(copiesIn(Backup::folder()).size(), 2);
    }

    void leftoversOfACutOffCopyGoOnAnyLaterDay()
    {
        TestFolder f(StockRows);
        QVERIFY(f.ok());
        QVERIFY(QDir().mkpath(Backup::folder()));
        // Both the partial file and its journal carry 1 December, while the run is on the 5th: the
        // cleaning up must not look only for the names of its own day.
        for (const char *name : {"shujuku-20261201.db.part", "shujuku-20261201.db.part-journal"}) {
            QFile left(Backup::folder() + "/" + name);
            QVERIFY(left.open(QIODevice::WriteOnly));
            left.write(QByteArray(1 << 20, 'x'));
        }
        QVERIFY(Backup::runDaily(QDate(2026, 12, 5)));
        QCOMPARE(copiesIn(Backup::folder()), QStringList({"shujuku-20261205.db"}));
    }

    void aDamagedFileIsNamedAndRotatesNothingAway()
    {
        // 60 random bytes give 120 hex digits a row, and 2000 rows spread client over many pages,
        // so that a page in the middle can be damaged.
        TestFolder f("insert into client select hex(randomblob(60)),'','','','','' from "
                     "(with recursive n(i) as (select 1 union all select i+1 from n where i<2000) select i from n);");
        QVERIFY(f.ok());
        const QDate first(2026, 11, 1);
        for (int d = 0; d < 14; ++d)
            QVERIFY(Backup::runDaily(first.addDays(d)));
        const QStringList before = copiesIn(Backup::folder());
        // Closed before the file is changed and opened again afterwards, so that no page kept in
        // memory by the old connection hides the damage.
        Mod::closeDatabase();
        QVERIFY(damagePage(f.dbPath(), 21));  // a leaf page of client
        QVERIFY(Mod::OpenDatabase());
        const Outcome o = Backup::runDaily(first.addDays(14));
        QVERIFY(!o);
        QVERIFY2(o.message.startsWith(QStringLiteral("数据库文件已损坏：%1\n备份前的检查发现了错误（").arg(QDir::toNativeSeparators(f.dbPath()))),
                 qPrintable(o.message));
        // With fourteen copies present, a fifteenth would normally push out the oldest. After a
        // failed check the folder must stay exactly as it was.
        QCOMPARE(copiesIn(Backup::folder()), before);
        QVERIFY(o.message.endsWith(QStringLiteral("），旧的备份一份也没有删。\n"
                                                  "请关闭程序，用程序文件夹里的 restore-backup.sh 从最近一份完好的备份恢复。\n备份文件夹：%1")
                                       .arg(QDir::toNativeSeparators(Backup::folder()))));
        // and the next start is told, with what to do
        bool damage = false;
        // The last good copy is from 14 November 12:00, only 44 hours before this start, so it is
        // the recorded failure that speaks here and not the age of the copy.
        QCOMPARE(Backup::warning(QDateTime(first.addDays(15), QTime(8, 0)), &damage),
                 QStringLiteral("上一次备份没有做成（2026-11-15 12:00）：") + o.message);
        QVERIFY(damage);
    }

    // The limit is more than 48 hours: exactly two days stay quiet and 49 hours bring the message.
    // At -72 hours the copy lies in the future, which is no reason to warn.
    void theOperatorIsToldOfAnOldCopy_data()
    {
        QTest::addColumn<int>("hoursLater");
        QTest::addColumn<QString>("expected");  // %1: the folder
        QTest::newRow("a day") << 24 << QString();
        QTest::newRow("two days") << 48 << QString();
        QTest::newRow("two days and an hour")
            << 49 << QStringLiteral("最近一份完好的备份是 2026-12-20 12:00 做的，已经超过两天。\n备份文件夹：%1");
        QTest::newRow("clock set back") << -72 << QString();
    }
    void theOperatorIsToldOfAnOldCopy()
    {
        QFETCH(int, hoursLater);
        QFETCH(QString, expected);
        TestFolder f(StockRows);
        QVERIFY(f.ok());
        const QDateTime made(QDate(2026, 12, 20), QTime(12, 0));
        QVERIFY(Backup::runDaily(made));
        const QString folder = QDir::toNativeSeparators(Backup::folder());
        // The empty case goes round arg(), because Qt prints a warning when a string has no place
        // marker to fill.
        QCOMPARE(Backup::warning(made.addSecs(hoursLater * 3600)), expected.isEmpty() ? QString() : expected.arg(folder));
    }

    // Fourteen starts on one day, the clock a little earlier each time; the oldest copy
    // deleted by hand; the next start's copy stays, and record and folder agree.
    void theCopyJustMadeIsNeverRotatedAway()
    {
        TestFolder f(StockRows);
        QVERIFY(f.ok());
        const QDate day(2026, 1, 1);
        QStringList made;
        for (int k = 0; k < Backup::Kept; ++k) {
            // One minute earlier each round: 23:00, 22:59 and so on down to 22:47 for the
            // fourteenth, so the copy made last carries the earliest time.
            Backup::Daily daily(QDateTime(day, QTime(23, 0).addSecs(-60 * k)));
            const Backup::Result r = daily.runNow();
            QCOMPARE(int(r.kind), int(Backup::Kind::Copied));
            made << QFileInfo(r.file).fileName();
        }
        QCOMPARE(made.first(), QStringLiteral("shujuku-20260101.db"));
        QCOMPARE(made.last(), QStringLiteral("shujuku-20260101-14.db"));
        // takeFirst() removes the name from the expected list along with the file, leaving
        // thirteen in both.
        QVERIFY(QFile::remove(Backup::folder() + "/" + made.takeFirst()));
        for (int k = 0; k < 3; ++k) {
            QVERIFY(f.exec(QStringLiteral("update all1 set sl = %1 where xh = 'A'").arg(k)));
            Backup::Daily daily(QDateTime(day, QTime(20, 0).addSecs(-60 * k)));
            const Backup::Result r = daily.runNow();
            QCOMPARE(int(r.kind), int(Backup::Kind::Copied));
            QVERIFY2(QFile::exists(r.file), qPrintable(r.file));
            QCOMPARE(valueIn(r.file, "select sl from all1 where xh = 'A'").toInt(), k);
            made << QFileInfo(r.file).fileName();
            // The first round brings the list from 13 back to 14 and drops nothing; the second and
            // third each reach 15 and drop the oldest one made.
            made = made.mid(made.size() - Backup::Kept);
            QCOMPARE(copiesIn(Backup::folder()), sorted(made));
            // Here the order counts too: the record lists the copies as they were made, while the
            // folder can only be compared by name.
            QCOMPARE(recorded(), made);
        }
        // and the newest copy counts as new
        QCOMPARE(Backup::warning(QDateTime(day, QTime(23, 30))), QString());
    }

    // A record that cannot be written: no copy is left behind unrecorded, and the message
    // says that none was made. Once it can be written, copies go on.
    void aRecordThatCannotBeWrittenLeavesNoCopies()
    {
        TestFolder f(StockRows);
        QVERIFY(f.ok());
        // A folder standing where the record file belongs cannot be opened for writing, and this
        // holds whatever rights the account running the test has.
        QVERIFY(QDir().mkpath(Backup::recordPath()));
        const QString start = QStringLiteral("今天的备份没有做成：无法写入备份记录：%1（").arg(QDir::toNativeSeparators(Backup::recordPath()));
        const QString end = QStringLiteral("）\n备份文件夹：%1").arg(QDir::toNativeSeparators(Backup::folder()));
        for (int d = 0; d < 3; ++d) {
            const Outcome o = Backup::runDaily(QDate(2026, 12, 20 + d));
            QVERIFY(!o);
            QVERIFY2(o.message.startsWith(start) && o.message.endsWith(end), qPrintable(o.message));
            // Empty after every failed day, so the failures do not pile up copies that rotation
            // would know nothing about.
            QCOMPARE(copiesIn(Backup::folder()), QStringList());
        }
        QVERIFY(QDir(Backup::recordPath()).removeRecursively());
        QVERIFY(Backup::runDaily(QDate(2026, 12, 23)));
        QCOMPARE(copiesIn(Backup::folder()), QStringList({"shujuku-20261223.db"}));
        QCOMPARE(recorded(), QStringList({"shujuku-20261223.db"}));

        // the record made unwritable while a copy is under way: that copy goes again
        Backup::Daily daily(QDateTime(QDate(2026, 12, 24), QTime(9, 0)));
        QSignalSpy done(&daily, &Backup::Daily::finished);
        // start() returns while the copy is still under way, which leaves time to swap the record
        // for a folder before the copy is entered in it.
        daily.start();
        QVERIFY(daily.isRunning());
        QVERIFY(QFile::remove(Backup::recordPath()));
        QVERIFY(QDir().mkpath(Backup::recordPath()));
        QVERIFY(done.wait(10000));
        QCOMPARE(int(daily.result().kind), int(Backup::Kind::Failed));
        QVERIFY2(daily.result().message.startsWith(start)
                     && daily.result().message.endsWith(QStringLiteral("）。没有记录的备份以后无法轮换，刚做好的这一份已经删掉。\n备份文件夹：")
                                                        + QDir::toNativeSeparators(Backup::folder())),
                 qPrintable(daily.result().message));
        // The copy of the 24th is gone, with no partial file left, and the recorded one of the
        // 23rd is untouched.
        QCOMPARE(copiesIn(Backup::folder()), QStringList({"shujuku-20261223.db"}));
    }

    // A year back and put right: the copy made under the wrong clock is no old copy.
    void theClockPutRightAfterAYearBack()
    {
        TestFolder f(StockRows);
        QVERIFY(f.ok());
        for (int d = 20; d <= 24; ++d)
            QVERIFY(Backup::runDaily(QDateTime(QDate(2026, 12, d), QTime(12, 0))));
        QVERIFY(Backup::runDaily(QDateTime(QDate(2025, 12, 25), QTime(12, 0))));
        QVERIFY(QFile::exists(Backup::folder() + "/shujuku-20251225.db"));
        // The copy made last is dated 2025, but the newest time carried by any copy is 24 December
        // 2026 12:00, a day and ten seconds earlier, so there is no warning.
        QCOMPARE(Backup::warning(QDateTime(QDate(2026, 12, 25), QTime(12, 0, 10))), QString());
        // days later with no copy, the newest time a copy carries is named
        QCOMPARE(Backup::warning(QDateTime(QDate(2026, 12, 27), QTime(13, 0))),
                 QStringLiteral("最近一份完好的备份是 2026-12-24 12:00 做的，已经超过两天。\n备份文件夹：%1")
                     .arg(QDir::toNativeSeparators(Backup::folder())));
    }

    // Every copy deleted by hand: the warning says so, the next start makes one, and
    // nothing names a day without copies.
    void everyCopyDeletedByHand()
    {
        TestFolder f(StockRows);
        QVERIFY(f.ok());
        QVERIFY(Backup::runDaily(QDateTime(QDate(2026, 12, 22), QTime(9, 0))));
        QVERIFY(Backup::runDaily(QDateTime(QDate(2026, 12, 25), QTime(9, 0))));
        for (const QString &name : copiesIn(Backup::folder()))
            QVERIFY(QFile::remove(Backup::folder() + "/" + name));
        // An hour after a copy that was made the same day and has since been deleted. The next run
        // must therefore go by the files that exist and not by the record alone.
        const QDateTime now(QDate(2026, 12, 25), QTime(10, 0));
        QCOMPARE(Backup::warning(now),
                 QStringLiteral("备份文件夹里一份程序做的备份也没有了：做过的备份都已被删掉或移走。\n备份文件夹：%1")
                     .arg(QDir::toNativeSeparators(Backup::folder())));
        QVERIFY(Backup::runDaily(now));
        QCOMPARE(copiesIn(Backup::folder()), QStringList({"shujuku-20261225.db"}));
        // The entries of the deleted copies have left the record, and the new copy takes the plain
        // name of its day again, without a suffix.
        QCOMPARE(recorded(), QStringList({"shujuku-20261225.db"}));
        QCOMPARE(Backup::warning(now.addSecs(3600)), QString());
        QCOMPARE(Backup::warning(now.addDays(1)), QString());
    }

    void twoCountersOnOneFileMakeOneCopy()
    {
        TestFolder f(StockRows);
        QVERIFY(f.ok());
        QVERIFY(QDir().mkpath(Backup::folder()));
        {
            // The lock is held by this block and released at its end, so that the run after it can
            // make the copy. tryLock(0) does not wait.
            QLockFile other(Backup::folder() + "/.backup.lock");  // the other counter is at it
            QVERIFY(other.tryLock(0));
            Backup::Daily daily(QDateTime(QDate(2026, 12, 22), QTime(9, 0)));
            // Elsewhere is a result of its own and not a failure: another counter is making the
            // day's copy, and this one leaves the folder alone.
            QCOMPARE(int(daily.runNow().kind), int(Backup::Kind::Elsewhere));
            QCOMPARE(copiesIn(Backup::folder()), QStringList());
        }
        QVERIFY(Backup::runDaily(QDate(2026, 12, 22)));
        QCOMPARE(copiesIn(Backup::folder()), QStringList({"shujuku-20261222.db"}));
    }

    void closingMidCopyLeavesNothingBehind()
    {
        // 1000 random bytes become 2000 hex digits, so 20000 rows come to about 40 MB: enough for
        // the copy to be still running after the short wait below.
        TestFolder f(StockRows + QStringLiteral("insert into client select hex(randomblob(1000)),'','','','','' from "
                                                 "(with recursive n(i) as (select 1 union all select i+1 from n where i<20000) select i from n);"));
        QVERIFY(f.ok());
        {
            Backup::Daily daily(QDateTime(QDate(2026, 12, 22), QTime(9, 0)));
            daily.start();
            QTest::qWait(5);
            QVERIFY(daily.isRunning());
            // Until it is complete the copy bears the name ending in ".part", so an unfinished
            // file cannot be taken for a backup.
            QCOMPARE(copiesIn(Backup::folder()), QStringList({"shujuku-20261222.db.part"}));
        }
        // The block's end destroyed the running Daily, and that alone must remove the partial file
        // and release the lock. Otherwise the run below would find the folder taken.
        QCOMPARE(copiesIn(Backup::folder()), QStringList());
        QVERIFY(!QFile::exists(Backup::folder() + "/.backup.lock"));
        QVERIFY(Backup::runDaily(QDate(2026, 12, 22)));
        QCOMPARE(copiesIn(Backup::folder()), QStringList({"shujuku-20261222.db"}));
    }

    // SQLite's online backup starts over after each write through another connection.
    void finishesWhileAnotherCounterKeepsWriting()
    {
        TestFolder f(StockRows + QStringLiteral("insert into client select hex(randomblob(1000)),'','','','','' from "
                                                 "(with recursive n(i) as (select 1 union all select i+1 from n where i<20000) select i from n);"));
        QVERIFY(f.ok());
        OtherCounter other(f.dbPath(), 1);
        // Waits until the other thread has really committed some writes, so that the copy is under
        // competition from its start.
        QTRY_VERIFY(other.writes() > 5);
        const int before = other.writes();
        Backup::Daily daily(QDateTime(QDate(2026, 12, 22), QTime(9, 0)));
        QSignalSpy done(&daily, &Backup::Daily::finished);
        daily.start();
        QVERIFY(daily.isRunning());
        QVERIFY(done.wait(60000));
        const int during = other.writes() - before;
        other.stop();
        QCOMPARE(int(daily.result().kind), int(Backup::Kind::Copied));
        // Shows that the other counter went on writing during the copy and was not simply shut out
        // until the end.
        QVERIFY2(during > 10, qPrintable(QString::number(during)));
        QVERIFY(daily.restarts() > 0);  // it did start over, and still finished
        QCOMPARE(other.failures(), 0);
        const QString copy = Backup::folder() + "/shujuku-20261222.db";
        QCOMPARE(valueIn(copy, "pragma integrity_check").toString(), QStringLiteral("ok"));
        // A copy caught between the two updates of a transaction would add up to 999.
        QCOMPARE(valueIn(copy, "select sum(sl) from all1").toInt(), 1000);  // one committed state
        QCOMPARE(valueIn(copy, "select count(*) from client").toInt(), 20000);
    }

    // The copy holds the file a short while at a time: another counter's write waits no
    // longer than a step, however large the file.
    void anotherCounterNeverWaitsLongerThanAStep()
    {
        TestFolder f(StockRows + QStringLiteral("insert into client select hex(randomblob(1000)),'','','','','' from "
                                                 "(with recursive n(i) as (select 1 union all select i+1 from n where i<45000) select i from n);"));
        QVERIFY(f.ok());
        // Shortened to 50 ms, so that the bound checked at the end is well below what one
        // uninterrupted copy of about 90 MB might hold the file for.
        Backup::Daily::setLongestStep(50);
        OtherCounter other(f.dbPath(), 20);
        QTRY_VERIFY(other.writes() > 3);
        Backup::Daily daily(QDateTime(QDate(2026, 12, 22), QTime(9, 0)));
        QSignalSpy done(&daily, &Backup::Daily::finished);
        daily.start();
        // started over again and again, most times at the longest step
        QTRY_VERIFY_WITH_TIMEOUT(daily.restarts() >= 12 || done.count() > 0, 60000);
        // Read before the other counter is stopped, while the two were still competing.
        const qint64 longest = other.longestMs();
        other.stop();
        // The copy may already have finished, and then another wait would time out. If it has not,
        // it can now run to its end with no writes to start it over.
        QVERIFY(done.count() == 1 || done.wait(60000));
        QCOMPARE(int(daily.result().kind), int(Backup::Kind::Copied));
        QCOMPARE(other.failures(), 0);
        // A write may have to sit out one step of 50 ms; the rest up to 300 ms is room for its own
        // work and for a busy machine.
        QVERIFY2(longest < 300, qPrintable(QString::number(longest)));
    }
};

QTEST_GUILESS_MAIN(tst_backup)
#include "tst_backup.moc"
