// Two counters on one database: two processes, each with its own connection and the
// real windows, sell PCs and software and book stock-in of the same models at the
// same time. Every action that the windows took must be in the stock, exactly.
#include "assembly/frmdiy.h"
#include "hardware_stock/frmjh.h"
#include "software_stock/frmjhrj.h"
#include "software_stock/frmscrj.h"
#include "store/Mod.h"
#include "support/CounterProcess.h"
#include "support/Drive.h"
#include "support/MessageBoxAnswerer.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <cstdio>

namespace {

const int Rounds = 25;
const qint64 Start = 100000;

// The first row of each list is the one that changes: on a server it moves behind
// the others on every change, so a pick by position shows whether the order holds.
const char *const Stock =
    "insert into all1 values ('chip','A',100,120,100000),('chip','A2',50,60,0),"
    "('mem','B',30,40,100000),('mem','B2',20,25,0);"
    "insert into software values ('甲',1,10,100000),('乙',1,20,100000),('丙',1,30,0);";

// What one counter did: the actions that went through without any message.
struct Done {
    int pcs = 0;        // PCs of A and B sold, 2 each time
    int hardwareIn = 0; // 5 of A booked in
    int softOut = 0;    // 1 of 甲 sold
    int softIn = 0;     // 3 of 乙 booked in
    QStringList problems;
};

void click(QPushButton *b)
{
    QTest::mouseClick(b, Qt::LeftButton);
}

// One action through a window: true when no message box came up and the window
// showed the row that its list promised.
template <class F> bool act(Done &d, const char *what, F &&body)
{
    MessageBoxAnswerer a(QMessageBox::Ok);
    const QString wrong = body();
    QCoreApplication::processEvents();
    if (a.count() > 0)
        d.problems << QStringLiteral("%1: %2").arg(QLatin1String(what), a.lastText());
    else if (!wrong.isEmpty())
        d.problems << QStringLiteral("%1: %2").arg(QLatin1String(what), wrong);
    return a.count() == 0 && wrong.isEmpty();
}

int runCounter(const QString &folder, const QString &go)
{
    Mod::setProgramFolder(folder);
    const Outcome opened = Mod::OpenDatabase();
    if (!opened) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(opened.message));
        return 1;
    }
    frmdiy diy;
    diy.Load();
    diy.enterSaleMode();
    diy.show();
    frmjh in;
    in.Load();
    in.show();
    frmscrj sale;
    sale.Load();
    sale.show();
    frmjhrj softIn;
    softIn.Load();
    softIn.show();
    std::printf("ready\n");
    std::fflush(stdout);
    QElapsedTimer wait;
    wait.start();
    while (!QFile::exists(go) && wait.elapsed() < 60000)
        QTest::qWait(2);

    Done d;
    for (int r = 0; r < Rounds; ++r) {
        // a PC of A and B: the lists were filled once, before the other counter's changes
        d.pcs += act(d, "sale", [&] {
            pick(named<QComboBox>(&diy, "Combo", 0), 1);
            pick(named<QComboBox>(&diy, "Combo", 3), 1);
            named<QLineEdit>(&diy, "txtsl")->setText(QStringLiteral("2"));
            const QString a = named<QLineEdit>(&diy, "DiyText", 0)->text();
            const QString b = named<QLineEdit>(&diy, "DiyText", 3)->text();
            if (a != QLatin1String("100") || b != QLatin1String("30"))
                return QStringLiteral("shown prices %1, %2").arg(a, b);
            click(named<QPushButton>(&diy, "DiyCommand", 1));
            return QString();
        });
        d.hardwareIn += act(d, "stock-in", [&] {
            pick(named<QComboBox>(&in, "Combo", 0), 1);
            if (named<QComboBox>(&in, "Combo", 0)->currentText() != QLatin1String("A"))
                return QStringLiteral("picked %1").arg(named<QComboBox>(&in, "Combo", 0)->currentText());
            named<QLineEdit>(&in, "txtsl")->setText(QStringLiteral("5"));
            click(named<QPushButton>(&in, "cmdok"));
            return QString();
        });
        d.softOut += act(d, "software sale", [&] {
            pick(named<QComboBox>(&sale, "cbomc"), 1);
            named<QLineEdit>(&sale, "txtsl")->setText(QStringLiteral("1"));
            if (named<QLabel>(&sale, "lbljg")->text() != QLatin1String("10"))
                return QStringLiteral("price %1").arg(named<QLabel>(&sale, "lbljg")->text());
            click(named<QPushButton>(&sale, "cmdok"));
            return QString();
        });
        d.softIn += act(d, "software stock-in", [&] {
            pick(named<QComboBox>(&softIn, "cbomc"), 2);
            named<QLineEdit>(&softIn, "txtsl")->setText(QStringLiteral("3"));
            if (named<QLabel>(&softIn, "lbljg")->text() != QLatin1String("60"))
                return QStringLiteral("price %1").arg(named<QLabel>(&softIn, "lbljg")->text());
            click(named<QPushButton>(&softIn, "cmdok"));
            return QString();
        });
    }
    for (const QString &p : d.problems)
        std::fprintf(stderr, "%s\n", qPrintable(p));
    std::printf("done %d %d %d %d\n", d.pcs, d.hardwareIn, d.softOut, d.softIn);
    std::fflush(stdout);
    return 0;
}

} // namespace

class tst_server_counters : public QObject
{
    Q_OBJECT
private slots:
    void twoCountersAddUp()
    {
        TestFolder f(QString::fromUtf8(Stock));
        QVERIFY2(f.ok(), qPrintable(f.error()));
        Mod::closeDatabase();  // this process only looks at the result
        const QString go = QDir(f.path()).filePath(QStringLiteral("go"));

        QProcess counters[2];
        for (QProcess &p : counters) {
            p.setProcessChannelMode(QProcess::SeparateChannels);
            p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--counter"), f.path(), go});
        }
        for (QProcess &p : counters) {
            QVERIFY(p.waitForStarted(10000));
            while (!p.canReadLine())
                QVERIFY2(p.waitForReadyRead(30000), p.readAllStandardError().constData());
            QCOMPARE(p.readLine().trimmed(), QByteArray("ready"));
        }
        {
            QFile start(go);
            QVERIFY(start.open(QIODevice::WriteOnly));
        }
        Done total;
        for (QProcess &p : counters) {
            QVERIFY(p.waitForFinished(120000));
            const QByteArray err = p.readAllStandardError();
            QCOMPARE(p.exitCode(), 0);
            const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split('\n');
            const QList<QByteArray> n = out.last().split(' ');
            QCOMPARE(n.value(0), QByteArray("done"));
            total.pcs += n.value(1).toInt();
            total.hardwareIn += n.value(2).toInt();
            total.softOut += n.value(3).toInt();
            total.softIn += n.value(4).toInt();
            // every action went through: each counter waited for the other, none was refused
            QVERIFY2(err.trimmed().isEmpty(), err.constData());
        }
        QCOMPARE(total.pcs, 2 * Rounds);
        QCOMPARE(total.hardwareIn, 2 * Rounds);
        QCOMPARE(total.softOut, 2 * Rounds);
        QCOMPARE(total.softIn, 2 * Rounds);

        QVERIFY(Mod::OpenDatabase());
        QCOMPARE(f.rows("select xh, sl from all1"),
                 (QList<QVariantList>{{"A", Start - 2 * total.pcs + 5 * total.hardwareIn},
                                      {"A2", 0},
                                      {"B", Start - 2 * total.pcs},
                                      {"B2", 0}}));
        QCOMPARE(f.rows("select mc, sl from software"),
                 (QList<QVariantList>{{"甲", Start - total.softOut}, {"乙", Start + 3 * total.softIn}, {"丙", 0}}));
    }
};

int main(int argc, char *argv[])
{
    return counterTestMain<tst_server_counters>(argc, argv, runCounter);
}

#include "tst_server_counters.moc"
