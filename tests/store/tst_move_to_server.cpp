// scripts/move-to-server.sh: a shop's file copied to an empty server, every text as
// it was (also an address holding a line "\."), or nothing copied and the real cause named.
#include "store/DatabaseFile.h"
#include "store/Mod.h"
#include "store/server/Server.h"
#include "support/TestFolder.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What one run of the script left behind: its exit code and what it wrote to its standard error.
struct Moved {
    // Stays -1 when the script did not start or did not finish in time, which no test here
    // accepts.
    int exitCode = -1;
    QString errors;
};

// Runs the script from the file at `file` into the test's database on the server.
Moved move(const QString &file)
{
    const Server::Dsn dsn = Server::readDsn(Server::dsnPath());
    const QString conninfo = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
                                 .arg(dsn.host, dsn.port, dsn.database, dsn.user);
    QProcess p;
    // The arguments go as a list and not through a shell, so the spaces in conninfo leave it one
    // argument and the file path needs no quoting.
    p.start(QStringLiteral(VANDREL_SOURCE_DIR "/scripts/move-to-server.sh"), {file, conninfo});
    Moved m;
    // Waits up to a minute. On a failed start or a timeout the untouched Moved goes back, and a
    // script still running is ended when p is destroyed.
    if (!p.waitForFinished(60000))
        return m;
    m.exitCode = p.exitCode();
    m.errors = QString::fromUtf8(p.readAllStandardError());
    return m;
}

} // namespace

// Each test prepares the server side with a TestFolder, writes a shop's file of its own into a
// temporary folder, runs move() between the two and then reads the server.
class tst_move_to_server : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // A skip in init() skips the test function about to run, so the tests below can count on a
        // server and on both tools.
        if (!TestFolder::onServer())
            QSKIP("needs the test server of VANDREL_TEST_PG");
        for (const char *tool : {"sqlite3", "psql"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }

    void textsArriveAsTheyWere()
    {
        TestFolder server;  // the schema, no rows
        QVERIFY2(server.ok(), qPrintable(server.error()));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("shop.db"));
        // The texts are those that a copy line by line could spoil: quotes, commas, a tab, line
        // ends, a backslash, \N (the mark for NULL in PostgreSQL's text COPY) and a line of \.
        // (its end of data). 0.1 + 0.2 needs 17 digits to come back as the same double.
        QVERIFY(DatabaseFile::create(
            file, {TestFolder::schemaSql(),
                   QStringLiteral(
                       "insert into client values ('甲', NULL, '', 'a\"b', '路' || char(10) || '\\.' || char(10) || '号', 'x,y');"
                       "insert into client values ('乙' || char(9) || '丙', '\\N', 'back\\slash', char(13) || char(10), '\\.', NULL);"
                       "insert into all1 values ('chip', '\\.', 1200.5, 0.1 + 0.2, 9223372036854775807);"
                       "insert into selldata values ('货', 1, 2, 3, 6, 3);")}));
        const Moved m = move(file);
        QVERIFY2(m.exitCode == 0, qPrintable(m.errors));
        // NULL stays NULL, "" stays ""
        QCOMPARE(server.rows(QStringLiteral("select xm, coalesce(dh, 'NULL'), shj, email, dz, coalesce(gzdw, 'NULL') "
                                            "from client order by rowid")),
                 (QList<QVariantList>{
                     {"甲", "NULL", "", "a\"b", "路\n\\.\n号", "x,y"},
                     {"乙\t丙", "\\N", "back\\slash", "\r\n", "\\.", "NULL"},
                 }));
        QCOMPARE(server.rows(QStringLiteral("select zl, xh, sj, bj from all1")),
                 (QList<QVariantList>{{"chip", "\\.", 1200.5, 0.1 + 0.2}}));  // every digit of a price
        // Compared as a whole number: the largest bigint has no exact double, so a comparison of
        // doubles could not tell it from its neighbours.
        QCOMPARE(server.value(QStringLiteral("select sl from all1")).toLongLong(), 9223372036854775807LL);
        QCOMPARE(server.value(QStringLiteral("select count(*) from selldata")).toInt(), 1);
    }

    void aValueTheServerCannotTakeIsNamed()
    {
        TestFolder server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("shop.db"));
        // The file accepts 'many' in a number column because a plain SQLite column type is an
        // affinity and not a check; the server's bigint column refuses it.
        QVERIFY(DatabaseFile::create(file, {TestFolder::schemaSql(),
                                            QStringLiteral("insert into client values ('甲','','','','','');"
                                                           "insert into selldata values ('货',1,2,'many',6,3);")}));
        const Moved m = move(file);
        QCOMPARE(m.exitCode, 1);
        QVERIFY2(m.errors.contains(QStringLiteral("invalid input syntax for type bigint: \"many\"")), qPrintable(m.errors));
        // The context line of COPY tells the table and the row, here the first of selldata.
        QVERIFY2(m.errors.contains(QStringLiteral("COPY selldata, line 1")), qPrintable(m.errors));
        // the script's own words first, the server's as the detail after them
        QVERIFY2(m.errors.startsWith(QStringLiteral("move-to-server：没有复制：服务器拒绝了一行，整个复制已经撤销。"
                                                    "服务器的说明（哪张表、第几行、为什么）：\n    ")),
                 qPrintable(m.errors));
        // Together with the check of the start, this puts the server's detail between the script's
        // two sentences.
        QVERIFY2(m.errors.endsWith(QStringLiteral("move-to-server：什么也没有复制，服务器上的表没有改动。\n")), qPrintable(m.errors));
        // one transaction: the customer, copied before, is gone again
        QCOMPARE(server.value(QStringLiteral("select count(*) from client")).toInt(), 0);
    }

    // a server that holds another shop's rows already: told in the shop's words, nothing copied
    void aTableWithRowsIsLeftAlone()
    {
        // This row is on the server before the script runs, and it is what makes the script stop.
        TestFolder server(QStringLiteral("insert into client values ('别家','','','','','');"));
        QVERIFY2(server.ok(), qPrintable(server.error()));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("shop.db"));
        QVERIFY(DatabaseFile::create(file, {TestFolder::schemaSql(), QStringLiteral("insert into client values ('甲','','','','','');")}));
        const Moved m = move(file);
        QCOMPARE(m.exitCode, 1);
        // The whole output is compared, so nothing of the server's own wording may show up here,
        // unlike in the test above.
        QCOMPARE(m.errors, QStringLiteral("move-to-server：没有复制：服务器上的表 client 里已经有 1 行：只能复制到空表里，免得把两家店的数据混在一起\n"
                                          "move-to-server：什么也没有复制，服务器上的表没有改动。\n"));
        // 别家 is still the one customer, so 甲 has not come over from the file.
        QCOMPARE(server.rows(QStringLiteral("select xm from client")), (QList<QVariantList>{{"别家"}}));
    }
};

QTEST_GUILESS_MAIN(tst_move_to_server)
#include "tst_move_to_server.moc"
