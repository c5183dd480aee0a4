/*
 * Tests the store's PostgreSQL side: reading data.dsn, refusing a bad one, connecting, keeping
 * rows in order, preparing statements, translating errors and surviving a lost connection. Tests
 * of the data source write a data.dsn into a temporary program folder and look at the Outcome of
 * Mod::OpenDatabase. The others fill a database through TestFolder and work through Mod, Recordset
 * or the ServerEngine behind the one shared connection. Tests that need a live server skip
 * themselves when there is none, and a few run on both engines to show that they behave alike.
 * Because program folder and connection are shared by the whole process, the tests rely on running
 * one after another.
 */
#include "store/Connection.h"
#include "store/DatabaseFile.h"
#include "store/Mod.h"
#include "store/server/Server.h"
#include "store/server/ServerEngine.h"
#include "support/ServerLine.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringEncoder>
#include <QtTest>

namespace {

// Writes the bytes untouched, which the encoding tests need, and makes the folders on the way. The
// file is closed when the function returns, so the program can read it at once. A failed QVERIFY
// in here marks the test as failed but returns only from this helper.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// An unreadable file gives an empty text; the caller has to check for that before comparing.
QString sourceFile(const QString &relative)
{
    QFile f(QStringLiteral(VANDREL_SOURCE_DIR "/") + relative);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Column name and type of every table in a SQLite database made from the schema.
// Column `column` of every row of rs.
QStringList columnOf(const Recordset &rs, int column)
{
    // Values are turned into text, so null and an empty text look the same here.
    QStringList out;
    for (int row = 0; row < rs.RecordCount(); ++row)
        out << rs.valueAt(row, column).toString();
    return out;
}

// Builds the schema in SQLite and reads it back as lines such as "all1.sl integer", table by table
// and in column order. The server's catalogue is compared with this list.
QStringList sqliteColumns()
{
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
        // An in-memory database lives only as long as its connection, so nothing has to be deleted
        // afterwards.
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (!db.open())
            return out;
        QSqlQuery q(db);
        for (const QString &stmt : DatabaseFile::splitStatements(TestFolder::schemaSql()))
            q.exec(stmt);
        for (const char *table : {"all1", "software", "zhonglei", "client", "selldata"}) {
            q.exec(QStringLiteral("pragma table_info(%1)").arg(QLatin1String(table)));
            // In the rows of table_info, field 1 is the column's name and field 2 its declared
            // type. The type is put in lower case so that spelling in the script does not matter.
            while (q.next())
                out << QStringLiteral("%1.%2 %3").arg(QLatin1String(table), q.value(1).toString(), q.value(2).toString().toLower());
        }
    }
    // Possible only after the block above has ended, because the query and the handle must be gone
    // before the connection is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("schema"));
    return out;
}

} // namespace

class tst_server : public QObject
{
    Q_OBJECT
private slots:
    void dsnIsRead_data()
    {
        // Each row gives the text of a data.dsn and what parsing must find in it. An empty entry
        // in "where" means that the key was absent.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QStringList>("where");  // host, port, database, user
        QTest::addColumn<bool>("password");
        QTest::newRow("plain") << QByteArray("[ODBC]\nDRIVER=PostgreSQL\nSERVER=10.1.1.5\nPORT=5433\nDATABASE=shop\nUID=counter1\n")
                               << true << QStringList{"10.1.1.5", "5433", "shop", "counter1"} << false;
        // The first three bytes are UTF-8's byte order mark. Keys, section name and driver name
        // must be recognised whatever their case, and both ';' and '#' open a comment line.
        QTest::newRow("keys and section without case, CRLF, BOM, comments")
            << QByteArray("\xef\xbb\xbf; made by hand\r\n[odbc]\r\ndriver = {PostgreSQL Unicode}\r\nServer=db.shop\r\n"
                          "Database=vandrel\r\nuid=kasse\r\n# no port: the default\r\n")
            << true << QStringList{"db.shop", "", "vandrel", "kasse"} << false;
        QTest::newRow("psqlODBC's own key names") << QByteArray("[ODBC]\nDriver=postgresql ansi\nServername=h\nUsername=u\n")
                                                  << true << QStringList{"h", "", "", "u"} << false;
        QTest::newRow("the Access data source") << QByteArray("[ODBC]\nDRIVER=Microsoft Access Driver (*.mdb)\nUID=admin\n")
                                                << false << QStringList{"", "", "", "admin"} << false;
        // Only the [ODBC] section chooses the driver, so a PostgreSQL line elsewhere does not make
        // this a server.
        QTest::newRow("PostgreSQL outside the ODBC section")
            << QByteArray("[other]\nDRIVER=PostgreSQL\n[ODBC]\nDRIVER=Microsoft Access Driver (*.mdb)\n") << false
            << QStringList{"", "", "", ""} << false;
        QTest::newRow("a password") << QByteArray("[ODBC]\nDRIVER=PostgreSQL\nSERVER=h\nUID=u\nPWD=geheim\n") << true
                                    << QStringList{"h", "", "", "u"} << true;
        QTest::newRow("a password under its long name") << QByteArray("[ODBC]\nDRIVER=PostgreSQL\nPassword = x\n") << true
                                                        << QStringList{"", "", "", ""} << true;
        QTest::newRow("an empty password holds none") << QByteArray("[ODBC]\nDRIVER=PostgreSQL\nPWD=\n") << true
                                                      << QStringList{"", "", "", ""} << false;
        // ODBC reads attributes separated by ';' as well as one per line
        QTest::newRow("attributes on one line")
            << QByteArray("[ODBC]\nDRIVER={PostgreSQL Unicode};SERVER=10.1.1.5;PORT=5433 ; DATABASE=shop;UID=counter1;\n")
            << true << QStringList{"10.1.1.5", "5433", "shop", "counter1"} << false;
        QTest::newRow("a password after the user") << QByteArray("[ODBC]\nDRIVER=PostgreSQL\nUID=vandrel;PWD=Secret123\n")
                                                   << true << QStringList{"", "", "", "vandrel"} << true;
        // Braces protect the separator: {a;b} is the user a;b, and SERVER after the closing brace
        // is read as the next attribute.
        QTest::newRow("a ';' inside braces is part of the value")
            << QByteArray("[ODBC]\nDRIVER=PostgreSQL\nUID={a;b};SERVER=h\n") << true << QStringList{"h", "", "", "a;b"} << false;
        // Host and user come from [ODBC] alone, but the password flag covers every section, since
        // the text lies in the same readable file.
        QTest::newRow("a password in another section")
            << QByteArray("[ODBC]\nDRIVER=PostgreSQL\nUID=u\n[more]\nPassword=Secret123\n") << true
            << QStringList{"", "", "", "u"} << true;
    }
    void dsnIsRead()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, postgres);
        QFETCH(QStringList, where);
        QFETCH(bool, password);
        // Works on a text in memory: no file is opened and no server is asked, so these rows run
        // everywhere.
        const Server::Dsn d = Server::parseDsn(QString::fromUtf8(text));
        QCOMPARE(d.postgres, postgres);
        QCOMPARE((QStringList{d.host, d.port, d.database, d.user}), where);
        QCOMPARE(d.carriesPassword, password);
    }

    // A file that names no server leaves the program on its SQLite file.
    void otherDriverKeepsTheFile()
    {
        // The data source names another driver, so the program must open data/shujuku.db as if no
        // server had ever been mentioned.
        QTemporaryDir dir;
        QVERIFY(DatabaseFile::create(dir.filePath("data/shujuku.db"), {TestFolder::schemaSql()}));
        writeFile(dir.filePath("data/data.dsn"), "[ODBC]\nDRIVER=Microsoft Access Driver (*.mdb)\nUID=admin\n");
        Mod::setProgramFolder(dir.path());
        QVERIFY(Mod::OpenDatabase());
        // file() and server() tell which engine is behind the connection; exactly the first may be
        // set here.
        QVERIFY(Mod::connection().file());
        QVERIFY(!Mod::connection().server());
        Mod::closeDatabase();
    }

    void refusedBeforeAnyConnection_data()
    {
        // Each row pairs a data.dsn with the full message it must cause. %1 in the message is
        // where the test puts the file's path.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("password") << QByteArray("[ODBC]\nDRIVER=PostgreSQL\nSERVER=127.0.0.1\nPORT=1\nUID=u\nPWD=geheim\n")
                                  << QStringLiteral(
                                         "数据源文件里写着密码，程序不会用它连接：%1\n"
                                         "密码不能明文留在这个文件里。请删去 PWD（或 PASSWORD）这一项，把密码放进 libpq 的密码文件"
                                         "（~/.pgpass，或环境变量 PGPASSFILE 指定的文件，只许本人读写），一行写一个：主机:端口:数据库:用户:密码。");
        QTest::newRow("port") << QByteArray("[ODBC]\nDRIVER=PostgreSQL\nSERVER=127.0.0.1\nPORT=54x\n")
                              << QStringLiteral("数据源文件 %1 里的端口 PORT=54x 不是一个端口号。");
        // Three servers with two ports cannot be matched. Allowed are one port for all servers or
        // as many ports as servers.
        QTest::newRow("servers and ports that do not pair")
            << QByteArray("[ODBC]\nDRIVER=PostgreSQL\nSERVER=10.0.0.1,10.0.0.2,10.0.0.3\nPORT=5432,5433\n")
            << QStringLiteral("数据源文件 %1 里 SERVER=10.0.0.1,10.0.0.2,10.0.0.3 有 3 台服务器，PORT=5432,5433 却有 2 个端口："
                              "端口要么写一个，要么每台服务器一个。");
        // The number of ports fits here, so each one has to be looked at: the first is valid, the
        // second is not.
        QTest::newRow("one port of two that is none") << QByteArray("[ODBC]\nDRIVER=PostgreSQL\nSERVER=a,b\nPORT=5432,x\n")
                                                      << QStringLiteral("数据源文件 %1 里的端口 PORT=5432,x 不是一个端口号。");
        // 0 lies just below the accepted range of 1 to 3650 days.
        QTest::newRow("days kept that are no days")
            << QByteArray("[ODBC]\nDRIVER=PostgreSQL\nSERVER=127.0.0.1\nPORT=1\n[Vandrel]\nKEEPDAYS=0\n")
            << QStringLiteral("数据源文件 %1 里的 KEEPDAYS=0 不是天数（1 到 3650）。");
        // The whole value is compared with the known modes. It begins with a valid one, but the
        // extra words make it unknown, and they are shown in the message.
        QTest::newRow("ssl mode") << QByteArray("[ODBC]\nDRIVER=PostgreSQL\nSSLMODE=require host=elsewhere\n")
                                  << QStringLiteral("数据源文件 %1 里的 SSLMODE=require host=elsewhere 不认识"
                                                    "（可用：disable allow prefer require verify-ca verify-full）。");
        const QString password = QStringLiteral(
            "数据源文件里写着密码，程序不会用它连接：%1\n"
            "密码不能明文留在这个文件里。请删去 PWD（或 PASSWORD）这一项，把密码放进 libpq 的密码文件"
            "（~/.pgpass，或环境变量 PGPASSFILE 指定的文件，只许本人读写），一行写一个：主机:端口:数据库:用户:密码。");
        QTest::newRow("password after the user, on one line")
            << QByteArray("[ODBC]\nDRIVER=PostgreSQL\nSERVER=127.0.0.1\nPORT=1\nUID=vandrel;PWD=Secret123\n") << password;
        // The password can be noticed only after the file has been decoded, so the check has to
        // work on the decoded text and not on the raw bytes.
        QTest::newRow("password, the file in UTF-16")
            << QByteArray(QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)(
                   QStringLiteral("[ODBC]\r\nDRIVER=PostgreSQL\r\nPWD=Secret123\r\n")))
            << password;
        // Here the word PostgreSQL occurs but no usable [ODBC] section does. The message therefore
        // differs from the one for files that do not mention PostgreSQL at all.
        const QString unreadable = QStringLiteral(
            "数据源文件 %1 写着 PostgreSQL，却不能当作数据源读取：其中没有 [ODBC] 这一节和它的 DRIVER。\n"
            "程序不会改用本机的数据库文件。请在 DRIVER、SERVER 等各项之前加上一行 [ODBC]。");
        QTest::newRow("PostgreSQL without its [ODBC] line")
            << QByteArray("DRIVER=PostgreSQL\nSERVER=127.0.0.1\nPORT=1\nUID=u\n") << unreadable;
        QTest::newRow("PostgreSQL in another section only") << QByteArray("[Vandrel]\nDRIVER={PostgreSQL Unicode}\nSERVER=h\n")
                                                         << unreadable;
    }
    // The shop's SQLite file beside it is not a fallback: the counter would sell from another stock.
    void refusedBeforeAnyConnection()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // A working database file is put beside the bad data source, so a program that fell back
        // to it would open without an error and fail the check below.
        QVERIFY(DatabaseFile::create(dir.filePath("data/shujuku.db"), {TestFolder::schemaSql()}));
        writeFile(dir.filePath("data/data.dsn"), text);
        Mod::setProgramFolder(dir.path());
        const Outcome o = Mod::OpenDatabase();
        QVERIFY(!o);
        // The message is compared whole, so the reason, the offending value and the path must all
        // be right.
        QCOMPARE(o.message, message.arg(QDir::toNativeSeparators(dir.filePath("data/data.dsn"))));
        QVERIFY(!Mod::isOpen());
        // The password itself must not show up in the text that is put before the operator.
        QVERIFY(!o.message.contains(QStringLiteral("Secret123")));
    }

    void unreachableServerIsNamed()
    {
        if (!QSqlDatabase::isDriverAvailable("QPSQL"))
            QSKIP("Qt's PostgreSQL driver is not installed");
        QTemporaryDir dir;
        // port 1 on the loopback address: nothing listens, the refusal comes at once
        writeFile(dir.filePath("data/data.dsn"), "[ODBC]\nDRIVER=PostgreSQL\nSERVER=127.0.0.1\nPORT=1\nDATABASE=shop\nUID=kasse\n");
        Mod::setProgramFolder(dir.path());
        const Outcome o = Mod::OpenDatabase();
        QVERIFY(!o);
        // The beginning names server, port, database and user and the end names the data source
        // file. The text between them comes from the client library and is left open.
        QVERIFY2(o.message.startsWith(QStringLiteral("无法连接服务器 127.0.0.1:1 上的数据库 shop（用户 kasse）：\n")),
                 qPrintable(o.message));
        QVERIFY(o.message.endsWith(QStringLiteral("（数据源文件：%1）").arg(QDir::toNativeSeparators(dir.filePath("data/data.dsn")))));
        QVERIFY(!Mod::isOpen());
        // A failed connection must not create a local database file in passing.
        QVERIFY(!QFile::exists(dir.filePath("data/shujuku.db")));
    }

    // A primary and its standby: both tried, the one that takes writes used, each named.
    void severalServersAreNamedEach()
    {
        if (!QSqlDatabase::isDriverAvailable("QPSQL"))
            QSKIP("Qt's PostgreSQL driver is not installed");
        QTemporaryDir dir;
        writeFile(dir.filePath("data/data.dsn"),
                  "[ODBC]\nDRIVER=PostgreSQL\nSERVER=127.0.0.1, 127.0.0.2\nPORT=1\nDATABASE=shop\nUID=kasse\n");
        Mod::setProgramFolder(dir.path());
        const Outcome o = Mod::OpenDatabase();
        QVERIFY(!o);
        QVERIFY2(o.message.startsWith(QStringLiteral("无法连接服务器 127.0.0.1:1,127.0.0.2:1 上的数据库 shop（用户 kasse）：\n")),
                 qPrintable(o.message));
        // libpq tried both
        QVERIFY2(o.message.contains(QLatin1String("127.0.0.1")) && o.message.count(QLatin1String("failed")) == 2, qPrintable(o.message));
    }

    // data.dsn as editors save it. Each names a server where nothing listens: the counter
    // must try that server, never open the shop's file beside it (nor back it up).
    void dsnInEveryEncoding_data()
    {
        // The bytes are written to the file just as they stand. The second column holds the
        // expected refusal, with %1 for the path.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refused");  // empty: read, the server is tried
        // The database and user names contain Chinese characters, so a wrong guess at the encoding
        // shows in the connection message even where the plain ASCII keys would survive it.
        const QString text = QStringLiteral("; 门店的服务器\r\n[ODBC]\r\nDRIVER=PostgreSQL\r\nSERVER=127.0.0.1\r\nPORT=1\r\n"
                                            "DATABASE=门店\r\nUID=收银1\r\n");
        using E = QStringConverter;
        // Five encodings, each with and without a byte order mark, give ten rows. Without the mark
        // the program has to recognise the encoding from the bytes alone.
        for (const auto &[name, encoding] : {std::pair{"UTF-8", E::Utf8}, {"UTF-16LE", E::Utf16LE}, {"UTF-16BE", E::Utf16BE},
                                             {"UTF-32LE", E::Utf32LE}, {"UTF-32BE", E::Utf32BE}}) {
            QTest::addRow("%s with a byte order mark", name)
                << QByteArray(QStringEncoder(encoding, E::Flag::WriteBom)(text)) << QString();
            QTest::addRow("%s without one", name) << QByteArray(QStringEncoder(encoding)(text)) << QString();
        }
        QStringEncoder gbk("GBK");
        // Whether Qt knows GBK depends on how it was built, so a missing encoder is reported here
        // and not as a puzzling failure later.
        QVERIFY(gbk.isValid());
        QTest::newRow("GBK, as Notepad saves it on a Chinese Windows") << QByteArray(gbk(text)) << QString();

        const QString noEncoding = QStringLiteral("数据源文件 %1 不能当作数据源读取：它不是 UTF-8、UTF-16、UTF-32 或 GBK 编码的文本。\n"
                                                  "程序不会改用本机的数据库文件。请把它另存为 UTF-8 编码的文本。");
        // Expected where the bytes do decode but nothing in the text names a driver. The message
        // offers both ways out: complete the file, or delete it to use the local database.
        const QString noDriver = QStringLiteral("数据源文件 %1 不能当作数据源读取：其中没有 [ODBC] 这一节和它的 DRIVER。\n"
                                                "程序不会改用本机的数据库文件。要连接服务器，请按 README 写好这个文件；"
                                                "要用本机的数据库文件，请删去它。");
        QTest::newRow("bytes of no text") << QByteArray("[ODBC]\nDRIVER=PostgreSQL\nSERVER=\xff\xfe\xfd\n") << noEncoding;
        // Without its last byte the UTF-16 text has an odd length, so its final character is
        // incomplete and the file must be refused as a whole.
        QTest::newRow("UTF-16 cut off mid-character") << QByteArray(QStringEncoder(E::Utf16LE)(text)).chopped(1) << noEncoding;
        QTest::newRow("an empty file") << QByteArray() << noDriver;
        QTest::newRow("no driver") << QByteArray("[ODBC]\nSERVER=127.0.0.1\nPORT=1\n") << noDriver;
        QTest::newRow("a text that is no data source") << QByteArray("服务器在 10.0.0.5\n") << noDriver;
    }
    void dsnInEveryEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refused);
        // Rows that expect a refusal never reach the driver and run without it; only the rows that
        // try the server need it.
        if (refused.isEmpty() && !QSqlDatabase::isDriverAvailable("QPSQL"))
            QSKIP("Qt's PostgreSQL driver is not installed");
        QTemporaryDir dir;
        QVERIFY(DatabaseFile::create(dir.filePath("data/shujuku.db"), {TestFolder::schemaSql()}));
        writeFile(dir.filePath("data/data.dsn"), bytes);
        // Hidden files are listed too, so a journal or a backup folder that appears in passing
        // would be noticed.
        const QStringList before = QDir(dir.filePath("data")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        Mod::setProgramFolder(dir.path());
        const Outcome o = Mod::OpenDatabase();
        QVERIFY(!o);
        QVERIFY(!Mod::isOpen());
        const QString file = QDir::toNativeSeparators(dir.filePath("data/data.dsn"));
        if (refused.isEmpty()) {
            // The names in the message prove the decoding: database and user come out in their
            // Chinese spelling.
            QVERIFY2(o.message.startsWith(QStringLiteral("无法连接服务器 127.0.0.1:1 上的数据库 门店（用户 收银1）：\n")),
                     qPrintable(o.message));
            QVERIFY(o.message.endsWith(QStringLiteral("（数据源文件：%1）").arg(file)));
        } else {
            QCOMPARE(o.message, refused.arg(file));
        }
        // the shop's file was not opened, nor copied
        QCOMPARE(QDir(dir.filePath("data")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    }

    void unreadableDsnIsNotIgnored()
    {
        QTemporaryDir dir;
        QVERIFY(DatabaseFile::create(dir.filePath("data/shujuku.db"), {TestFolder::schemaSql()}));
        // Something by that name exists but cannot be read. It must stop the program, because
        // treating it as absent would open the local file.
        QVERIFY(QDir().mkpath(dir.filePath("data/data.dsn")));  // a folder: cannot be read as a file
        Mod::setProgramFolder(dir.path());
        const Outcome o = Mod::OpenDatabase();
        QVERIFY(!o);
        QCOMPARE(o.message, QStringLiteral("无法读取数据源文件：%1").arg(QDir::toNativeSeparators(dir.filePath("data/data.dsn"))));
    }

    // pg_demo.sql is demo.sql with a transaction around it; they must not drift apart.
    void serverDemoHoldsTheDemoRows()
    {
        // Both scripts are cut into statements and compared in order. The transaction's begin and
        // commit are taken off first, since those two are the only difference allowed.
        QStringList server = DatabaseFile::splitStatements(sourceFile("data/pg_demo.sql"));
        // An unreadable script gives an empty list, and taking the first entry from that is not
        // allowed.
        QVERIFY(!server.isEmpty());
        QCOMPARE(server.takeFirst(), QStringLiteral("begin"));
        QCOMPARE(server.takeLast(), QStringLiteral("commit"));
        QCOMPARE(server, DatabaseFile::splitStatements(TestFolder::demoSql()));
    }

    void serverSchemaMatchesTheFile()
    {
        if (!TestFolder::onServer())
            QSKIP("needs VANDREL_TEST_PG");
        TestFolder f;
        QVERIFY2(f.ok(), qPrintable(f.error()));
        QVERIFY(Mod::connection().server());
        QStringList expected;
        // Translates the file's types into the server's, so "all1.sl integer" becomes "all1.sl
        // bigint". PostgreSQL's real has four bytes where SQLite's has eight, hence double
        // precision. The blank and the $ in the pattern keep column names out of the replacement.
        for (QString c : sqliteColumns()) {
            c.replace(QRegularExpression(" real$"), " double precision");
            c.replace(QRegularExpression(" integer$"), " bigint");
            expected << c;
        }
        // 22 columns in five tables. Without this check two empty lists could agree and prove
        // nothing.
        QCOMPARE(expected.size(), 5 + 4 + 1 + 6 + 6);
        QStringList actual;
        QStringList hidden;
        // array_position sorts the tables into the same order as the list above, which
        // alphabetical order would not. The program's own table of applied changes is left out.
        for (const QVariantList &r : f.rows("select table_name, column_name, data_type, is_identity, identity_generation "
                                            "from information_schema.columns where table_schema = 'public' "
                                            "and table_name <> 'vandrel_applied' order by array_position(array['all1','software','zhonglei','client','selldata']::text[], "
                                            "table_name::text), ordinal_position")) {
            // The row column exists only on the server, so it is collected apart. The rest must
            // match the file's columns exactly.
            if (r[1].toString() == Server::RowColumn)
                hidden << QStringLiteral("%1 %2 %3 %4").arg(r[0].toString(), r[2].toString(), r[3].toString(), r[4].toString());
            else
                actual << QStringLiteral("%1.%2 %3").arg(r[0].toString(), r[1].toString(), r[2].toString());
        }
        QCOMPARE(actual, expected);
        QCOMPARE(hidden, (QStringList{"all1 bigint YES ALWAYS", "software bigint YES ALWAYS", "zhonglei bigint YES ALWAYS",
                                      "client bigint YES ALWAYS", "selldata bigint YES ALWAYS"}));
        // vandrel_row is each table's last column
        QCOMPARE(f.value("select count(*) from information_schema.columns c where column_name = 'vandrel_row' and "
                         "ordinal_position = (select max(ordinal_position) from information_schema.columns d "
                         "where d.table_name = c.table_name and d.table_schema = c.table_schema)").toInt(), 5);
    }

    void serverDemoEqualsFileDemo()
    {
        if (!TestFolder::onServer())
            QSKIP("needs VANDREL_TEST_PG");
        QMap<QString, QList<QVariantList>> fileRows;
        // The process number in the name keeps two runs on one machine apart; a file left by an
        // earlier run is removed next.
        const QString path = QDir::temp().filePath(QStringLiteral("vandrel-demo-%1.db").arg(QCoreApplication::applicationPid()));
        QFile::remove(path);
        QVERIFY(DatabaseFile::create(path, {TestFolder::schemaSql(), TestFolder::demoSql()}));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            for (const char *t : {"all1", "software", "zhonglei", "client", "selldata"}) {
                // rowid is the order of insertion here, the order that the server side has to
                // reproduce.
                QVERIFY(q.exec(QStringLiteral("select * from %1 order by rowid").arg(QLatin1String(t))));
                while (q.next()) {
                    QVariantList row;
                    for (int c = 0; c < q.record().count(); ++c)
                        row << q.value(c);
                    fileRows[QLatin1String(t)] << row;
                }
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("demo"));
        QFile::remove(path);

        TestFolder f;
        QVERIFY(f.ok());
        // The script brings its own begin and commit, so it is sent as it stands.
        QVERIFY(f.exec(sourceFile("data/pg_demo.sql")));
        // Compares types and order as well as values. A "select *" on the server must therefore
        // give neither the extra row column nor another order.
        for (auto it = fileRows.cbegin(); it != fileRows.cend(); ++it)
            QCOMPARE(f.rows(QStringLiteral("select * from %1").arg(it.key())), it.value());
    }

    void rewriteForRowOrder_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");  // empty: run as it is
        // A star is spelled out as the shop's own columns, because the server's star would bring
        // vandrel_row with it.
        const QString all1 = QStringLiteral("select \"zl\", \"xh\", \"sj\", \"bj\", \"sl\" from all1");
        QTest::newRow("whole table") << "select * from client"
                                     << "select \"xm\", \"dh\", \"shj\", \"email\", \"dz\", \"gzdw\" from client order by vandrel_row";
        QTest::newRow("category query") << "select * from all1 where zl='chip'" << all1 + " where zl='chip' order by vandrel_row";
        // The words "order by" and "limit" stand inside a quoted text here and must not be taken
        // for clauses; the real ordering goes behind the closing quote.
        QTest::newRow("keywords inside a text stay text") << "SELECT * FROM all1 WHERE xh = 'x order by y limit 3'"
                                                           << all1 + " WHERE xh = 'x order by y limit 3' order by vandrel_row";
        // The query's own ordering keeps its rank. vandrel_row only decides between equal prices,
        // and it has to stand before the limit.
        QTest::newRow("an ordering of its own goes first") << "select * from all1 where sl > 0 order by sj desc limit 5"
                                                            << all1 + " where sl > 0 order by sj desc, vandrel_row limit 5";
        QTest::newRow("columns named") << "select xh, sl from all1 where zl = ?;" << "select xh, sl from all1 where zl = ? order by vandrel_row";
        // The ordering and the limit belong to the inner select, which stays as it is; the outer
        // one has none and gets its own.
        QTest::newRow("nested select") << "select * from all1 where xh in (select mc from software order by mc limit 1)"
                                       << all1 + " where xh in (select mc from software order by mc limit 1) order by vandrel_row";
        // From here on the rows cannot be tied to single rows of one known table, so the text has
        // to pass through unchanged.
        QTest::newRow("count") << "select count(*) from all1" << QString();
        QTest::newRow("two tables") << "select * from all1, software" << QString();
        QTest::newRow("join") << "select * from all1 join software on mc = xh" << QString();
        QTest::newRow("grouped") << "select * from all1 group by zl" << QString();
        QTest::newRow("no such table") << "select * from nothing" << QString();
    }
    void rewriteForRowOrder()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        if (!TestFolder::onServer())
            QSKIP("needs VANDREL_TEST_PG");
        TestFolder f;
        QVERIFY(f.ok());
        Server::Rewrite r;
        // Leaving a statement alone is a success too: the call returns true and rewritten tells
        // the two cases apart.
        QVERIFY(Server::inRowOrder(sql, &r));
        QCOMPARE(r.sql, expected.isEmpty() ? sql : expected);
        QCOMPARE(r.rewritten, !expected.isEmpty());
        // A rewritten text must also run, not just look right. Statements with a placeholder are
        // left out, as there is no value here to bind.
        if (r.rewritten && !sql.contains('?')) {
            QStringList values;
            QVERIFY(Mod::readColumn(sql, 0, &values));
        }
    }

    void tableWithoutRowColumnIsRefused()
    {
        if (!TestFolder::onServer())
            QSKIP("needs VANDREL_TEST_PG");
        // TestFolder makes this table without the row column, so nothing fixes the order of its
        // rows.
        TestFolder f("create table extra (mc text); insert into extra values ('x');");
        QVERIFY(f.ok());
        QStringList out;
        const Outcome o = Mod::readColumn("select * from extra", 0, &out);
        // The read fails as a whole instead of giving rows in a chance order, because picks go by
        // position.
        QVERIFY(!o);
        QCOMPARE(o.message, QStringLiteral("服务器上的表 extra 没有 vandrel_row 列，程序不能按固定的顺序读它："
                                           "请用 data/pg_schema.sql 建立表（见 README）。"));
    }

    // A server moves a row that is changed; the program's rows keep their order on both
    // engines, so a pick by position still finds the row its list showed.
    void changedRowsKeepTheirPlace()
    {
        TestFolder f("insert into all1 values ('chip','A',1,2,3),('chip','B',4,5,6),('chip','C',7,8,9);"
                     "insert into client values ('甲','1','','','',''),('乙','2','','','','');");
        QVERIFY2(f.ok(), qPrintable(f.error()));
        // Three separate updates take the stock from 3 to 6, and each one writes a new version of
        // the row on the server.
        for (int i = 0; i < 3; ++i)
            QVERIFY(Mod::execute("update all1 set sl = sl + 1 where xh = ?", {"A"}));
        QVERIFY(Mod::execute("update client set dh = '9' where xm = ?", {"甲"}));
        if (Mod::connection().server()) {
            // without an ordering the server shows the changed row last
            QSqlQuery raw(Mod::conn());
            // Goes straight to the driver, past the rewriting. PostgreSQL stores a changed row as
            // a new version at another place, so A is no longer the first, and the checks below
            // are worth something.
            QVERIFY(raw.exec("select xh from all1"));
            QVERIFY(raw.next());
            QCOMPARE(raw.value(0).toString(), QStringLiteral("B"));
        }
        Mod::LoadHardwareQueries();
        QStringList names;
        // Column 1 of the category query is xh. The names must come in the order of insertion on
        // either engine.
        QVERIFY(Mod::readColumn(Mod::hwQuery[0], 1, &names));
        QCOMPARE(names, (QStringList{"A", "B", "C"}));
        QVariantList row;
        bool found = false;
        QVERIFY(Mod::readRowAt(Mod::hwQuery[0], 0, &row, &found));
        QVERIFY(found);
        // Position 0 in the list and position 0 in the single read must mean the same row, here A
        // with the stock of 6.
        QCOMPARE(row, (QVariantList{"chip", "A", 1.0, 2.0, 6}));
        Outcome o;
        auto rs = Recordset::open("select * from client", &o);
        QVERIFY(o);
        QCOMPARE(rs->RecordCount(), 2);
        QCOMPARE(rs->fieldNames(), (QStringList{"xm", "dh", "shj", "email", "dz", "gzdw"}));
        QCOMPARE(rs->value(0).toString(), QStringLiteral("甲"));
        QVERIFY(rs->isEditable());
        // the row edits find their row by its identity, also after the row moved
        rs->setValue(2, "139");
        // Nothing has moved the cursor since opening, so this changes the first row: 甲 gets 139 in
        // column 2.
        QVERIFY(rs->Update());
        rs->AddNew();
        rs->setValue(0, "丙");
        // Only xm was set. The untouched dh is stored as NULL, which the coalesce in the check
        // below makes visible.
        QVERIFY(rs->Update());
        rs->MoveFirst();
        rs->MoveNext();
        // MoveFirst and MoveNext lead to the second row, 乙, so 甲 and the new 丙 remain.
        QVERIFY(rs->Delete());
        QCOMPARE(f.rows("select xm, coalesce(dh, 'NULL'), shj from client"),
                 (QList<QVariantList>{{"甲", "9", "139"}, {"丙", "NULL", ""}}));
        rs->MoveLast();
        rs->setValue(1, "3");
        // The row added a moment ago is edited again through the same recordset, so its identity
        // has to be known without reopening the list.
        QVERIFY(rs->Update());
        QCOMPARE(f.rows("select xm, dh from client"), (QList<QVariantList>{{"甲", "9"}, {"丙", "3"}}));
    }

    void serverMessagesArePlain_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("plain");
        // The severity word, the CONTEXT lines, the quoted statement with its caret and the code
        // in brackets go; the server's sentence stays.
        QTest::newRow("raised") << "ERROR:  B 锁定\nCONTEXT:  PL/pgSQL function refuse() line 1 at RAISE\n(P0001)" << "B 锁定";
        QTest::newRow("with the statement") << "ERROR:  relation \"selldata\" does not exist\nLINE 1: PREPARE qpsqlpstmt_1 AS "
                                               "select * from selldata\n                                            ^\n(42P01)"
                                            << "relation \"selldata\" does not exist";
        // DETAIL and HINT are kept, since they name the value that clashed and a way out.
        QTest::newRow("detail and hint kept") << "ERROR:  duplicate key value violates unique constraint \"k\"\n"
                                                 "DETAIL:  Key (xh)=(A) already exists.\nHINT:  Use another.\n(23505)"
                                              << "duplicate key value violates unique constraint \"k\"\n"
                                                 "DETAIL:  Key (xh)=(A) already exists.\nHINT:  Use another.";
        // The lines that the client library adds after the server's own sentence are dropped as
        // well.
        QTest::newRow("connection") << "FATAL:  terminating connection due to administrator command\nserver closed the "
                                       "connection unexpectedly\n\tThis probably means the server terminated abnormally\n()"
                                    << "terminating connection due to administrator command";
        QTest::newRow("no severity") << "no connection to the server\n" << "no connection to the server";
    }
    void serverMessagesArePlain()
    {
        QFETCH(QString, raw);
        QFETCH(QString, plain);
        QCOMPARE(Server::plainMessage(raw), plain);
    }

    void serverStatesSayWhatHappened_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("text");
        // text is the start of the message for that SQLSTATE. The two rows with an empty text are
        // lost connections, whose whole message is built in the test.
        QTest::newRow("undefined table") << "42P01" << "数据库里缺少这个窗口需要的表或列：";
        QTest::newRow("undefined column") << "42703" << "数据库里缺少这个窗口需要的表或列：";
        QTest::newRow("read only") << "25006" << "数据库是只读的，这次修改不能保存：";
        QTest::newRow("disk full") << "53100" << "数据库服务器的磁盘已满，这次修改不能保存：";
        QTest::newRow("too many connections") << "53300" << "数据库服务器的连接数已满，请稍后再试：";
        QTest::newRow("connection failure") << "08006" << "";
        QTest::newRow("server shut down") << "57P01" << "";
        // Lock timeout, serialization failure and deadlock share one message, because the answer
        // is the same for all three: try again.
        QTest::newRow("lock timeout") << "55P03" << "另一个柜台正在修改同样的记录，这次操作没有完成，请再试一次：";
        QTest::newRow("serialization") << "40001" << "另一个柜台正在修改同样的记录，这次操作没有完成，请再试一次：";
        QTest::newRow("deadlock") << "40P01" << "另一个柜台正在修改同样的记录，这次操作没有完成，请再试一次：";
        QTest::newRow("privilege") << "42501" << "数据库用户没有做这件事的权限：";
        QTest::newRow("any other") << "22012" << "数据库错误：";
    }
    // The state as the server reports it, through the driver, to the message the window shows.
    void serverStatesSayWhatHappened()
    {
        QFETCH(QString, state);
        QFETCH(QString, text);
        if (!TestFolder::onServer())
            QSKIP("needs VANDREL_TEST_PG");
        TestFolder f("insert into all1 values ('chip','A',1,2,3);");
        QVERIFY(f.ok());
        // The trigger raises an error with the wanted state on any update of all1, so rare states
        // such as a full disk can be produced at will. Quotes are doubled because the body is
        // itself a quoted text.
        QVERIFY(f.exec(QStringLiteral("create function fail() returns trigger language plpgsql as "
                                      "'begin raise exception ''服务器拒绝'' using errcode = ''%1''; end';"
                                      "create trigger fail before update on all1 for each row execute function fail()")
                           .arg(state)));
        // The state travels through the driver like a real one; only its cause is made up.
        const Outcome o = Mod::execute("update all1 set sl = sl + ? where xh = ?", {1, "A"});
        QVERIFY(!o);
        const QString place = Server::place();
        QVERIFY(place.startsWith(QStringLiteral("服务器 ")));
        // a lost connection's state on a write: it may have been applied, and is never repeated
        const bool lost = state.startsWith("08") || state.startsWith("57");
        // The two flags go together here because this was a write: the server may have carried it
        // out before the line broke.
        QCOMPARE(o.connectionLost, lost);
        QCOMPARE(o.maybeApplied, lost);
        // An unclassified state shows just the server's sentence. Known states also name the
        // server, and a lost line adds advice not to repeat the change.
        if (state == "22012")
            QCOMPARE(o.message, text + QStringLiteral("服务器拒绝"));
        else if (lost)
            QCOMPARE(o.message, QStringLiteral("与数据库服务器的连接断开了：") + place
                                    + QStringLiteral("\n这次修改已经送到服务器，可能已经保存，也可能没有。请不要重做：连接恢复后先打开库存查看，"
                                                     "看这次修改是否已经生效。\n（服务器拒绝）"));
        else
            QCOMPARE(o.message, text + place + QStringLiteral("\n（服务器拒绝）"));
        // The trigger refused before the row was changed. The connection itself is still up, as
        // only its state code was imitated.
        QCOMPARE(f.value("select sl from all1").toInt(), 3);
    }

    void readOnlyAndMissingTablesOnTheServer()
    {
        if (!TestFolder::onServer())
            QSKIP("needs VANDREL_TEST_PG");
        TestFolder f("insert into all1 values ('chip','A',1,2,3);");
        QVERIFY(f.ok());
        // This has to come before the session is made read-only, since dropping a table is a write
        // as well.
        QVERIFY(f.exec("drop table selldata"));
        Outcome o;
        Recordset::open("select * from selldata", &o);
        QVERIFY(!o);
        QVERIFY2(o.message.startsWith(QStringLiteral("数据库里缺少这个窗口需要的表或列：服务器 ")), qPrintable(o.message));
        QVERIFY(o.message.contains("\"selldata\""));
        // Sets the default for the transactions that follow in this session, so the next update
        // meets a read-only database.
        QVERIFY(f.exec("set default_transaction_read_only = on"));
        o = Mod::execute("update all1 set sl = sl + 1 where xh = ?", {"A"});
        QVERIFY(!o);
        QVERIFY2(o.message.startsWith(QStringLiteral("数据库是只读的，这次修改不能保存：服务器 ")), qPrintable(o.message));
        QCOMPARE(f.value("select sl from all1").toInt(), 3);
    }

    // The server ends the counter's connection (restart, network): the next action
    // finds it before sending anything, connects again and goes on.
    // Each statement text is prepared once on a connection and then runs in one round
    // trip; what it reads and writes stays what a statement of its own would give.
    void statementsArePreparedOnce()
    {
        if (!TestFolder::onServer())
            QSKIP("needs VANDREL_TEST_PG");
        TestFolder f("insert into all1 values ('chip','A',1,2,3),('chip','B',4,5,6);");
        QVERIFY(f.ok());
        const QString update = QStringLiteral("update all1 set sl = sl + ? where xh = ?");
        // Asks the server's own list of prepared statements for this session. A failed query gives
        // -1, which equals no expected count.
        const auto preparedUpdates = [] {
            QStringList texts;
            const Outcome o = Mod::readColumn("select statement from pg_prepared_statements where statement like '%update all1 set sl%'",
                                              0, &texts);
            return o ? texts.size() : -1;
        };
        // Adds 1, 2 and 3, so the stock goes from 3 to 9. Three runs with different values must
        // still leave a single prepared statement.
        for (int i = 1; i <= 3; ++i) {
            const Outcome o = Mod::execute(update, {i, "A"});
            QVERIFY2(o, qPrintable(o.message));
        }
        QCOMPARE(f.value("select sl from all1 where xh = 'A'").toInt(), 9);
        QCOMPARE(preparedUpdates(), 1);

        // a reader not yet at the end keeps its rows while the same statement runs again
        const QString read = QStringLiteral("select xh, sl from all1 where xh = ?");
        {
            QSqlQuery first(Mod::conn());
            QVERIFY(Mod::connection().read(first, read, {"A"}));
            // One row has been fetched, but the end has not been seen, so the first query still
            // occupies its statement when the second one starts with the same text.
            QVERIFY(first.next());
            QSqlQuery second(Mod::conn());
            QVERIFY(Mod::connection().read(second, read, {"B"}));
            QVERIFY(second.next());
            QCOMPARE(first.value(0).toString() + second.value(0).toString(), QStringLiteral("AB"));
            // Moving on from A must give the end of the first result, not a row of the second.
            QVERIFY(!first.next());
        }

        // a pick, a read that found nothing and a list let go leave their statement free:
        // the next one runs on it, in one round trip, instead of preparing it again
        const auto preparedName = [](const QString &like) {
            // The name of the one prepared statement whose text matches. None or several give an
            // empty text, so a second copy of the same statement makes the test fail. The query
            // leaves itself out of the search.
            QStringList names;
            const Outcome o = Mod::readColumn(
                QStringLiteral("select name from pg_prepared_statements where statement like '%1' "
                               "and statement not like '%pg_prepared_statements%'").arg(like), 0, &names);
            return o && names.size() == 1 ? names[0] : QString();
        };
        Mod::LoadHardwareQueries();
        const Query chips = Query::of(Mod::hwQuery[0]);
        QString pickName, emptyName, listName;
        for (int i = 0; i < 3; ++i) {
            QVariantList row;
            bool found = false;
            // Position 1 is the second chip, B; this read fetches a single row by limit and
            // offset.
            QVERIFY(Mod::readRowAt(chips, 1, &row, &found));
            QVERIFY(found);
            QCOMPARE(row.value(1).toString(), QStringLiteral("B"));
            QSqlQuery none(Mod::conn());
            QVERIFY(Mod::connection().read(none, read, {"无此型号"}));
            // A result without rows is at its end after the first next(), which has to be enough
            // to free the statement.
            QVERIFY(!none.next());
            {
                // The recordset lives only in this block, so its statement is free again before
                // the names are looked up.
                Outcome opened;
                auto list = Recordset::open(chips, &opened);
                QVERIFY(opened);
                QCOMPARE(list->RecordCount(), 2);
            }
            const QString pick = preparedName(QStringLiteral("%limit 1 offset%"));
            const QString empty = preparedName(QStringLiteral("%select xh, sl from all1 where xh = %"));
            const QString listed = preparedName(QStringLiteral("%from all1 where zl=%order by vandrel_row"));
            QVERIFY(!pick.isEmpty() && !empty.isEmpty() && !listed.isEmpty());
            // The first round notes the names. In the two later rounds the same names must come
            // back, which shows that the statements were used again and not prepared anew.
            if (i == 0) {
                pickName = pick;
                emptyName = empty;
                listName = listed;
            }
            QCOMPARE(pick, pickName);
            QCOMPARE(empty, emptyName);
            QCOMPARE(listed, listName);
        }

        // a table that gained a column: the kept statement is prepared again, not refused
        const QString all = QStringLiteral("select * from all1 where xh = ? order by vandrel_row");
        // The five columns and vandrel_row make 6, as this text goes to the engine directly with
        // its ordering written out. After the alter there are 7.
        for (const int columns : {6, 7}) {
            QSqlQuery q(Mod::conn());
            const Outcome o = Mod::connection().read(q, all, {"B"});
            QVERIFY2(o, qPrintable(o.message));
            QVERIFY(q.next());
            QCOMPARE(q.record().count(), columns);
            // Reading to the end frees the statement, so the second round meets the kept one.
            // PostgreSQL refuses to run a prepared statement whose result columns have changed, so
            // it has to be prepared again.
            while (q.next()) {
            }
            if (columns == 6)
                QVERIFY(Mod::execute("alter table all1 add column extra integer default 7"));
        }

        // a connection made again prepares anew: nothing of the old one is freed on it
        QVERIFY(Mod::reconnect());
        // Prepared statements belong to one server session, so the new connection starts with
        // none.
        QCOMPARE(preparedUpdates(), 0);
        const Outcome o = Mod::execute(update, {1, "B"});
        QVERIFY2(o, qPrintable(o.message));
        // B started with 6 and gets 1.
        QCOMPARE(f.value("select sl from all1 where xh = 'B'").toInt(), 7);
        QCOMPARE(preparedUpdates(), 1);
    }

    // A long parameter goes to the server as it is, byte for byte, also while the driver is
    // still handing over another read's rows; the server's refusal reads as through the driver.
    void aLongParameterGoesAsItIs_data()
    {
        // Decides whether another query is still in the middle of its rows when the long parameter
        // is sent.
        QTest::addColumn<bool>("busy");
        QTest::newRow("the connection idle") << false;
        QTest::newRow("the connection still giving another read's rows") << true;
    }
    // The server ends the connection while the read runs: it is made again and the read
    // goes once more, as every read does.
    void aLongParameterReadGoesOnOnANewConnection()
    {
        if (!TestFolder::onServer())
            QSKIP("needs VANDREL_TEST_PG");
        TestFolder f("");
        QVERIFY(f.ok());
        // The number of the server process behind the present connection. It is the target for the
        // other client and later the proof that the connection is a new one.
        const qint64 pid = f.value("select pg_backend_pid()").toLongLong();
        QVERIFY(pid > 0);
        QProcess end;
        // A separate psql waits 0.3 seconds and then ends the program's connection. The read below
        // sleeps for a whole second, so it is cut off while running.
        end.start(QStringLiteral("psql"), {QString::fromLocal8Bit(qgetenv("VANDREL_TEST_PG")), "-qAt", "-c",
                                           QStringLiteral("select pg_sleep(0.3); select pg_terminate_backend(%1)").arg(pid)});
        QVERIFY(end.waitForStarted());
        QList<QStringList> rows;
        // The second column returns the number of the server process that answered. The text in
        // the first must arrive intact with the repeated read.
        const Outcome o = Mod::connection().server()->readRows(QStringLiteral("select $1 || pg_sleep(1)::text, pg_backend_pid()::text"),
                                                               {QByteArray("九十")}, &rows, Access::Read);
        QVERIFY(end.waitForFinished());
        // The sleep prints an empty line and the kill prints t, so trimming leaves the t that
        // proves the connection was really ended.
        QCOMPARE(end.readAllStandardOutput().trimmed(), QByteArray("t"));
        QVERIFY2(o, qPrintable(o.message));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0], QStringLiteral("九十"));
        // Another process number means that the answer came over a new connection.
        QVERIFY(rows[0][1].toLongLong() != pid);
    }
    void aLongParameterGoesAsItIs()
    {
        QFETCH(bool, busy);
        if (!TestFolder::onServer())
            QSKIP("needs VANDREL_TEST_PG");
        TestFolder f("");
        QVERIFY(f.ok());
        ServerEngine *engine = Mod::connection().server();
        QVERIFY(engine);
        // Quote, backslash, placeholder and double quote would all be changed by careless quoting.
        // None of the parts contains a comma, because the server splits the text at commas.
        QStringList parts{QStringLiteral("a'b\\c"), QStringLiteral("九十"), QStringLiteral("$1 \"x\"")};
        // With 30000 numbers the parameter grows to about 170 KB.
        for (int i = 0; i < 30000; ++i)
            parts << QString::number(i);
        const QByteArray param = parts.join(QLatin1Char(',')).toUtf8();
        QSqlQuery other(Mod::connection().database());
        if (busy) {
            // rows handed over one at a time: the connection is busy until they are all read
            other.setForwardOnly(true);
            // One row of 100000 has been taken, so the driver's connection still has the rest to
            // hand over while the next call is made.
            QVERIFY(other.exec("select generate_series(1, 100000)") && other.next());
        }
        QStringList values;
        // The parts are numbered as they are split off. The first three come back, and with them
        // each one ending in 999, which samples the text to its very end.
        Outcome o = engine->readTexts(QStringLiteral("select p from unnest(string_to_array($1, ',')) with ordinality as t(p, n) "
                                                     "where n <= 3 or p like '%999' order by n"),
                                      param, &values, Access::Read);
        QVERIFY2(o, qPrintable(o.message));
        QStringList expected{parts[0], parts[1], parts[2]};
        // Gives 999, 1999 and so on up to 29999: thirty numbers after the three special parts.
        for (int i = 999; i < 30000; i += 1000)
            expected << QString::number(i);
        QCOMPARE(values, expected);
        QSqlQuery through(Mod::conn());
        // The same impossible cast goes once through the driver and once past it, and the operator
        // must get the same message from both.
        const Outcome driver = Mod::connection().read(through, "select ?::integer::text", {QStringLiteral("九十")});
        QVERIFY(!driver);
        o = engine->readTexts(QStringLiteral("select $1::integer::text"), QByteArray("九十"), &values, Access::Read);
        QVERIFY(!o);
        QCOMPARE(o.message, driver.message);
        // The 33 values of the earlier call must be gone, so a failed read cannot be mistaken for
        // an old result.
        QVERIFY(values.isEmpty());
        // An empty parameter arrives as an empty text and not as NULL: NULL joined with '!' would
        // be NULL, and the exclamation mark would be missing.
        o = engine->readTexts(QStringLiteral("select $1 || '!'"), QByteArray(), &values, Access::Read);
        QVERIFY2(o, qPrintable(o.message));
        QCOMPARE(values, QStringList{"!"});
    }

    void lostConnectionIsMadeAgain()
    {
        if (!TestFolder::onServer())
            QSKIP("needs VANDREL_TEST_PG");
        TestFolder f("insert into all1 values ('chip','A',1,2,3);");
        QVERIFY(f.ok());
        const qint64 pid = f.value("select pg_backend_pid()").toLongLong();
        QVERIFY(pid > 0);
        // A second connection to the same server, under a name of its own, stands in for the
        // administrator who ends the first.
        QVERIFY(Server::open(Server::readDsn(Server::dsnPath()), "other"));
        {
            // The block lets go of the query and its handle before the connection "other" is
            // removed.
            QSqlQuery kill(QSqlDatabase::database("other"));
            QVERIFY(kill.exec(QStringLiteral("select pg_terminate_backend(%1)").arg(pid)));
        }
        QSqlDatabase::removeDatabase("other");
        // The end of the line takes a moment to reach this side, so the check is repeated until it
        // has, or until Qt's time limit runs out.
        QTRY_VERIFY(serverEndedTheLine());
        QCoreApplication::processEvents();  // the operator's next action
        // The first change has to find the dead line and connect again before it sends anything;
        // the second runs on the new connection. 3 + 1 + 1 = 5 shows that neither was lost nor
        // done twice.
        for (int i = 0; i < 2; ++i) {
            const Outcome o = Mod::execute("update all1 set sl = sl + ? where xh = ?", {1, "A"});
            QVERIFY2(o, qPrintable(o.message));
        }
        QCOMPARE(f.value("select sl from all1").toInt(), 5);
        QVERIFY(f.value("select pg_backend_pid()").toLongLong() != pid);
    }

    void transactionsOnTheServer()
    {
        // There is no skip here: transactions must behave the same on the file and on the server.
        TestFolder f("insert into all1 values ('chip','A',1,2,10),('mem','B',1,2,10);");
        QVERIFY(f.ok());
        {
            // The block ends without a commit, so the destructor rolls back. The first update had
            // succeeded, and yet both stocks are 10 afterwards.
            Mod::Transaction t;
            QVERIFY(t.began());
            QVERIFY(Mod::execute("update all1 set sl = sl - ? where xh = ?", {2, "A"}));
            QVERIFY(!Mod::execute("update all1 set nothing = 1"));
        }
        QCOMPARE(f.rows("select sl from all1"), (QList<QVariantList>{{10}, {10}}));
        Mod::Transaction t;
        QVERIFY(Mod::execute("update all1 set sl = sl - ? where xh = ?", {2, "A"}));
        QVERIFY(Mod::execute("update all1 set sl = sl - ? where xh = ?", {2, "B"}));
        // Only commit() makes the two updates last, and it does so for both together: 10 − 2 = 8
        // in each row.
        QVERIFY(t.commit());
        QCOMPARE(f.rows("select sl from all1"), (QList<QVariantList>{{8}, {8}}));
    }

    // Forms that show the same list hold one copy of its rows; every opening still reads
    // them, so a change shows in the lists read after it and in none read before.
    void formsOnOneListHoldOneCopy()
    {
        if (!TestFolder::onServer())
            QSKIP("needs VANDREL_TEST_PG");
        TestFolder f("insert into all1 values ('chip','A',1,2,3),('chip','B',4,5,6),('mem','M',1,1,1);");
        QVERIFY(f.ok());
        Mod::LoadHardwareQueries();
        const Query chips = Query::of(Mod::hwQuery[0]);
        // Opens the chip list the way the forms do, paged and with the rows' keys kept. A failed
        // opening gives a null pointer, which the callers check.
        const auto open = [&] {
            Outcome o;
            auto rs = Recordset::open(chips, &o, 1, Recordset::Read::Paged, Recordset::Keys::Kept);
            return o ? rs : nullptr;
        };
        // The counter covers the whole process, so the test works with differences and not with
        // absolute numbers.
        const int before = ServerEngine::held().results;
        auto first = open(), second = open();
        QVERIFY(first && second);
        // Two recordsets are open, but only one more result is held.
        QCOMPARE(ServerEngine::held().results, before + 1);
        QCOMPARE(columnOf(*first, 0), (QStringList{"A", "B"}));
        QCOMPARE(columnOf(*second, 0), (QStringList{"A", "B"}));

        // Each change is paired with the names expected after it, building on the one before. The
        // second keeps the number of rows and alters one letter, so comparing counts would not be
        // enough to notice it.
        const struct {
            const char *change;
            QStringList names;
        } changes[] = {
            {"insert into all1 values ('chip','C',7,8,9)", {"A", "B", "C"}},
            {"update all1 set xh = 'b' where xh = 'B'", {"A", "b", "C"}},  // the same count, one text
            {"delete from all1 where xh = 'A'", {"b", "C"}},
        };
        for (const auto &c : changes) {
            // What the first form shows before the change; it must go on showing this until it is
            // filled again.
            const QStringList shown = columnOf(*first, 0);
            QVERIFY(Mod::execute(QString::fromLatin1(c.change)));
            auto third = open();
            QVERIFY(third);
            QCOMPARE(columnOf(*third, 0), c.names);
            QCOMPARE(columnOf(*first, 0), shown);
            QCOMPARE(columnOf(*second, 0), shown);
            // The old rows, still used by two forms, and the new rows of the third make two
            // results.
            QCOMPARE(ServerEngine::held().results, before + 2);
            // both forms refill: one copy again, the new rows with their keys
            first = open();
            second = open();
            third.reset();
            // Refilling both forms let go of the old rows, and they share the new ones with each
            // other even after the third form has gone.
            QCOMPARE(ServerEngine::held().results, before + 1);
            QCOMPARE(columnOf(*first, 0), c.names);
            QCOMPARE(columnOf(*second, 0), c.names);
            // The keys must be those of the new rows too, since editing finds its row by them.
            // Each is compared with the key the database gives for that name.
            for (int row = 0; row < c.names.size(); ++row)
                QCOMPARE(first->keyAt(row), f.value("select rowid from all1 where xh = ?", {c.names[row]}).toLongLong());
        }
        // a column the list does not show changes nothing of it: still one copy
        QVERIFY(Mod::execute("update all1 set sl = 99"));
        auto fourth = open();
        QCOMPARE(ServerEngine::held().results, before + 1);
        first.reset();
        second.reset();
        fourth.reset();
        // When the last form has let go, nothing may stay behind.
        QCOMPARE(ServerEngine::held().results, before);
    }

    // Held rows give each value as the driver gives it (type, null, value), also when
    // they are first looked at after the connection has closed (the counter offline).
    void heldRowsAreTheDriversValues()
    {
        if (!TestFolder::onServer())
            QSKIP("needs VANDREL_TEST_PG");
        // One column for each type, filled with the awkward values: the limits of each integer
        // size, infinities, NaN, a negative zero, empty texts, a row of nulls. Another 600 rows
        // make the list longer than one page.
        TestFolder f("create table odd (t text, v varchar(9), c char(3), i integer, s smallint, b bigint, "
                     "d double precision, r real, n numeric, y boolean, w date, "
                     "vandrel_row bigint generated always as identity primary key);"
                     "insert into odd values ('', 'x', 'ab', -7, 3, -9223372036854775808, 0.1, 1.5, 2.25, true, '2026-12-25'),"
                     "(null, null, null, null, null, null, null, null, null, null, null),"
                     "('九十', 'é', 'z', 2147483647, -32768, 9223372036854775807, 'Infinity', '-Infinity', 'NaN', false, null),"
                     "('a''\\\\b', '', '', 0, 0, 0, -0.0, 'NaN', -1e-5, null, '1999-01-01'),"
                     "('x', 'y', 'z', 1, 1, 5, 1e300, 3.4e38, 123456789012345678, true, null);"
                     "insert into odd (t, i, d) select 'row ' || g, g, g / 7.0 from generate_series(1, 600) g;");
        QVERIFY2(f.ok(), qPrintable(f.error()));
        // with the date column, a type the driver alone reads; then without it
        for (const bool withDate : {true, false}) {
            if (!withDate)
                QVERIFY(Mod::execute("alter table odd drop column w"));
            QSqlQuery plain(Mod::conn());
            // The plain driver read is the measure; its ordering is written out because it
            // bypasses the store's rewriting.
            QVERIFY(plain.exec("select * from odd order by vandrel_row"));
            QList<QVariantList> expected;
            while (plain.next()) {
                QVariantList row;
                // Leaves out vandrel_row, the last column, which a recordset does not show.
                for (int c = 0; c < plain.record().count() - 1; ++c)
                    row << plain.value(c);
                expected << row;
            }
            plain.finish();
            // 5 rows written by hand and 600 generated.
            QCOMPARE(expected.size(), 605);
            QCOMPARE(expected[0].size(), withDate ? 11 : 10);
            const qint64 heldBefore = ServerEngine::held().bytes;
            Outcome o;
            auto rs = Recordset::open(Query::of("select * from odd"), &o);
            QVERIFY2(o, qPrintable(o.message));
            QCOMPARE(rs->RecordCount(), expected.size());
            // the shop's own types are held as text, beside the keys
            if (!withDate)
                QVERIFY(ServerEngine::held().bytes - heldBefore > qint64(expected.size() * sizeof(qint64)));
            QCOMPARE(rs->valueAt(0, 1).toString(), QStringLiteral("x"));  // the first page, read now
            // From here on no server can be asked, so the rows not looked at yet must come from
            // what is held.
            Mod::closeConnection();
            for (int row = 0; row < expected.size(); ++row) {
                for (int c = 0; c < expected[row].size(); ++c) {
                    const QVariant want = expected[row][c], got = rs->valueAt(row, c);
                    const QString where = QStringLiteral("row %1 column %2: %3 %4 against %5 %6")
                                              .arg(row)
                                              .arg(c)
                                              .arg(QLatin1String(got.metaType().name()), got.toString(),
                                                   QLatin1String(want.metaType().name()), want.toString());
                    // Type, null and value are checked one by one. Values are compared as text
                    // because NaN is not equal to itself as a number.
                    QVERIFY2(got.metaType() == want.metaType(), qPrintable(where));
                    QVERIFY2(got.isNull() == want.isNull(), qPrintable(where));
                    QVERIFY2(got.toString() == want.toString(), qPrintable(where));
                }
            }
            // The next round needs the server again, and so does the tidying up of the test
            // folder.
            QVERIFY(Mod::connection().openServer(Server::readDsn(Server::dsnPath())));
        }
    }

    // The hardware window's range check binds the 64-bit bounds: the server's whole numbers take them.
    void stockFiguresAreSixtyFourBits()
    {
        // 9000000000 is beyond 32 bits, so the column and the way back through the driver both
        // have to carry 64.
        TestFolder f("insert into all1 values ('chip','A',1,2,9000000000);");
        QVERIFY(f.ok());
        Outcome o;
        // No stock can lie outside bounds this wide, so no row is expected. The point is that the
        // server accepts both extremes as parameters.
        auto hit = Recordset::open("select 1 from all1 where xh = ? and (coalesce(sl, 0) > ? or coalesce(sl, 0) < ?) limit 1", &o,
                                   {"A", std::numeric_limits<qint64>::max() - 1, std::numeric_limits<qint64>::min()});
        QVERIFY2(o, qPrintable(o.message));
        QCOMPARE(hit->RecordCount(), 0);
        // 2 to the power of 40 is 1099511627776, so the stock becomes 1108511627776. The qint64
        // cast comes before the shift because a 32-bit 1 cannot be shifted that far.
        QVERIFY(Mod::execute("update all1 set sl = coalesce(sl, 0) + ? where xh = ?", {qint64(1) << 40, "A"}));
        QCOMPARE(f.value("select sl from all1").toLongLong(), 9000000000LL + (qint64(1) << 40));
    }
};

QTEST_GUILESS_MAIN(tst_server)
#include "tst_server.moc"
