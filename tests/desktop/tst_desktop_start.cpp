#include "XInput.h"
#include "shell/MDIfrm.h"
#include "shell/Startup.h"
#include "shell/frmSplash.h"
#include "store/Mod.h"
#include "support/Named.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QtTest>

// What the operator sees of the day's copy on a real desktop: the notice comes once the
// main window is up, in front of it, and Enter closes it.
class tst_desktop_start : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { MDIfrm::setProgramEnder([] {}); }

    void aFailedCopyIsANoticeOverTheMainWindow()
    {
        if (TestFolder::onServer())
            QSKIP("a server's database is backed up with pg_dump");
        TestFolder f;
        QVERIFY(f.ok());
        Mod::closeDatabase();
        QFile blocker(f.path() + "/data/backup");  // a file where the backup folder belongs
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        RealKeyAnswerer answers({QStringLiteral("Return")});
        QPointer<frmSplash> s = Startup::begin();
        QVERIFY(s);
        named<QTimer>(s, "Timer1")->stop();
        s->load1();
        QPointer<MDIfrm> main = MDIfrm::instance();
        QVERIFY(main);
        QVERIFY(XInput::waitUntil([&] { return answers.count() == 1 && !QApplication::activeModalWidget(); }, 10000));
        QCOMPARE(answers.seen().first().title, QStringLiteral("Vandrel"));
        QCOMPARE(answers.seen().first().text, QStringLiteral("今天的备份没有做成：无法建立备份文件夹\n备份文件夹：%1")
                                                  .arg(QDir::toNativeSeparators(f.path() + "/data/backup")));
        QVERIFY(XInput::waitUntil([&] { return QApplication::activeWindow() == main; }));
        QTest::qWait(300);
        QCOMPARE(answers.count(), 1);  // once
        delete main;
    }
};

QTEST_MAIN(tst_desktop_start)
#include "tst_desktop_start.moc"
