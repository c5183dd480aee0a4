// How long a counter's check of its journal against the server takes (at every connection
// and every five minutes while online), at a busy shop's 14 days: 20,000 changes the server
// has, among 200,000 identifiers of many counters. Three cases: the server the same as at
// the last check, with nothing new and with the few changes of five busy minutes; the whole
// journal asked, as after a restore, a failover or a restart, on the connection of the last
// check and on one just made; then the last 1,000 lost (the table made again without them)
// and sent again.
//   build/bench/vandrel_bench_journal "host=127.0.0.1 port=5432 dbname=vandrel_test user=vandrel" [changes] [runs]
// The password comes from PGPASSFILE; the program makes a database of its own on that
// server and drops it at the end.
#include "ScratchDatabase.h"
#include "store/Connection.h"
#include "store/offline/Journal.h"
#include "store/Mod.h"
#include "store/Offline.h"
#include "store/server/Server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>

namespace {

bool run(QSqlDatabase &db, const QString &sql, const QVariantList &params = {})
{
    QSqlQuery q(db);
    bool done = false;
    if (params.isEmpty()) {
        done = q.exec(sql);  // CREATE DATABASE and the schema's statements cannot be prepared
    } else {
        q.prepare(sql);
        for (const QVariant &p : params)
            q.addBindValue(p);
        done = q.exec();
    }
    if (done)
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql.left(80)), qPrintable(q.lastError().text()));
    return false;
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString conninfo = argc > 1 ? QString::fromLocal8Bit(argv[1]) : qEnvironmentVariable("VANDREL_TEST_PG");
    const int changes = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 20000;
    const int runs = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 11;
    if (conninfo.isEmpty() || changes <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: %s CONNINFO [CHANGES] [RUNS]   (or VANDREL_TEST_PG)\n", argv[0]);
        return 2;
    }
    const auto info = ScratchDatabase::parse(conninfo);
    QSqlDatabase admin;
    const QString database = ScratchDatabase::make(info, QStringLiteral("vandrel_bench_journal"), &admin);
    if (database.isEmpty())
        return 1;
    int code = 1;
    {
        QSqlDatabase shop = QSqlDatabase::cloneDatabase(admin, QStringLiteral("shop"));
        shop.setDatabaseName(database);
        QFile schema(QStringLiteral(VANDREL_PG_SCHEMA));
        QTemporaryDir folder;
        QDir(folder.path()).mkpath(QStringLiteral("data"));
        Mod::setProgramFolder(folder.path());
        QFile dsn(QDir(folder.path()).filePath(QStringLiteral("data/data.dsn")));
        dsn.open(QIODevice::WriteOnly);
        dsn.write(QStringLiteral("[ODBC]\nDRIVER=PostgreSQL\nSERVER=%1\nPORT=%2\nDATABASE=%3\nUID=%4\n")
                      .arg(info.value("host"), info.value("port", "5432"), database, info.value("user"))
                      .toUtf8());
        dsn.close();
        // the server has the day's changes: their identifiers, many from other counters too
        QStringList ids;
        for (int i = 0; i < changes; ++i)
            ids << QUuid::createUuid().toString(QUuid::WithoutBraces);
        const bool made = shop.open() && schema.open(QIODevice::ReadOnly) && run(shop, QString::fromUtf8(schema.readAll()))
            && run(shop, QStringLiteral("insert into all1 (zl, xh, sj, bj, sl) values ('c', 'M', 10, 12, 1000000)"))
            && run(shop, QStringLiteral("insert into vandrel_applied (id) select gen_random_uuid()::text from generate_series(1, %1)")
                             .arg(changes * 9))
            && run(shop, QStringLiteral("insert into vandrel_applied (id) select unnest(string_to_array(?, ','))"),
                   {ids.join(QLatin1Char(','))})
            // as autovacuum leaves an insert-only table: its pages marked all-visible
            && run(shop, QStringLiteral("vacuum analyze vandrel_applied"));
        Outcome o = made ? Mod::OpenDatabase() : Outcome::failure(QStringLiteral("no database"));
        QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copy"));
        copy.setDatabaseName(Offline::copyPath());
        if (o && copy.open()) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            copy.transaction();
            QSqlQuery q(copy);
            q.prepare(QStringLiteral("insert into vandrel_journal (id, operation, vals, at, place) values (?, ?, ?, ?, ?)"));
            for (int i = 0; i < changes; ++i) {
                q.addBindValue(ids[i]);
                q.addBindValue(QStringLiteral("raiseHardwareStock"));
                q.addBindValue(QStringLiteral("{\"names\":[\"M\"],\"quantity\":\"1\",\"typed\":\"1\"}"));
                q.addBindValue(now - qint64(changes - i) * 60000);  // a change a minute
                q.addBindValue(Server::place());
                q.exec();
            }
            copy.commit();
            const QString place = Server::place();
            Journal::Resent r;
            // one check, timed; wrong when it sends anything
            auto check = [&](QList<double> *times) {
                QElapsedTimer t;
                t.start();
                o = Journal::resend(Mod::connection(), copy, place, Server::DefaultKeepDays, &r);
                *times << ms(t);
                if (o && r.sent != 0)
                    o = Outcome::failure(QStringLiteral("sent what the server had"));
            };
            // as if the server had changed since the last check
            auto forget = [&] {
                return run(copy, QStringLiteral("delete from vandrel_journal_seen where place = ?"), {place});
            };
            QList<double> whole, same, fresh, connected;
            const int Fresh = 20;  // five minutes of a busy shop, about
            for (int i = 0; o && i < runs; ++i) {
                if (!forget())
                    o = Outcome::failure(QStringLiteral("the copy"));
                if (o)
                    check(&whole);
                if (o)
                    check(&same);
                QStringList more;
                for (int k = 0; o && k < Fresh; ++k) {
                    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                    more << id;
                    if (!run(copy, QStringLiteral("insert into vandrel_journal (id, operation, vals, at, place) values (?, ?, ?, ?, ?)"),
                             {id, QStringLiteral("raiseHardwareStock"), QStringLiteral("{\"names\":[\"M\"],\"quantity\":\"1\",\"typed\":\"1\"}"),
                              QDateTime::currentMSecsSinceEpoch(), place}))
                        o = Outcome::failure(QStringLiteral("the copy"));
                }
                if (o)
                    o = Mod::execute(QStringLiteral("insert into vandrel_applied (id) select unnest(string_to_array(?, ','))"),
                                     {more.join(QLatin1Char(','))});
                if (o)
                    check(&fresh);
                // as at a connection made again to a server that is not the one of the last
                // check (a failover, a restore): the server's process new, nothing of it warm
                if (o && !run(copy, QStringLiteral("update vandrel_journal_seen set server = 'another' where place = ?"), {place}))
                    o = Outcome::failure(QStringLiteral("the copy"));
                if (o)
                    o = Mod::connection().reconnect();
                if (o)
                    check(&connected);
            }
            // the last 1,000 lost: the table made again without them, as a restore from a dump would
            const int lost = std::min(1000, changes);
            if (o && !(run(shop, QStringLiteral("create temporary table kept (like vandrel_applied)"))
                       && run(shop, QStringLiteral("insert into kept select * from vandrel_applied where id <> all (string_to_array(?, ','))"),
                              {ids.mid(changes - lost).join(QLatin1Char(','))})
                       && run(shop, QStringLiteral("truncate vandrel_applied"))
                       && run(shop, QStringLiteral("insert into vandrel_applied select * from kept"))))
                o = Outcome::failure(QStringLiteral("the server's table"));
            QElapsedTimer t;
            t.start();
            if (o)
                o = Journal::resend(Mod::connection(), copy, place, Server::DefaultKeepDays, &r);
            const double resent = ms(t);
            if (!o || r.sent != lost) {
                std::fprintf(stderr, "the run went wrong: %s (sent %d)\n", qPrintable(o.message), r.sent);
            } else {
                std::printf("journal of %d changes, the server's table of %d identifiers (medians of %d)\n", changes,
                            changes * 10, runs);
                std::printf("  the same server, nothing new since the last check:  %8.1f ms\n", median(same));
                std::printf("  the same server, %d changes new since:              %8.1f ms\n", Fresh, median(fresh));
                std::printf("  the whole journal (restored, failed over, restarted): %6.1f ms\n", median(whole));
                std::printf("  the same, just after the connection is made again:    %6.1f ms\n", median(connected));
                std::printf("  the last %d lost, sent again:                     %8.1f ms  %6.3f ms each\n", lost, resent,
                            resent / lost);
                code = 0;
            }
        } else {
            std::fprintf(stderr, "cannot open: %s\n", qPrintable(o.message));
        }
        copy.close();
        Mod::closeDatabase();
        shop.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("copy"));
    QSqlDatabase::removeDatabase(QStringLiteral("shop"));
    run(admin, QStringLiteral("drop database if exists %1 with (force)").arg(database));
    return code;
}
