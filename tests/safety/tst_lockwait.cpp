// Another program holds the database file's write lock: readers go on, and one action
// of the operator that writes waits about five seconds in all, then says so.
#include "assembly/frmdiy.h"
#include "store/Mod.h"
#include "store/Engine.h"
#include "support/MessageBoxAnswerer.h"
#include "support/Drive.h"
#include "support/Named.h"
#include "support/TestFolder.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

namespace {

const char *const Stock = "insert into all1 values ('chip','A',100,120,5),('mem','B',30,40,5),('box','C',10,20,5);";
// what the cases wait for a lock, but the one that waits the real five seconds
constexpr int ShortWaitMs = 1000;

// Holds an exclusive lock on the file from a connection of its own, in a thread of
// its own, for `holdMs` (or until release()), as another program would.
class LockHolder
{
public:
    LockHolder(const QString &file, int holdMs)
    {
        m_thread.reset(QThread::create([this, file, holdMs] {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
                db.setDatabaseName(file);
                QSqlQuery q(db);
                if (db.open() && q.exec(QStringLiteral("begin exclusive")))
                    m_locked.release();
                else
                    qWarning() << "cannot lock:" << q.lastError().text();
                QElapsedTimer held;
                held.start();
                while (held.elapsed() < holdMs && !m_release.tryAcquire(1, 10)) {
                }
                q.exec(QStringLiteral("rollback"));
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        }));
        m_thread->start();
    }
    ~LockHolder()
    {
        release();
        m_thread->wait();
    }
    bool locked() { return m_locked.tryAcquire(1, 10000); }
    void release() { m_release.release(); }

private:
    std::unique_ptr<QThread> m_thread;
    QSemaphore m_locked, m_release;
};

} // namespace

class tst_lockwait : public QObject
{
    Q_OBJECT
private slots:
    void init() { Engine::setLockWaitMs(ShortWaitMs); }
    void cleanup() { Engine::setLockWaitMs(ShortWaitMs); }

    // The file runs with a write-ahead log: a program that holds the write lock holds up
    // no reader. The assembly form fills at once.
    void readsGoOnWhileAnotherProgramWrites()
    {
        if (TestFolder::onServer())
            QSKIP("a file of the SQLite engine");
        TestFolder t(QString::fromUtf8(Stock));
        QVERIFY2(t.ok(), qPrintable(t.error()));
        LockHolder holder(t.dbPath(), 60000);
        QVERIFY(holder.locked());
        QCoreApplication::processEvents();
        frmdiy diy;
        MessageBoxAnswerer a;
        QElapsedTimer clock;
        clock.start();
        diy.Load();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        QCOMPARE(a.count(), 0);
        QCOMPARE(named<QComboBox>(&diy, "Combo", 0)->count(), 2);
        holder.release();
    }

    void aSaleWaitsFiveSecondsInAll_data()
    {
        QTest::addColumn<int>("setMs");   // 0: the program's own wait
        QTest::addColumn<int>("waitMs");
        QTest::newRow("the real five seconds") << 0 << 5000;
        QTest::newRow("a wait set shorter") << ShortWaitMs << ShortWaitMs;
    }
    // A sale while another program holds the write lock waits about five seconds in all,
    // then says so, and sells nothing.
    void aSaleWaitsFiveSecondsInAll()
    {
        QFETCH(int, setMs);
        QFETCH(int, waitMs);
        if (TestFolder::onServer())
            QSKIP("the server's own lock waits are bounded by the server's settings");
        Engine::setLockWaitMs(setMs);
        QCOMPARE(Engine::lockWaitMs(), waitMs);
        TestFolder t(QString::fromUtf8(Stock));
        QVERIFY2(t.ok(), qPrintable(t.error()));
        frmdiy diy;
        diy.Load();
        pick(named<QComboBox>(&diy, "Combo", 0), 1);
        pick(named<QComboBox>(&diy, "Combo", 3), 1);
        LockHolder holder(t.dbPath(), 60000);
        QVERIFY(holder.locked());
        QCoreApplication::processEvents();  // whatever ran before is over
        MessageBoxAnswerer a;
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(named<QPushButton>(&diy, "DiyCommand", 1), Qt::LeftButton);
        const qint64 took = clock.elapsed();
        QVERIFY2(took < waitMs + 1500, qPrintable(QStringLiteral("%1 ms").arg(took)));
        QVERIFY2(took > waitMs * 4 / 5, qPrintable(QStringLiteral("%1 ms: it did not wait for the lock").arg(took)));
        QCOMPARE(a.count(), 1);
        QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
        QVERIFY2(a.lastText().contains(QStringLiteral("数据库正被另一个程序使用，请稍后再试：%1")
                                           .arg(QDir::toNativeSeparators(t.dbPath()))),
                 qPrintable(a.lastText()));
        holder.release();
        QCOMPARE(t.value(QStringLiteral("select group_concat(sl) from all1")).toString(), QStringLiteral("5,5,5"));
    }

    // Every action has its own wait: after one that ran out, the next still waits for a
    // lock that is let go within it.
    void theNextActionWaitsAgain()
    {
        if (TestFolder::onServer())
            QSKIP("the server's own lock waits are bounded by the server's settings");
        TestFolder t(QString::fromUtf8(Stock));
        QVERIFY2(t.ok(), qPrintable(t.error()));
        frmdiy diy;
        diy.Load();
        pick(named<QComboBox>(&diy, "Combo", 0), 1);
        QPushButton *sell = named<QPushButton>(&diy, "DiyCommand", 1);
        {
            LockHolder holder(t.dbPath(), 60000);
            QVERIFY(holder.locked());
            QCoreApplication::processEvents();
            MessageBoxAnswerer a;
            QTest::mouseClick(sell, Qt::LeftButton);
            QCOMPARE(a.count(), 1);
        }
        QCoreApplication::processEvents();  // the operator's next action
        LockHolder holder(t.dbPath(), ShortWaitMs * 6 / 10);
        QVERIFY(holder.locked());
        MessageBoxAnswerer a;
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(sell, Qt::LeftButton);
        QVERIFY2(clock.elapsed() > ShortWaitMs * 4 / 10, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        QCOMPARE(a.count(), 0);
        QCOMPARE(t.value(QStringLiteral("select sl from all1 where xh = 'A'")).toInt(), 4);
    }
};

QTEST_MAIN(tst_lockwait)
#include "tst_lockwait.moc"
