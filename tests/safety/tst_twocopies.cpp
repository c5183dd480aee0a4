#include "safety/StressFixture.h"
#include "support/TestFolder.h"

#include <QProcess>
#include <QtTest>

// Two copies of the program on one database file: both book their stock-ins,
// neither is told the database is locked, and every unit counts.
class tst_twocopies : public QObject
{
    Q_OBJECT
private slots:
    void concurrentStockInsAddUp()
    {
        TestFolder f(stressRows());
        QVERIFY(f.ok());
        const int each = 400;
        QProcess a, b;
        for (QProcess *p : {&a, &b})
            p->start(QStringLiteral(VANDREL_STRESS), {f.path(), QStringLiteral("stockin"), QString::number(each)});
        for (QProcess *p : {&a, &b}) {
            QVERIFY(p->waitForFinished(180000));
            const QByteArray err = p->readAllStandardError();
            QVERIFY2(!err.contains("locked"), err.constData());
            QVERIFY2(p->exitCode() == 0, err.constData());
        }
        QCOMPARE(f.value("select sl from all1 where xh='并发型号'").toInt(), 2 * each);
    }
};

QTEST_GUILESS_MAIN(tst_twocopies)
#include "tst_twocopies.moc"
