#include "shell/MDIfrm.h"
#include "shell/Startup.h"
#include "shell/frmSplash.h"
#include "store/Backup.h"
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
        QCOMPARE(QFile::exists(Backup::fileFor(QDate::currentDate())), !TestFolder::onServer());
        s->Timer1->stop();
        delete s;
    }
};

QTEST_MAIN(tst_startup)
#include "tst_startup.moc"
