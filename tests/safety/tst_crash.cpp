#include "safety/StressFixture.h"
#include "support/TestFolder.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

// The database survives the program being killed at any moment: after every
// kill it passes the integrity check, every sell is whole or absent, and every
// sell the counter reported done is there.
class tst_crash : public QObject
{
    Q_OBJECT
private slots:
    void killedAtRandomMoments()
    {
        TestFolder f(stressRows());
        QVERIFY(f.ok());
        const QString folder = f.path();
        const int kills = qEnvironmentVariableIntValue("VANDREL_KILLS") > 0
            ? qEnvironmentVariableIntValue("VANDREL_KILLS") : 100;
        QRandomGenerator rng(20261222);
        qint64 soldSeen = 0;
        qint64 last = 1000000;
        for (int k = 0; k < kills; ++k) {
            QProcess driver;
            driver.setProcessChannelMode(QProcess::SeparateChannels);
            driver.start(QStringLiteral(VANDREL_STRESS), {folder, QStringLiteral("mixed"), QString::number(k + 1)});
            QVERIFY(driver.waitForStarted());
            // kill it once it is selling, at a random moment after that
            QByteArray out;
            QElapsedTimer t;
            t.start();
            while (!out.contains("sold") && t.elapsed() < 30000) {
                driver.waitForReadyRead(100);
                out += driver.readAllStandardOutput();
            }
            QVERIFY2(out.contains("sold"), driver.readAllStandardError().constData());
            QTest::qSleep(int(rng.bounded(0, 120)));
            driver.kill();
            QVERIFY(driver.waitForFinished(10000));
            out += driver.readAllStandardOutput();
            const qint64 sold = out.count("sold");
            soldSeen += sold;
            const QByteArray errors = driver.readAllStandardError();
            QVERIFY2(!errors.contains("message:"), errors.constData());

            {
                // on a server the killed counter's open transaction is the server's to roll back
                QVERIFY(f.openAnother(QStringLiteral("check")));
                QSqlQuery q(QSqlDatabase::database(QStringLiteral("check"), false));
                if (!TestFolder::onServer()) {
                    QVERIFY(q.exec(QStringLiteral("pragma integrity_check")) && q.next());
                    QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
                }
                QVERIFY(q.exec(QStringLiteral("select min(sl), max(sl) from all1 where xh like 'Q-%'")) && q.next());
                const qint64 lo = q.value(0).toLongLong(), hi = q.value(1).toLongLong();
                QVERIFY2(lo == hi, qPrintable(QStringLiteral("half a sell after kill %1: %2 .. %3").arg(k).arg(lo).arg(hi)));
                // one sale more than reported: cut off between its commit and its report
                const qint64 lowered = last - lo;
                QVERIFY2(lowered == sold || lowered == sold + 1,
                         qPrintable(QStringLiteral("kill %1: %2 sells reported, stock lowered by %3").arg(k).arg(sold).arg(lowered)));
                last = lo;
                QVERIFY(q.exec(QStringLiteral("select count(*) from client where xm is null or xm = ''")) && q.next());
                QCOMPARE(q.value(0).toInt(), 0);
            }
            QSqlDatabase::removeDatabase(QStringLiteral("check"));
        }
        qInfo("%d kills survived; %lld sells seen, stock of the quoted models %lld", kills, soldSeen, last);
        QVERIFY(last < 1000000);
    }
};

QTEST_GUILESS_MAIN(tst_crash)
#include "tst_crash.moc"
