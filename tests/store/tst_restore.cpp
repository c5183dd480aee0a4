/*
 * Runs the restore script as a separate process on a scratch shop folder and checks its exit code,
 * its messages and what it leaves on disk. A test fills a database through TestFolder, makes a
 * backup under a fixed date, changes or breaks something, runs the script and compares row counts,
 * digests, listings or file modes. The program's own connection in Mod is shared state: while it
 * is open the script must refuse, so tests close it first unless that refusal is what they check.
 * Digests are taken before anything opens a file that has a journal, because opening it plays the
 * journal back.
 */
#include "store/Backup.h"
#include "store/Mod.h"
#include "support/CutOff.h"
#include "support/ShopUser.h"
#include "support/TestFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

namespace {

// the sources as support/as-shop-user.sh copied them, where the build's may be out of reach
const QString Script = qEnvironmentVariable("VANDREL_SOURCE_DIR", QStringLiteral(VANDREL_SOURCE_DIR))
    + QStringLiteral("/scripts/restore-backup.sh");

struct Run {
    // Stays -1 when the script did not start, ran out of time or was killed, which keeps those
    // cases apart from the exit codes 0 and 1 that the tests expect.
    int code = -1;
    QString out;
    QString err;
};

// Runs the script to its end and collects both outputs. With only a backup in args the script has
// to find the database itself; a second argument names it.
Run restore(const QStringList &args)
{
    QProcess p;
    p.start(Script, args);
    Run r;
    // After a minute the default Run goes back with code -1 and empty texts. The QProcess
    // destructor then kills a script that is still running.
    if (!p.waitForFinished(60000))
        return r;
    // exitCode() means something only after a normal exit, so a script ended by a signal is mapped
    // to -1.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// What a file holds, read as SQLite reads it: its journal beside it played back, if any.
QList<int> countsIn(const QString &file)
{
    // Holds three numbers in a fixed order: customers, total stock, and 1 for a passed integrity
    // check. A query that fails gives -1 in its place, and a file that cannot be opened gives an
    // empty list.
    QList<int> out;
    {
        // The inner block ends the life of the query and the handle before removeDatabase, which
        // needs the connection to be out of use. The fixed name "look" allows one such reading at
        // a time.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "look");
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            // total() returns a real, so 534.0 becomes 534 through toInt(). The check's "ok"
            // becomes 1, while a text describing damage is no number and becomes 0.
            for (const char *sql : {"select count(*) from client", "select total(sl) from all1", "pragma integrity_check"})
                out << (q.exec(sql) && q.next() ? (q.value(0).toString() == "ok" ? 1 : q.value(0).toInt()) : -1);
        }
    }
    QSqlDatabase::removeDatabase("look");
    return out;
}

// Relative paths of everything below dir, hidden entries included. They are sorted because
// QDirIterator promises no order and the lists are compared whole. Contents are not looked at, so
// tests pair this with digest().
QStringList listing(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

// An unreadable or absent file gives an empty array, while a file of zero bytes still gives a full
// SHA-256 value.
QByteArray digest(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// The shop of the report: 4 customers and a total stock of 534 in the backup.
const char *const Shop =
    "insert into all1 values ('chip','C1',850,999,100),('mem','M1',279,329,200),('disk','D1',569,649,234);"
    "insert into client values ('张伟','010','138','a@b','北京','公司'),('李娜','','','','',''),"
    "('王芳','','','','',''),('刘洋','','','','','');";
// Takes the shop far from its backup: 4 + 2000 = 2004 customers, and 534 + 3 × 1000 = 3534 pieces
// in stock.
const char *const TwoThousandMore =
    "insert into client select '客户' || i,'','','','','' from "
    "(with recursive n(i) as (select 1 union all select i+1 from n where i<2000) select i from n);"
    "update all1 set sl = sl + 1000;";
// Every customer gets an address of 800 hex digits and then the table is doubled. On 2004 rows
// that is over a megabyte of changed pages, so the interrupted change has plenty to record in its
// journal.
const char *const CutOffChange =
    "update all1 set sl = sl + 5; update client set dz = hex(randomblob(400));"
    "insert into client select xm, dh, shj, email, dz, gzdw from client;";

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table whose rows are
// then fed, one at a time, to the slot of the same name without the ending.
class tst_restore : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test and before each data row, so a skip or failure here
    // keeps that run's body from starting.
    void init()
    {
        if (TestFolder::onServer())
            QSKIP("a file of the SQLite engine; the server restores with pg_restore");
        // A missing tool is a failure and not a skip, so a machine without it cannot report
        // success for a script that was never tried.
        if (QStandardPaths::findExecutable("sqlite3").isEmpty())
            QFAIL("sqlite3 is missing: scripts/test.sh installs it (Debian: sqlite3)");
    }

    // Plays through a whole accident: backup, more trade, a crash in the middle of a change,
    // restore. The result must be the backup itself, while the crashed file and its journal stay
    // usable in the folder they were moved to.
    void aRestoreAfterACrashHoldsExactlyTheBackup()
    {
        TestFolder f(Shop);
        QVERIFY(f.ok());
        QVERIFY(Backup::runDaily(QDate(2026, 12, 22)));
        const QString backup = f.path() + "/data/backup/shujuku-20261222.db";
        // The starting point is checked first: 4 customers, 100 + 200 + 234 = 534 pieces,
        // integrity passed.
        QCOMPARE(countsIn(backup), QList<int>({4, 534, 1}));
        QVERIFY(f.exec(TwoThousandMore));
        // The program lets go of the file so that the journal found afterwards is the one of the
        // interrupted change.
        Mod::closeDatabase();
        QVERIFY(cutOffMidChange(f.dbPath(), CutOffChange));
        // The digest is taken before anything opens this database again, since SQLite would play
        // the journal back and remove it.
        const QByteArray journal = digest(f.dbPath() + "-journal");

        // the fault: the copy of the README's old advice, with the journal left beside it
        QTemporaryDir scratch;
        QVERIFY(QFile::copy(backup, scratch.path() + "/shujuku.db"));
        QVERIFY(QFile::copy(f.dbPath() + "-journal", scratch.path() + "/shujuku.db-journal"));
        // SQLite takes the journal for this file's own and writes its old pages, saved from the
        // shop of 2004 customers, over the smaller backup. The counts or the integrity check then
        // differ from those of the backup.
        const QList<int> mixed = countsIn(scratch.path() + "/shujuku.db");
        QVERIFY2(mixed != QList<int>({4, 534, 1}), "the cut-off change should leave a journal that mixes states");

        const Run r = restore({backup});
        // The error text is compared before the exit code, so a failing run shows what the script
        // said and not just a number.
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        // The folder's name ends in a time stamp, eight digits for the day and six for the time,
        // so only its shape can be tested. The test folder's path is escaped because it may hold
        // characters that mean something in an expression.
        QVERIFY2(QRegularExpression("^已移开：shujuku\\.db shujuku\\.db-journal -> " + QRegularExpression::escape(f.path())
                                    + "/data/replaced-\\d{8}-\\d{6}/$").match(lines[0]).hasMatch(), qPrintable(lines[0]));
        QCOMPARE(lines[1], "已检查：" + backup + " 通过了 SQLite 的完整性检查（3 个硬件型号，4 个客户）");
        QCOMPARE(lines[2], "已恢复：" + backup + " -> " + f.dbPath());
        QVERIFY(!QFile::exists(f.dbPath() + "-journal"));
        QCOMPARE(countsIn(f.dbPath()), QList<int>({4, 534, 1}));
        // Equal counts could come from a file that was rewritten; equal digests show a copy that
        // matches byte for byte.
        QCOMPARE(digest(f.dbPath()), digest(backup));
        // the replaced file and its journal stay together, as they were
        const QString aside = lines[0].section(" -> ", 1).chopped(1);
        // aside is the text behind the arrow without its closing slash, so that names can be
        // appended. Exactly two entries may be there.
        QCOMPARE(listing(aside), QStringList({"shujuku.db", "shujuku.db-journal"}));
        // This must come before the next count: countsIn opens the file and thereby uses the
        // journal up.
        QCOMPARE(digest(aside + "/shujuku.db-journal"), journal);
        // 4 + 2000 customers: the doubling to 4008 was never committed, and playing the journal
        // back removes what had reached the file.
        QCOMPARE(countsIn(aside + "/shujuku.db").value(0), 2004);  // the crash rolled back there, not here
        // and the program opens it
        QVERIFY(Mod::OpenDatabase());
        QCOMPARE(f.value("select count(*) from client").toInt(), 4);
    }

    void refusesWhatWouldBeUnsafe_data()
    {
        // kind is either one word that the test knows or, when it contains a blank, SQL to run on
        // the backup. problem is the beginning of the expected error text, up to the part that
        // names a path or the details.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("the program has it open") << "held" << QStringLiteral("restore-backup：没有恢复：数据库正在使用，请先关闭每个柜台上的程序：\n");
        QTest::newRow("damaged backup") << "damaged" << QStringLiteral("restore-backup：没有恢复：备份没有通过 SQLite 的完整性检查：");
        QTest::newRow("foreign backup") << "foreign" << QStringLiteral("restore-backup：没有恢复：备份里没有程序的表：");
        // the program reads by position: a table by the right name with other columns is foreign too
        QTest::newRow("other columns") << "drop table client; create table client (a, b)"
                                       << QStringLiteral("restore-backup：没有恢复：备份里的表 client 的列是（a,b），"
                                                         "不是程序的（xm,dh,shj,email,dz,gzdw）：");
        QTest::newRow("columns in another order")
            << "drop table all1; create table all1 (xh text, zl text, sj real, bj real, sl integer)"
            << QStringLiteral("restore-backup：没有恢复：备份里的表 all1 的列是（xh,zl,sj,bj,sl），不是程序的（zl,xh,sj,bj,sl）：");
        QTest::newRow("a column more") << "alter table selldata add column note text"
                                       << QStringLiteral("restore-backup：没有恢复：备份里的表 selldata 的列是"
                                                         "（mc,sj,bj,sl,zje,lr,note），不是程序的（mc,sj,bj,sl,zje,lr）：");
        QTest::newRow("a table missing") << "drop table zhonglei" << QStringLiteral("restore-backup：没有恢复：备份里没有表 zhonglei：");
        QTest::newRow("empty backup") << "empty" << QStringLiteral("restore-backup：没有恢复：备份文件是空的：");
        QTest::newRow("no backup") << "missing" << QStringLiteral("restore-backup：没有恢复：没有这个备份文件：");
    }
    // Each row spoils the backup in one way, or keeps the database in use, and the script must
    // then exit with 1, say why and leave every name below the folder and the database's bytes as
    // they were.
    void refusesWhatWouldBeUnsafe()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        // 2000 names of 120 hex digits make some 240 KB of rows. The backup is therefore many
        // pages long and the damage falls on a page inside it.
        TestFolder f(QStringLiteral("insert into client select hex(randomblob(60)),'','','','','' from "
                                    "(with recursive n(i) as (select 1 union all select i+1 from n where i<2000) select i from n);"));
        QVERIFY(f.ok());
        QVERIFY(Backup::runDaily(QDate(2026, 12, 22)));
        const QString backup = f.path() + "/data/backup/shujuku-20261222.db";
        // In the "held" row the connection stays open on purpose: this test process is then the
        // program that uses the database.
        if (kind != "held")
            Mod::closeDatabase();
        // The kind "drop table client; create table client (a, b)" is split at "; " and runs as
        // two statements, so the pieces must not contain that separator themselves.
        if (kind.contains(' ')) {  // statements that make the backup foreign
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
            db.setDatabaseName(backup);
            QVERIFY(db.open());
            for (const QString &sql : kind.split("; "))
                QVERIFY(QSqlQuery(db).exec(sql));
            db.close();
            // Assigning an empty handle lets go of the connection; removeDatabase expects that no
            // handle still refers to it.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase("foreign");
        }
        if (kind == "damaged" || kind == "foreign" || kind == "empty" || kind == "missing") {
            QFile file(backup);
            if (kind == "missing") {
                QVERIFY(file.remove());
            } else if (kind == "damaged") {
                QVERIFY(damagePage(backup, 21));
            } else {
                // Truncating leaves a file of zero bytes. That is all the "empty" row needs, and
                // for "foreign" it is a valid start, since SQLite takes such a file for a new
                // database.
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            }
            file.close();
            if (kind == "foreign") {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
                db.setDatabaseName(backup);
                QVERIFY(db.open());
                QVERIFY(QSqlQuery(db).exec("create table invoices (no, amount)"));
                db.close();
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase("foreign");
            }
        }
        // Recorded after the backup was spoiled, so the comparison below sees only what the script
        // does.
        const QStringList before = listing(f.path());
        const QByteArray hash = digest(f.dbPath());
        const Run r = restore({backup, f.dbPath()});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.startsWith(problem), qPrintable(r.err));
        QVERIFY(r.err.endsWith(QStringLiteral("restore-backup：什么也没有改动。\n")));
        // The process number has to open a line of its own and be followed by a blank, so a longer
        // number that merely contains it does not match.
        if (kind == "held")  // the holder is named
            QVERIFY2(r.err.contains(QStringLiteral("\n%1 ").arg(QCoreApplication::applicationPid())), qPrintable(r.err));
        QCOMPARE(r.out, QString());
        // The same listing also means that no folder for replaced files was made before the script
        // decided to refuse.
        QCOMPARE(listing(f.path()), before);
        QCOMPARE(digest(f.dbPath()), hash);
        Mod::closeDatabase();
    }

    void aLinkedDatabaseIsTheFileItNames_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("the program holds the file") << true;
        QTest::newRow("the program is closed") << false;
    }
    // data/shujuku.db a link to the real file elsewhere: that file is checked for holders,
    // set aside and replaced; the link stays as it was.
    void aLinkedDatabaseIsTheFileItNames()
    {
        QFETCH(bool, held);
        TestFolder f(Shop);
        QVERIFY(f.ok());
        QVERIFY(Backup::runDaily(QDate(2026, 12, 22)));
        const QString backup = f.path() + "/data/backup/shujuku-20261222.db";
        // A fifth customer, added after the backup, tells the live data (5) from the backup (4) in
        // the checks below.
        QVERIFY(f.exec("insert into client values ('赵敏','','','','','')"));
        Mod::closeDatabase();
        const QString elsewhere = f.path() + "/disk2";
        const QString real = elsewhere + "/shujuku.db";
        QVERIFY(QDir().mkpath(elsewhere));
        // The database moves to another folder and a link takes its old name. Opening it through
        // Mod afterwards proves that the program itself follows the link.
        QVERIFY(QFile::rename(f.dbPath(), real));
        QVERIFY(QFile::link(real, f.dbPath()));
        QVERIFY(Mod::OpenDatabase());
        QCOMPARE(f.value("select count(*) from client").toInt(), 5);
        if (!held)
            Mod::closeDatabase();
        const QStringList before = listing(f.path());
        const QByteArray hash = digest(real);

        const Run r = restore({backup});
        // Checked before the two cases part: the link has to survive a refusal as well as a
        // restore.
        QCOMPARE(QFileInfo(f.dbPath()).symLinkTarget(), real);
        if (held) {
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.startsWith(QStringLiteral("restore-backup：没有恢复：数据库正在使用，请先关闭每个柜台上的程序：\n")),
                     qPrintable(r.err));
            QVERIFY2(r.err.contains(QStringLiteral("\n%1 ").arg(QCoreApplication::applicationPid())), qPrintable(r.err));
            QCOMPARE(r.out, QString());
            QCOMPARE(listing(f.path()), before);
            QCOMPARE(digest(real), hash);
            Mod::closeDatabase();
            return;
        }
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        // One line more than for a plain file: the link is announced first, then come the moved,
        // checked and restored lines.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], "数据库是一个链接：" + f.dbPath() + " -> " + real);
        // The replaced file goes to a folder beside the real one, in disk2, and not beside the
        // link in data.
        QVERIFY2(QRegularExpression("^已移开：shujuku\\.db -> " + QRegularExpression::escape(elsewhere)
                                    + "/replaced-\\d{8}-\\d{6}/$").match(lines[1]).hasMatch(), qPrintable(lines[1]));
        QCOMPARE(lines[3], "已恢复：" + backup + " -> " + real);
        QCOMPARE(digest(real), digest(backup));
        // what was set aside is the data, not the link
        const QString aside = lines[1].section(" -> ", 1).chopped(1) + "/shujuku.db";
        QVERIFY(!QFileInfo(aside).isSymLink());
        // Compared before countsIn opens the file, so the digest is that of the file just as the
        // script moved it.
        QCOMPARE(digest(aside), hash);
        QCOMPARE(countsIn(aside).value(0), 5);
        QVERIFY(Mod::OpenDatabase());
        QCOMPARE(f.value("select count(*) from client").toInt(), 4);
    }

    void whatTheRestoreMakesIsNoMoreOpen_data()
    {
        // Modes are octal. The leading 2 in 02770 is the set-group-ID bit, which makes new entries
        // take over the folder's group.
        QTest::addColumn<int>("dataMode");
        QTest::addColumn<int>("databaseMode");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<bool>("database");  // there is a database to replace
        QTest::newRow("its owner's only") << 0700 << 0600 << false << true;
        QTest::newRow("readable by the user's group") << 0750 << 0640 << false << true;
        QTest::newRow("shared with the shop's group") << 02770 << 0660 << true << true;
        QTest::newRow("no database there") << 0750 << 0640 << false << false;
    }
    // The restored file gets the mode and group of the file it replaces (with none there,
    // those of the backup), the folder of what is set aside those of data/.
    void whatTheRestoreMakesIsNoMoreOpen()
    {
        QFETCH(int, dataMode);
        QFETCH(int, databaseMode);
        QFETCH(bool, shared);
        QFETCH(bool, database);
        // -1 stands for no particular group. A shared row needs a second group that the user
        // belongs to; without one it is skipped.
        const long group = shared ? shareableGroup() : -1;
        if (shared && group < 0)
            QSKIP("the user has no group besides its own: the second user's run has one");
        TestFolder f(Shop);
        QVERIFY(f.ok());
        const QString data = f.path() + "/data";
        // Modes are set before the backup is made, because the backup is expected to carry the
        // database's mode and group, as the check on it below shows.
        QVERIFY(setModeAndGroup(data, dataMode, group));
        QVERIFY(setModeAndGroup(f.dbPath(), databaseMode, group));
        QVERIFY(Backup::runDaily(QDate(2026, 12, 22)));
        const QString backup = f.path() + "/data/backup/shujuku-20261222.db";
        Mod::closeDatabase();
        // Remembered before the database may be removed; later it is the measure for the restored
        // file, the backup and the file set aside.
        const ModeAndGroup was = modeAndGroup(f.dbPath());
        if (!database)
            QVERIFY(QFile::remove(f.dbPath()));
        const Run r = restore({backup});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.code, 0);
        QCOMPARE(modeAndGroup(f.dbPath()), database ? was : modeAndGroup(backup));
        QCOMPARE(modeAndGroup(backup), was);
        if (database) {
            // The first output line names the folder only if something was moved, so this is read
            // only when there was a database.
            const QString aside = r.out.section('\n', 0, 0).section(" -> ", 1).chopped(1);
            QCOMPARE(modeAndGroup(aside), modeAndGroup(data));
            QCOMPARE(modeAndGroup(aside + "/shujuku.db"), was);
        }
        QCOMPARE(countsIn(f.dbPath()), QList<int>({4, 534, 1}));
        // for real, as another account
        QVERIFY(setModeAndGroup(f.path(), 0711));
        // With 0711 others may pass through the test folder, so a refusal comes from the modes
        // further down. Where no answer from another account can be had, the result is empty and
        // the check is left out.
        if (const auto canRead = anotherUserCanRead(f.dbPath()))
            QVERIFY(!*canRead);
    }

    // A file someone switched to WAL: its -wal and -shm go aside with it, the copy runs with a
    // rollback journal.
    void aWalFileGoesAsideWithItsWal()
    {
        TestFolder f(Shop);
        QVERIFY(f.ok());
        QVERIFY(Backup::runDaily(QDate(2026, 12, 22)));
        const QString backup = f.path() + "/data/backup/shujuku-20261222.db";
        Mod::closeDatabase();
        // The leading commit ends the transaction that the change is run in, since SQLite does not
        // switch to WAL inside one. The insert after it then lands in the -wal file.
        QVERIFY(cutOffMidChange(f.dbPath(), "commit; pragma journal_mode=WAL; insert into client values ('x','','','','','');"));
        QVERIFY(QFile::exists(f.dbPath() + "-wal"));
        const Run r = restore({backup});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith(QStringLiteral("已移开：shujuku.db shujuku.db-wal shujuku.db-shm -> ")), qPrintable(r.out));
        QVERIFY(!QFile::exists(f.dbPath() + "-wal"));
        QCOMPARE(countsIn(f.dbPath()), QList<int>({4, 534, 1}));
        QVERIFY(Mod::OpenDatabase());
        // The restored copy must also take writes from the program; 4 + 1 = 5 customers follow,
        // without the 'x' row that went aside in the old -wal.
        QVERIFY(Mod::execute("insert into client values ('y','','','','','')"));
        Mod::closeDatabase();
        QVERIFY(!QFile::exists(f.dbPath() + "-wal"));
        QCOMPARE(countsIn(f.dbPath()), QList<int>({5, 534, 1}));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_restore)
#include "tst_restore.moc"
