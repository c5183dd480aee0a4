#include "assembly/CurrentPrinter.h"
#include "assembly/PrintService.h"
#include "assembly/frmdiy.h"
#include "assembly/frmprn.h"
#include "shell/MDIfrm.h"
#include "support/CupsServer.h"
#include "support/Drive.h"
#include "support/MessageBoxAnswerer.h"
#include "support/PrintDialogAnswerer.h"
#include "support/TestFolder.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

// The quotation printed from the real window through a print service of the test's own
// with PDF queues, as a shop prints: what came out, and what the operator reads when
// nothing could come out.
namespace {

const QString Stock = QStringLiteral(
    "insert into all1 values ('chip','雷霆 X9',850,999,10),('mainboard','B',1200.5,0,5);");

struct Shop {
    TestFolder f{Stock};
    MDIfrm main;
    frmprn *sheet = nullptr;
    Shop()
    {
        main.show();
        named<QAction>(&main, QStringLiteral("mnu_gn_diy"))->trigger();
        auto *w = main.openWindow<frmdiy>();
        pick(named<QComboBox>(w, "Combo", 0), 1);
        pick(named<QComboBox>(w, "Combo", 1), 1);
        QTest::mouseClick(named<QPushButton>(w, "DiyCommand", 0), Qt::LeftButton);
        sheet = main.openWindow<frmprn>();
    }
    bool sheetOpen() const { return main.openWindow<frmprn>() == sheet && sheet; }
    bool buttonsShown() const
    {
        return named<QPushButton>(sheet, "Cmdprn")->isVisible() && named<QPushButton>(sheet, "cmdprnset")->isVisible()
            && named<QPushButton>(sheet, "cmdexit")->isVisible();
    }
    void print() const { QTest::mouseClick(named<QPushButton>(sheet, "Cmdprn"), Qt::LeftButton); }
};

QString tool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The threads of this program that hand a sheet to the print service, by the name that
// QThread gives them. None left: whatever the program was to send has reached the service.
int printJobsUnderWay()
{
    int n = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "print job")
            ++n;
    }
    return n;
}

// The queue's next file, once the service has written it out whole.
QString waitForFile(const CupsServer &cups, const QString &queue, int already)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        const QStringList files = cups.outFiles(queue);
        if (files.size() > already && tool(QStringLiteral("pdfinfo"), {files.last()}).contains(QLatin1String("Pages:")))
            return files.last();
        QTest::qWait(100);
    }
    return QString();
}

// The bands of ink down the first page, top to bottom: one per row of text.
int inkRows(const QString &pdf)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("page"));
    tool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-gray"),
                                      QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                      QStringLiteral("1"), QStringLiteral("-singlefile"), pdf, base});
    const QImage page(base + QStringLiteral(".pgm"));
    if (page.isNull())
        return -1;
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < page.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < page.width() && !ink; ++x)
            ink = qGray(page.pixel(x, y)) < 128;
        bands += ink && !inBand;
        inBand = ink;
    }
    return bands;
}

const QString Queue = QStringLiteral("PDF");

} // namespace

class tst_print_service : public QObject
{
    Q_OBJECT

    CupsServer *cups = nullptr;

    // Starts a service with the PDF queue as its default; false when the test cannot go on.
    bool needServer()
    {
        delete cups;
        cups = new CupsServer;
        const QString why = cups->start();
        if (cups->cannotRunHere()) {
            QTest::qSkip(qPrintable(QStringLiteral("no print service of the test's own here: ") + why), __FILE__,
                         __LINE__);
            return false;
        }
        [&] {
            QVERIFY2(why.isEmpty(), qPrintable(why));
            const QString added = cups->addPdfQueue(Queue);
            QVERIFY2(added.isEmpty(), qPrintable(added));
            QVERIFY(cups->run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), Queue}));
        }();
        currentPrinter() = PrinterChoice();
        return !QTest::currentTestFailed();
    }

private slots:
    void cleanup()
    {
        delete cups;
        cups = nullptr;
    }

    void printsThroughTheQueue()
    {
        if (!needServer())
            return;
        Shop shop;
        MessageBoxAnswerer answers;
        currentPrinter().copies = 2;
        shop.print();
        QTRY_VERIFY(!shop.sheetOpen());
        QCOMPARE(answers.count(), 0);

        const QString pdf = waitForFile(*cups, Queue, 0);
        QVERIFY2(!pdf.isEmpty(), "no file came out of the queue");
        const QString info = tool(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts"))),
                 qPrintable(info));
        // the header and the 17 category rows, and nothing else: no buttons
        QCOMPARE(inkRows(pdf), frmprn::RowCount);

        // the job carries a name, and the queue's file is named after it
        const QList<CupsServer::Job> jobs = cups->jobs(Queue);
        QCOMPARE(jobs.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^Vandrel 报价单 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                     .match(jobs.first().title).hasMatch(),
                 qPrintable(QStringLiteral("[%1]").arg(jobs.first().title)));
        QCOMPARE(jobs.first().copies, 2);  // the PDF queue itself makes one file whatever the copies
        QVERIFY2(QFileInfo(pdf).fileName().startsWith(QLatin1String("Vandrel")), qPrintable(pdf));
    }

    // Each fault, the operator's words, the sheet after; then the test does what the words
    // say and the quotation comes out once, no more.
    void faultsAreToldAndTheSheetStays_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("sheetStays");
        const QString wait = QString::number(PrintSubmission::WaitSeconds);
        QTest::newRow("rejecting") << "rejecting"
            << QStringLiteral("打印没有完成：打印机“PDF”现在不接受打印作业，报价单还在这里。"
                              "请让打印机重新接受作业，或用“打印设置”选择另一台打印机。") << true;
        QTest::newRow("deleted") << "deleted"
            << QStringLiteral("打印没有完成：找不到打印机“PDF”（它可能已被删除），报价单还在这里。"
                              "请用“打印设置”选择一台打印机。") << true;
        QTest::newRow("service stopped") << "stopped"
            << QStringLiteral("打印没有完成：打印服务没有运行，报价单还在这里。请启动打印服务（CUPS）后再打印。") << true;
        QTest::newRow("service frozen") << "frozen"
            << QStringLiteral("打印没有完成：打印机在 %1 秒内没有回答，报价单没有送出，还在这里。"
                              "请检查打印服务（CUPS）后再打印。").arg(wait) << true;
        QTest::newRow("paused") << "paused"
            << QStringLiteral("报价单已经交给打印机“PDF”（作业 1），但这台打印机暂停了："
                              "作业在队列里等着，打印机恢复后才会打出来。") << false;
    }

    void faultsAreToldAndTheSheetStays()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(bool, sheetStays);
        if (!needServer())
            return;
        currentPrinter().queue = Queue;  // chosen in the dialog earlier
        Shop shop;

        if (fault == QLatin1String("rejecting"))
            QVERIFY(cups->run(QStringLiteral("cupsreject"), {Queue}));
        else if (fault == QLatin1String("deleted"))
            QVERIFY(cups->run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), Queue}));
        else if (fault == QLatin1String("stopped"))
            cups->halt();
        else if (fault == QLatin1String("frozen"))
            cups->freeze();
        else if (fault == QLatin1String("paused"))
            QVERIFY(cups->run(QStringLiteral("cupsdisable"), {Queue}));

        // the interface keeps answering while the service is asked
        QElapsedTimer clock;
        qint64 last = 0, longestGap = 0;
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, this, [&] {
            longestGap = qMax(longestGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        MessageBoxAnswerer answers;
        clock.start();
        ticks.start(20);
        shop.print();
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 15000);
        const qint64 told = clock.elapsed();
        ticks.stop();
        QCOMPARE(answers.last().text, message);
        QCOMPARE(answers.last().title, QStringLiteral("Vandrel"));
        QCOMPARE(answers.last().icon, sheetStays ? QMessageBox::Warning : QMessageBox::NoIcon);
        QVERIFY2(told <= (PrintSubmission::AnswerSeconds + 1) * 1000, qPrintable(QString::number(told)));
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
        if (sheetStays) {
            QVERIFY(shop.sheetOpen());
            QVERIFY(shop.buttonsShown());
        } else {
            QTRY_VERIFY(!shop.sheetOpen());
        }

        // what the words say
        if (fault == QLatin1String("rejecting"))
            QVERIFY(cups->run(QStringLiteral("cupsaccept"), {Queue}));
        else if (fault == QLatin1String("deleted"))
            QCOMPARE(cups->addPdfQueue(Queue), QString());
        else if (fault == QLatin1String("stopped"))
            QVERIFY(cups->start().isEmpty());
        else if (fault == QLatin1String("frozen"))
            cups->thaw();
        else if (fault == QLatin1String("paused"))
            QVERIFY(cups->run(QStringLiteral("cupsenable"), {Queue}));
        if (sheetStays) {
            shop.print();
            QTRY_VERIFY_WITH_TIMEOUT(!shop.sheetOpen(), 10000);
            QCOMPARE(answers.count(), 1);
        }
        const QString pdf = waitForFile(*cups, Queue, 0);
        QVERIFY2(!pdf.isEmpty(), "no file came out of the queue");
        QCOMPARE(inkRows(pdf), frmprn::RowCount);
        // a late copy of the refused print would be with the service once its thread is gone
        QTRY_VERIFY_WITH_TIMEOUT(printJobsUnderWay() == 0, 30000);
        QCOMPARE(cups->outFiles(Queue).size(), 1);
        QCOMPARE(cups->jobs(Queue).size(), 1);
    }

    // Only the dialog's accept button changes the printer; cancel leaves it, also after the
    // chosen queue has gone.
    void printerDialogChangesThePrinterOnlyWhenAccepted()
    {
        if (!needServer())
            return;
        const QString second = QStringLiteral("Second");
        QCOMPARE(cups->addPdfQueue(second), QString());
        Shop shop;
        auto choose = [&](const QString &queue, bool accept) {
            PrintDialogAnswerer answer([&](QPrintDialog *d) {
                auto *printers = d->findChild<QComboBox *>(QStringLiteral("printers"));
                QVERIFY(printers);
                const int at = printers->findText(queue);
                QVERIFY2(at >= 0 || queue.isEmpty(), qPrintable(queue));
                if (at >= 0) {
                    printers->setCurrentIndex(at);
                    emit printers->activated(at);
                }
                auto *buttons = d->findChild<QDialogButtonBox *>();
                QVERIFY(buttons);
                buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
            });
            QTest::mouseClick(named<QPushButton>(shop.sheet, "cmdprnset"), Qt::LeftButton);
            QTRY_COMPARE(answer.seen(), 1);
            QTRY_VERIFY(!QApplication::activeModalWidget());
        };
        auto printedOn = [&](const QString &queue) {
            const int before = int(cups->outFiles(queue).size());
            shop.print();
            QTRY_VERIFY_WITH_TIMEOUT(!shop.sheetOpen(), 10000);
            QVERIFY2(!waitForFile(*cups, queue, before).isEmpty(), qPrintable(queue));
            QTest::mouseClick(named<QPushButton>(shop.main.openWindow<frmdiy>(), "DiyCommand", 0), Qt::LeftButton);
            shop.sheet = shop.main.openWindow<frmprn>();
        };

        choose(second, false);
        QCOMPARE(currentPrinter().queue, QString());
        printedOn(Queue);
        QCOMPARE(cups->outFiles(second).size(), 0);

        choose(second, true);
        QCOMPARE(currentPrinter().queue, second);
        printedOn(second);

        // the chosen queue goes; the dialog, cancelled, leaves the choice as it was
        QVERIFY(cups->run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), second}));
        choose(QString(), false);
        QCOMPARE(currentPrinter().queue, second);
        MessageBoxAnswerer answers;
        shop.print();
        QTRY_COMPARE(answers.count(), 1);
        QCOMPARE(answers.last().text, QStringLiteral("打印没有完成：找不到打印机“Second”（它可能已被删除），"
                                                     "报价单还在这里。请用“打印设置”选择一台打印机。"));
        QVERIFY(shop.sheetOpen());
    }

    // Without a chosen printer the print goes where the service's own commands send it: the
    // user's default of lpoptions -d before the service's.
    void printsToTheUsersDefault()
    {
        if (!needServer())
            return;
        const QString second = QStringLiteral("Second");
        QCOMPARE(cups->addPdfQueue(second), QString());
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        // as lpoptions -d writes it (as root that command writes the system's file instead)
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".cups")));
        QFile lpoptions(home.filePath(QStringLiteral(".cups/lpoptions")));
        QVERIFY(lpoptions.open(QIODevice::WriteOnly));
        lpoptions.write("Default Second\n");
        lpoptions.close();
        Shop shop;
        shop.print();
        QTRY_VERIFY_WITH_TIMEOUT(!shop.sheetOpen(), 10000);
        qputenv("HOME", oldHome);
        QVERIFY(!waitForFile(*cups, second, 0).isEmpty());
        QCOMPARE(cups->outFiles(Queue).size(), 0);
    }

    // The dialog asks the service on the interface's thread: a hung service is told, not waited for.
    void printerDialogWhenTheServiceHangs()
    {
        if (!needServer())
            return;
        Shop shop;
        cups->freeze();
        MessageBoxAnswerer answers;
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(named<QPushButton>(shop.sheet, "cmdprnset"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 15000);
        QVERIFY2(clock.elapsed() <= (PrintSubmission::AnswerSeconds + 1) * 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(answers.last().text, QStringLiteral("打印机在 %1 秒内没有回答，现在不能选择打印机。请检查打印服务（CUPS）后再试。")
                                          .arg(PrintSubmission::WaitSeconds));
        QVERIFY(shop.sheetOpen());
        QVERIFY(named<QPushButton>(shop.sheet, "cmdprnset")->isEnabled());
        cups->thaw();
    }
};

QTEST_MAIN(tst_print_service)
#include "tst_print_service.moc"
