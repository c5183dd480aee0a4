// How long a counter takes, once the server is back, to send 1,000 actions queued while
// offline and read its copy again, beside the same stock changes sent directly.
//   build/bench/vandrel_bench_offline "host=127.0.0.1 port=5432 dbname=vandrel_test user=vandrel" [actions]
// The password comes from PGPASSFILE; the program makes a database of its own on that
// server and drops it at the end. The counter reaches it through a line of the program's
// own (tests/support/LineProxy), which it takes down for the offline part.
#include "ScratchDatabase.h"
#include "store/Mod.h"
#include "store/Offline.h"
#include "store/Operations.h"
#include "store/server/Server.h"
#include "support/LineProxy.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

namespace {

bool run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql.left(80)), qPrintable(q.lastError().text()));
    return false;
}

void writeDsn(const QString &folder, const QHash<QString, QString> &info, const QString &database, const QString &port)
{
    QFile f(QDir(folder).filePath(QStringLiteral("data/data.dsn")));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QStringLiteral("[ODBC]\nDRIVER=PostgreSQL\nSERVER=%1\nPORT=%2\nDATABASE=%3\nUID=%4\n")
                .arg(QStringLiteral("127.0.0.1"), port, database, info.value("user"))
                .toUtf8());
}

// The i-th action: sales and stock-in of a few models, as a day brings them.
Outcome action(int i)
{
    const QString model = QStringLiteral("M%1").arg(i % 20);
    switch (i % 3) {
    case 0:
        return Operations::sellPc({model, QStringLiteral("M%1").arg((i + 7) % 20)}, 1, QStringLiteral("1"));
    case 1:
        return Operations::raiseHardwareStock(model, 2, QStringLiteral("2"));
    default:
        return Operations::lowerSoftwareStock(QStringLiteral("S%1").arg(i % 5), 1, QStringLiteral("1"));
    }
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString conninfo = argc > 1 ? QString::fromLocal8Bit(argv[1]) : qEnvironmentVariable("VANDREL_TEST_PG");
    const int actions = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1000;
    if (conninfo.isEmpty() || actions <= 0) {
        std::fprintf(stderr, "usage: %s CONNINFO [ACTIONS]   (or VANDREL_TEST_PG)\n", argv[0]);
        return 2;
    }
    const auto info = ScratchDatabase::parse(conninfo);
    QSqlDatabase admin;
    const QString database = ScratchDatabase::make(info, QStringLiteral("vandrel_bench_offline"), &admin);
    if (database.isEmpty())
        return 1;
    int code = 1;
    {
        QSqlDatabase shop = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("shop"));
        shop.setHostName(admin.hostName());
        shop.setPort(admin.port());
        shop.setDatabaseName(database);
        shop.setUserName(admin.userName());
        QFile schema(QStringLiteral(VANDREL_PG_SCHEMA));
        QStringList rows;
        for (int m = 0; m < 20; ++m)
            rows << QStringLiteral("('c','M%1',10,12,1000000)").arg(m);
        QStringList soft;
        for (int s = 0; s < 5; ++s)
            soft << QStringLiteral("('S%1',1,2,1000000)").arg(s);
        // the counter reaches the server through a line the program can take down
        LineProxy line(info.value("host", "127.0.0.1"), info.value("port", "5432").toInt());
        QTemporaryDir folder;
        QDir(folder.path()).mkpath(QStringLiteral("data"));
        LineProxy::passwordsForAnyPort(QDir(folder.path()).filePath(QStringLiteral("pgpass")));
        Mod::setProgramFolder(folder.path());
        const QString port = QString::number(line.port());
        if (line.ok() && shop.open() && schema.open(QIODevice::ReadOnly) && run(shop, QString::fromUtf8(schema.readAll()))
            && run(shop, QStringLiteral("insert into all1 (zl, xh, sj, bj, sl) values ") + rows.join(','))
            && run(shop, QStringLiteral("insert into software (mc, sj, bj, sl) values ") + soft.join(','))) {
            writeDsn(folder.path(), info, database, port);
            Outcome o = Mod::OpenDatabase();  // online: the copy is read, after the start
            QElapsedTimer waited;
            waited.start();
            while (o && !Offline::copyCaughtUp() && waited.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (o && !Offline::copyCaughtUp())
                o = Outcome::failure(QStringLiteral("the offline copy was not made within a minute"));
            // the same changes sent directly, each with its identifier, as a counter whose server answers
            QElapsedTimer t;
            t.start();
            for (int i = 0; o && i < actions; ++i)
                o = action(i);
            const double direct = ms(t);
            // and as bare statements, one transaction each, without identifier or read-back,
            // over the same line
            QSqlDatabase bare = QSqlDatabase::cloneDatabase(shop, QStringLiteral("bare"));
            bare.setHostName(QStringLiteral("127.0.0.1"));
            bare.setPort(line.port());
            if (!bare.open())
                std::fprintf(stderr, "%s\n", qPrintable(bare.lastError().text()));
            QSqlQuery q(bare);
            t.start();
            for (int i = 0; i < actions; ++i) {
                q.exec(QStringLiteral("begin"));
                q.prepare(QStringLiteral("update all1 set sl = coalesce(sl, 0) + ? where xh = ?"));
                q.addBindValue(1);
                q.addBindValue(QStringLiteral("M%1").arg(i % 20));
                q.exec();
                q.exec(QStringLiteral("commit"));
            }
            const double bareMs = ms(t);
            q = QSqlQuery();
            bare.close();
            line.setUp(false);
            t.start();
            for (int i = 0; o && i < actions; ++i)
                o = action(i);
            const double queued = ms(t);
            const int waiting = int(Offline::queued().size());
            line.setUp(true);
            t.start();
            Offline::tryServer();
            const double back = ms(t);
            if (!o || Offline::isOffline() || !Offline::queued().isEmpty() || waiting != actions) {
                std::fprintf(stderr, "the run went wrong: %s (queued %d)\n", qPrintable(o.message), waiting);
            } else {
                std::printf("%d actions\n", actions);
                std::printf("  online, through the store (identifier, read-back): %8.1f ms  %6.3f ms each\n", direct, direct / actions);
                std::printf("  bare statements, one transaction each:              %8.1f ms  %6.3f ms each\n", bareMs, bareMs / actions);
                std::printf("  offline, into the queue and the copy:               %8.1f ms  %6.3f ms each\n", queued, queued / actions);
                std::printf("  server back to an empty queue (and the copy read):  %8.1f ms  %6.3f ms each\n", back, back / actions);
                code = 0;
            }
            Mod::closeDatabase();
        }
        shop.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    QSqlDatabase::removeDatabase(QStringLiteral("shop"));
    run(admin, QStringLiteral("drop database if exists %1 with (force)").arg(database));
    return code;
}
