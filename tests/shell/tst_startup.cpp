/*
 * Follows a start from Startup::begin() to the word about the day's backup. begin() either gives
 * the splash, or tells the problem in one critical box and gives null; load1() then takes the
 * splash on to the main window, and the backup runs after that. The cases share the program folder
 * and connection in Mod, the time in Clock and MDIfrm::instance(), so they close the database
 * before they touch its file and clear away the main window and the clock afterwards. Cases about
 * the SQLite file itself are skipped when the tests run on a server.
 */
#include "shell/MDIfrm.h"
#include "shell/Startup.h"
#include "shell/frmSplash.h"
#include "store/Connection.h"
#include "store/Backup.h"
#include "store/Clock.h"
#include "store/DatabaseFile.h"
#include "store/Mod.h"
#include "support/CutOff.h"
#include "support/MessageBoxAnswerer.h"
#include "support/Named.h"
#include "support/ShopUser.h"
#include "support/SmallDisk.h"
#include "support/TestFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

static QByteArray digest(const QString &path)
{
    // A path that cannot be opened for reading, such as a missing file or a folder, gives an empty
    // result. Comparing two of those says nothing about content, so listing() is compared beside
    // it.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

static QStringList listing(const QString &dir)
{
    QStringList out;
    // Hidden entries and subfolders are included, so a stray journal, a partial copy or a new
    // backup folder shows up.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    // The iterator promises no order, and two lists are compared entry by entry.
    out.sort();
    return out;
}

// Starts the program on the program folder as it stands, up to the main window.
static void startOnce()
{
    // The test folder may have left the database open; the start has to open it itself.
    Mod::closeDatabase();
    QPointer<frmSplash> s = Startup::begin();
    QVERIFY(s);
    // The count is not waited for: the timer is stopped and load1() called directly.
    named<QTimer>(s, "Timer1")->stop();
    s->load1();
}

class tst_startup : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        Clock::set({});  // a failed case must not leave its clock to the next
        // Runs after failed cases as well, which leave before their own delete. Without a main
        // window this deletes a null pointer, which does nothing.
        delete MDIfrm::instance();
    }

    void faultsEndBeforeAnythingShows_data()
    {
        QTest::addColumn<QByteArray>("content");  // empty: no file at all
        QTest::addColumn<bool>("directory");
        QTest::addColumn<bool>("unreadable");  // a good database that its user may not read
        QTest::addColumn<QString>("problem");
        // Three of the four rows have empty content, so the two flags and not the content tell
        // them apart: with neither flag set there is no file.
        QTest::newRow("missing") << QByteArray() << false << false << QStringLiteral("找不到数据库文件");
        QTest::newRow("random bytes") << QByteArray(8192, '\x7f') << false << false << QStringLiteral("不是数据库");
        QTest::newRow("a folder") << QByteArray() << true << false << QStringLiteral("不是一个文件");
        QTest::newRow("unreadable") << QByteArray() << false << true << QStringLiteral("无法打开数据库文件");
    }
    void faultsEndBeforeAnythingShows()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, directory);
        QFETCH(bool, unreadable);
        QFETCH(QString, problem);
        // On Unix file permissions do not hold back root, so this case makes sense only where they
        // count.
        if (unreadable)
            REQUIRE_FILE_MODES();
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("data");
        const QString db = dir.path() + "/data/shujuku.db";
        if (directory)
            QDir().mkpath(db);
        if (unreadable) {
            // The file is a good database until its permissions are taken away, so being
            // unreadable is its one problem.
            QVERIFY(DatabaseFile::create(db, {TestFolder::schemaSql()}));
            QVERIFY(QFile::setPermissions(db, {}));
        }
        if (!content.isEmpty()) {
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // Both are taken after the set-up and before the start, so that any difference is the
        // start's doing.
        const QStringList before = listing(dir.path());
        const QByteArray hash = digest(db);
        Mod::setProgramFolder(dir.path());
        // Has to be ready before begin(): the box is modal, and the call would not return until
        // somebody answered it.
        MessageBoxAnswerer a(QMessageBox::Ok);
        QVERIFY(!Startup::begin());
        QCOMPARE(a.count(), 1);
        QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
        QCOMPARE(a.last().icon, QMessageBox::Critical);
        QVERIFY2(a.lastText().contains(problem), qPrintable(a.lastText()));
        // The full path is in the message, in the system's own notation, so the operator can find
        // the file.
        QVERIFY(a.lastText().contains(QDir::toNativeSeparators(db)));
        QVERIFY(!MDIfrm::instance());
        QVERIFY(QApplication::topLevelWidgets().isEmpty() || !QApplication::activeWindow());
        QCOMPARE(listing(dir.path()), before);  // nothing created
        QCOMPARE(digest(db), hash);             // nothing changed
    }

    // Files that open as SQLite but must not be used, and files that SQLite cannot read
    // for a reason that is not damage: each named for what it is, nothing written.
    void refusedFilesAreNamedTruly_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");  // %1: the file, %2: its journal
        QTest::newRow("zero bytes") << "empty" << QStringLiteral("无法打开数据库文件：%1\n文件是空的（0 字节）。");
        QTest::newRow("foreign") << "foreign"
                                 << QStringLiteral("数据库文件里没有本程序的表（all1、software、zhonglei、client、selldata），程序不会使用它：%1");
        // By its own text the program waits five seconds before it gives up, so this case takes
        // about that long.
        QTest::newRow("busy") << "busy" << QStringLiteral("数据库正被另一个程序使用，等了五秒仍没有放开，请稍后再试：%1\n（database is locked）");
        QTest::newRow("journal in a read-only folder")
            << "journal"
            << QStringLiteral("上次没有做完的修改留下了日志文件 %2，程序要用它把数据库恢复原样，但数据库文件或它所在的文件夹不能写：%1\n"
                              "请让这个文件夹和文件可以写，再启动程序。\n（disk I/O error）");
    }
    void refusedFilesAreNamedTruly()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        if (kind == "journal")
            REQUIRE_FILE_MODES();
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("data");
        const QString db = dir.path() + "/data/shujuku.db";
        if (kind == "empty") {
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == "foreign") {
            // A sound SQLite file with a table of another program: opening it works, so the
            // refusal must come from looking at its tables.
            QVERIFY(DatabaseFile::create(db, {"create table invoices (no, amount); insert into invoices values (1, 2);"}));
        } else {
            // The single client row is the committed state that the journal case counts at the
            // end.
            QVERIFY(DatabaseFile::create(db, {TestFolder::schemaSql(), "insert into client values ('a','','','','','');"}));
        }
        if (kind == "journal") {
            // Starting from 1 row, the first insert adds 1 x 1 x 1 = 1, and the other two double
            // the table to 4 and then 8. The change is cut off before it is committed, so none of
            // this may be left after recovery.
            QVERIFY(cutOffMidChange(db, "insert into client select hex(randomblob(3000)),'','','','','' from client, client, client;"
                                        "insert into client select * from client; insert into client select * from client;"));
            // Without write permission on the folder, entries in it can be neither made nor
            // removed, while the files can still be reached.
            QVERIFY(QFile::setPermissions(dir.path() + "/data", QFile::ReadOwner | QFile::ExeOwner));
        }
        const QStringList before = listing(dir.path());
        const QByteArray hash = digest(db);
        QSqlDatabase other;
        if (kind == "busy") {  // another program holds the file
            // A connection name of its own keeps it apart from the program's connection in the
            // same process.
            other = QSqlDatabase::addDatabase("QSQLITE", "other");
            other.setDatabaseName(db);
            QVERIFY(other.open());
            // An exclusive transaction keeps other connections from reading too, so the start
            // cannot even look at the tables.
            QVERIFY(QSqlQuery(other).exec("begin exclusive"));
            QVERIFY(QSqlQuery(other).exec("insert into client values ('b','','','','','')"));
        }
        Mod::setProgramFolder(dir.path());
        MessageBoxAnswerer a(QMessageBox::Ok);
        QVERIFY(!Startup::begin());
        if (kind == "busy") {
            QSqlQuery(other).exec("rollback");
            other.close();
            // Qt wants no QSqlDatabase object left for a connection that is removed, so the
            // variable is emptied first.
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase("other");
        }
        // The folder is made writable again before the checks, so that it can be removed even if
        // one fails, and so that the recovery below can finish.
        QFile::setPermissions(dir.path() + "/data", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(a.count(), 1);
        QCOMPARE(a.last().icon, QMessageBox::Critical);
        // Rows without a %2 pass through replace() unchanged, whereas giving both paths to arg()
        // would warn about a missing marker.
        QCOMPARE(a.lastText(), expected.replace("%2", QDir::toNativeSeparators(db + "-journal")).arg(QDir::toNativeSeparators(db)));
        QVERIFY(!MDIfrm::instance());
        QCOMPARE(listing(dir.path()), before);  // nothing created: no backup of it either
        // The journal case is left out of the comparison by hash, since rolling back writes to the
        // file.
        if (kind != "journal") {
            QCOMPARE(digest(db), hash);
        } else {
            // SQLite rolls the file back from the journal it then cannot remove: the rows as committed
            QVERIFY(Mod::OpenDatabase());
            QSqlQuery q(Mod::conn());
            QVERIFY(q.exec("select count(*) from client") && q.next());
            QCOMPARE(q.value(0).toInt(), 1);
            // Ends the statement while q still exists, so that it does not hold the connection
            // being closed.
            q.finish();
            Mod::closeDatabase();
        }
    }

    void theFileRunsWithTheJournalTheRestoreExpects()
    {
        if (TestFolder::onServer())
            QSKIP("a file of the SQLite engine");
        TestFolder f;
        QVERIFY(f.ok());
        // the counters share it through a write-ahead log while it is open
        QCOMPARE(f.value("pragma journal_mode").toString(), QStringLiteral("wal"));
        QVERIFY(Mod::execute("insert into client values ('a','','','','','')"));
        // at rest it is a plain file again: a rollback journal, nothing beside it
        Mod::closeDatabase();
        QVERIFY(!QFile::exists(f.dbPath() + "-wal"));
        QVERIFY(!QFile::exists(f.dbPath() + "-shm"));
        QFile db(f.dbPath());
        // Bytes 18 and 19 of an SQLite header are the write and read versions of the format: 1 for
        // a rollback journal, 2 for a write-ahead log. The file is read directly because opening
        // it through SQLite could change what is being checked.
        QVERIFY(db.open(QIODevice::ReadOnly) && db.seek(18));
        QCOMPARE(db.read(2), QByteArray("\x01\x01", 2));
        // and so it stays while another program holds it open: the last one out makes it so
        QVERIFY(Mod::OpenDatabase());
        QVERIFY(f.openAnother(QStringLiteral("other")));
        {
            // The block ends the query before its connection is closed and removed below. Reading
            // a row makes the connection really use the file, not just have it open.
            QSqlQuery other(QSqlDatabase::database(QStringLiteral("other")));
            QVERIFY(other.exec("select count(*) from client") && other.next());
        }
        Mod::closeDatabase();
        // The program is out, but the other connection still uses the log, so it must stay.
        QVERIFY(QFile::exists(f.dbPath() + "-wal"));
        QSqlDatabase::database(QStringLiteral("other")).close();
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        // Opened and written once more with nobody beside it, the program is the last one out and
        // has to leave the file without a log.
        QVERIFY(Mod::OpenDatabase());
        QVERIFY(Mod::execute("insert into client values ('b','','','','','')"));
        Mod::closeDatabase();
        QVERIFY(!QFile::exists(f.dbPath() + "-wal"));
    }

    // An old Access file beside a good SQLite file, with or without Qt's ODBC driver
    // (libqt6sql6-odbc, which the test script installs so that this meets the driver).
    void leftoverMdbDoesNotStopStartUp()
    {
        if (TestFolder::onServer())
            QSKIP("data.dsn names the server: no file is opened");
        TestFolder f("insert into all1 values ('chip','A',1,2,3);");
        QVERIFY(f.ok());
        // Closed so that the start below has to choose and open the database anew, with the .mdb
        // lying beside it.
        Mod::closeDatabase();
        QFile mdb(f.path() + "/data/shujuku.mdb");
        QVERIFY(mdb.open(QIODevice::WriteOnly));
        mdb.write(QByteArray(4096, '\0'));
        mdb.close();
        if (!QSqlDatabase::isDriverAvailable("QODBC"))
            qInfo("Qt's ODBC driver is not installed: only the choice without it is tried");
        MessageBoxAnswerer a(QMessageBox::Ok);
        QPointer<frmSplash> s = Startup::begin();
        QVERIFY2(s, qPrintable(a.lastText()));
        QCOMPARE(a.count(), 0);
        QVERIFY(Mod::connection().file());
        // The 3 comes from the row seeded above, which shows that the good file was opened and not
        // a new, empty one.
        QCOMPARE(f.value("select sl from all1 where xh='A'").toInt(), 3);
        named<QTimer>(s, "Timer1")->stop();
        // The start is not taken on to the main window, so the splash does not go by itself.
        delete s;
    }

    // The buttons of Qt's message boxes come from Qt's own translation, a package of its
    // own (qt6-translations-l10n): without it the operator reads "Yes", "No" and "OK".
    void messageBoxButtonsSpeakChinese()
    {
        // Done before the first box is made, because the buttons get their texts when the box is
        // built. The failure message names the package, as this is a matter of installation.
        QVERIFY2(Startup::translateQtTexts(),
                 qPrintable(QStringLiteral("MISSING: Qt's Chinese translation %1 (install qt6-translations-l10n)")
                                .arg(Startup::qtTranslationFile())));
        {
            // the box that ends a start-up without a database
            QTemporaryDir dir;
            // A folder without a database is the quickest way to the box that ends a start. The
            // block also removes its answerer before the next one is made.
            Mod::setProgramFolder(dir.path());
            MessageBoxAnswerer a(QMessageBox::Ok);
            QVERIFY(!Startup::begin());
            QCOMPARE(a.count(), 1);
            // The extra parentheses keep the commas inside the braces from being taken as
            // separators of the macro's arguments.
            QCOMPARE(a.last().buttonTexts, (QMap<QMessageBox::StandardButton, QString>{{QMessageBox::Ok, "确定"}}));
        }
        // the exit question
        TestFolder f;
        MDIfrm main;
        main.show();
        MessageBoxAnswerer a(QMessageBox::No);
        named<QAction>(&main, "mnu_exit")->trigger();
        QCOMPARE(a.count(), 1);
        QVERIFY(isExitQuestion(a.last()));
        QCOMPARE(a.last().buttonTexts, (QMap<QMessageBox::StandardButton, QString>{
                                           {QMessageBox::Yes, "是(&Y)"}, {QMessageBox::No, "否(&N)"}}));
    }

    void goodDatabaseShowsTheSplashAndBacksUpAfterTheMainWindow()
    {
        TestFolder f;
        QVERIFY(f.ok());
        Mod::closeDatabase();
        // the name the README's restore relies on
        const QString copy = f.path() + "/data/backup/shujuku-" + QDate::currentDate().toString("yyyyMMdd") + ".db";
        MessageBoxAnswerer a(QMessageBox::Ok);
        QPointer<frmSplash> s = Startup::begin();
        QVERIFY(s);
        QVERIFY(s->isVisible());
        QVERIFY(Mod::isOpen());
        QVERIFY(!QFile::exists(copy));  // nothing on the way to the first window
        named<QTimer>(s, "Timer1")->stop();
        s->load1();
        QVERIFY(MDIfrm::instance() && MDIfrm::instance()->isVisible());
        if (TestFolder::onServer()) {
            // a server's database is backed up with pg_dump, not copied into the program's folder
            QTest::qWait(200);
            QVERIFY(!QDir(f.path() + "/data/backup").exists());
        } else {
            // The copy is made after the window shows, so it is waited for; the .part file beside
            // it must be gone in the end as well.
            QTRY_VERIFY(QFile::exists(copy));
            QTRY_VERIFY(!QFile::exists(copy + ".part"));
        }
        // A backup that works is not announced.
        QCOMPARE(a.count(), 0);
        delete MDIfrm::instance();
    }

    void aFailedCopyIsToldOncePerStartWithTheFolder()
    {
        if (TestFolder::onServer())
            QSKIP("a file of the SQLite engine");
        // 100000 random bytes become 200000 hex digits, so the database is far larger than the
        // 65536 bytes of the small disk and its copy cannot fit.
        TestFolder f("insert into client values (hex(randomblob(100000)),'','','','','');");
        QVERIFY(f.ok());
        Mod::closeDatabase();
        const QString folder = f.path() + "/data/backup";
        // The folder must exist before the small disk is set up on it.
        QVERIFY(QDir().mkpath(folder));
        SmallDisk disk(64 * 1024, folder);  // room for the record, not for the copy
        if (!disk.ok())
            QSKIP(qPrintable(disk.whyNot()));
        const QString failed = QStringLiteral("今天的备份没有做成：磁盘已满（database or disk is full）\n备份文件夹：%1")
                                   .arg(QDir::toNativeSeparators(folder));
        {
            MessageBoxAnswerer a(QMessageBox::Ok);
            startOnce();
            QTRY_COMPARE(a.count(), 1);
            QCOMPARE(a.lastText(), failed);
            // Gives a second box time to appear, which the count after it would then show.
            QTest::qWait(300);
            QCOMPARE(a.count(), 1);
            delete MDIfrm::instance();
        }
        // A failed copy leaves nothing behind: the pattern would match a partial copy too, and
        // hidden files are included.
        QCOMPARE(QDir(folder).entryList({"shujuku-*"}, QDir::Files | QDir::Hidden), QStringList());
        {
            // the next start is told that the last attempt failed, and not again when this one fails too
            MessageBoxAnswerer a(QMessageBox::Ok);
            startOnce();
            QTRY_COMPARE(a.count(), 1);
            // Start and end are checked apart because the time of the failed attempt stands
            // between them and differs from run to run.
            QVERIFY2(a.lastText().startsWith(QStringLiteral("上一次备份没有做成（")), qPrintable(a.lastText()));
            QVERIFY(a.lastText().endsWith(QStringLiteral("）：磁盘已满（database or disk is full）\n备份文件夹：")
                                          + QDir::toNativeSeparators(folder)));
            // Longer than the attempt needs to fail again, so that the silence is about this
            // failure and not about one still to come.
            QTest::qWait(500);
            QCOMPARE(a.count(), 1);
            delete MDIfrm::instance();
        }
        Mod::closeDatabase();
    }

    void anOldCopyIsToldAtStart()
    {
        if (TestFolder::onServer())
            QSKIP("a file of the SQLite engine");
        TestFolder f;
        QVERIFY(f.ok());
        const QDateTime now(QDate(2026, 12, 22), QTime(9, 0));
        // From 19 December 08:30 to 22 December 09:00 is three days and half an hour, past the two
        // days the message speaks of. The time is passed in here, as the clock is set afterwards.
        QVERIFY(Backup::runDaily(QDateTime(QDate(2026, 12, 19), QTime(8, 30))));
        Clock::set([now] { return now; });
        {
            MessageBoxAnswerer a(QMessageBox::Ok);
            startOnce();
            QTRY_COMPARE(a.count(), 1);
            QCOMPARE(a.lastText(), QStringLiteral("最近一份完好的备份是 2026-12-19 08:30 做的，已经超过两天。\n备份文件夹：%1")
                                       .arg(QDir::toNativeSeparators(f.path() + "/data/backup")));
            // The warning does not replace the work: the copy for the day is still made.
            QTRY_VERIFY(QFile::exists(f.path() + "/data/backup/shujuku-20261222.db"));
            QTest::qWait(200);
            QCOMPARE(a.count(), 1);
            delete MDIfrm::instance();
        }
        // a fresh copy: the next start says nothing
        MessageBoxAnswerer b(QMessageBox::Ok);
        // One hour after the copy of 09:00, so it is neither too old nor due again on the same
        // day.
        Clock::set([now] { return now.addSecs(3600); });
        startOnce();
        QTest::qWait(300);
        QCOMPARE(b.count(), 0);
        delete MDIfrm::instance();
        Clock::set({});
    }

    void damageIsToldAtOnceAndNoCopyGoes()
    {
        if (TestFolder::onServer())
            QSKIP("a file of the SQLite engine");
        // Counts i from 1 to 2000 and adds a row of 120 hex digits for each, 240000 characters in
        // all, so that client spreads over many pages and one of them can be spoiled.
        TestFolder f("insert into client select hex(randomblob(60)),'','','','','' from "
                     "(with recursive n(i) as (select 1 union all select i+1 from n where i<2000) select i from n);");
        QVERIFY(f.ok());
        const QDate first(2026, 11, 1);
        for (int d = 0; d < 20; ++d)
            QVERIFY(Backup::runDaily(first.addDays(d)));
        const QStringList copies = QDir(Backup::folder()).entryList({"shujuku-*"}, QDir::Files);
        // Twenty daily runs leave 14 copies, so older ones do get deleted, and the list can show
        // whether a failed run deletes more.
        QCOMPARE(copies.size(), 14);
        // Closed first, so that the damage goes into a file at rest and is met when it is next
        // read.
        Mod::closeDatabase();
        QVERIFY(damagePage(f.dbPath(), 21));  // a leaf page of client
        // The day after the last copy: a new one is due, while the last is not old enough for a
        // warning that would add to the count.
        const QDateTime now(QDate(2026, 11, 21), QTime(9, 0));
        Clock::set([now] { return now; });
        QString damage;
        {
            MessageBoxAnswerer a(QMessageBox::Ok);
            startOnce();
            QTRY_COMPARE(a.count(), 1);
            // The error found by the check stands between this beginning and the ending tested
            // below; its wording comes from the check, so it is not compared.
            const QString expected = QStringLiteral("数据库文件已损坏：%1\n备份前的检查发现了错误（")
                                         .arg(QDir::toNativeSeparators(f.dbPath()));
            QVERIFY2(a.lastText().startsWith(expected), qPrintable(a.lastText()));
            QVERIFY(a.lastText().endsWith(QStringLiteral("），旧的备份一份也没有删。\n"
                                                         "请关闭程序，用程序文件夹里的 restore-backup.sh 从最近一份完好的备份恢复。\n备份文件夹：%1")
                                              .arg(QDir::toNativeSeparators(Backup::folder()))));
            QCOMPARE(a.last().icon, QMessageBox::Warning);
            // With the database damaged, deleting an older copy could lose a good one, so the list
            // must be just as it was.
            QCOMPARE(QDir(Backup::folder()).entryList({"shujuku-*"}, QDir::Files), copies);
            damage = a.lastText();
            delete MDIfrm::instance();
        }
        {
            // the next start says it once, though its copy finds the damage again
            MessageBoxAnswerer b(QMessageBox::Ok);
            startOnce();
            QTRY_COMPARE(b.count(), 1);
            // Only the first line of the earlier message is looked for, the one with the file's
            // path. The time in brackets is the clock set above.
            QVERIFY2(b.lastText().startsWith(QStringLiteral("上一次备份没有做成（2026-11-21 09:00）：") + damage.section('\n', 0, 0)),
                     qPrintable(b.lastText()));
            QTest::qWait(500);
            QCOMPARE(b.count(), 1);
            delete MDIfrm::instance();
        }
        // The second failed run must not have deleted a copy either.
        QCOMPARE(QDir(Backup::folder()).entryList({"shujuku-*"}, QDir::Files), copies);
        Clock::set({});
        Mod::closeDatabase();
    }
};

QTEST_MAIN(tst_startup)
#include "tst_startup.moc"
