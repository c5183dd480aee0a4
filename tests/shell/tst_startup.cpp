#include "shell/MDIfrm.h"
#include "shell/Startup.h"
#include "shell/frmSplash.h"
#include "store/DatabaseFile.h"
#include "store/Mod.h"
#include "support/MessageBoxAnswerer.h"
#include "support/ShopUser.h"
#include "support/TestFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QtTest>

static QByteArray digest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

static QStringList listing(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

class tst_startup : public QObject
{
    Q_OBJECT
private slots:
    void faultsEndBeforeAnythingShows_data()
    {
        QTest::addColumn<QByteArray>("content");  // empty: no file at all
        QTest::addColumn<bool>("directory");
        QTest::addColumn<bool>("unreadable");  // a good database that its user may not read
        QTest::addColumn<QString>("problem");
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
        if (unreadable)
            REQUIRE_FILE_MODES();
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("data");
        const QString db = dir.path() + "/data/shujuku.db";
        if (directory)
            QDir().mkpath(db);
        if (unreadable) {
            QVERIFY(DatabaseFile::create(db, {TestFolder::schemaSql()}));
            QVERIFY(QFile::setPermissions(db, {}));
        }
        if (!content.isEmpty()) {
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const QStringList before = listing(dir.path());
        const QByteArray hash = digest(db);
        Mod::setProgramFolder(dir.path());
        MessageBoxAnswerer a(QMessageBox::Ok);
        QVERIFY(!Startup::begin());
        QCOMPARE(a.count(), 1);
        QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
        QCOMPARE(a.last().icon, QMessageBox::Critical);
        QVERIFY2(a.lastText().contains(problem), qPrintable(a.lastText()));
        QVERIFY(a.lastText().contains(QDir::toNativeSeparators(db)));
        QVERIFY(!MDIfrm::instance());
        QVERIFY(QApplication::topLevelWidgets().isEmpty() || !QApplication::activeWindow());
        QCOMPARE(listing(dir.path()), before);  // nothing created
        QCOMPARE(digest(db), hash);             // nothing changed
    }

    // An old Access file beside a good SQLite file, with or without Qt's ODBC driver
    // (libqt6sql6-odbc, which the test script installs so that this meets the driver).
    void leftoverMdbDoesNotStopStartUp()
    {
        if (TestFolder::onServer())
            QSKIP("data.dsn names the server: no file is opened");
        TestFolder f("insert into all1 values ('chip','A',1,2,3);");
        QVERIFY(f.ok());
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
        QVERIFY(Mod::isSqlite());
        QCOMPARE(f.value("select sl from all1 where xh='A'").toInt(), 3);
        s->Timer1->stop();
        delete s;
    }

    // The buttons of Qt's message boxes come from Qt's own translation, a package of its
    // own (qt6-translations-l10n): without it the operator reads "Yes", "No" and "OK".
    void messageBoxButtonsSpeakChinese()
    {
        QVERIFY2(Startup::translateQtTexts(),
                 qPrintable(QStringLiteral("MISSING: Qt's Chinese translation %1 (install qt6-translations-l10n)")
                                .arg(Startup::qtTranslationFile())));
        {
            // the box that ends a start-up without a database
            QTemporaryDir dir;
            Mod::setProgramFolder(dir.path());
            MessageBoxAnswerer a(QMessageBox::Ok);
            QVERIFY(!Startup::begin());
            QCOMPARE(a.count(), 1);
            QCOMPARE(a.last().buttonTexts, (QMap<QMessageBox::StandardButton, QString>{{QMessageBox::Ok, "确定"}}));
        }
        // the exit question
        TestFolder f;
        MDIfrm main;
        main.show();
        MessageBoxAnswerer a(QMessageBox::No);
        main.action("mnu_exit")->trigger();
        QCOMPARE(a.count(), 1);
        QVERIFY(isExitQuestion(a.last()));
        QCOMPARE(a.last().buttonTexts, (QMap<QMessageBox::StandardButton, QString>{
                                           {QMessageBox::Yes, "是(&Y)"}, {QMessageBox::No, "否(&N)"}}));
    }

    void goodDatabaseShowsTheSplashAndBacksUp()
    {
        TestFolder f;
        QVERIFY(f.ok());
        Mod::closeDatabase();
        QPointer<frmSplash> s = Startup::begin();
        QVERIFY(s);
        QVERIFY(s->isVisible());
        QVERIFY(Mod::isOpen());
        // a server's database is backed up with pg_dump, not copied into the program's folder
        const QString copy = f.path() + "/data/backup/shujuku-" + QDate::currentDate().toString("yyyyMMdd") + ".db";
        QCOMPARE(QFile::exists(copy), !TestFolder::onServer());
        s->Timer1->stop();
        delete s;
    }
};

QTEST_MAIN(tst_startup)
#include "tst_startup.moc"
