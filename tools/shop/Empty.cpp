/*
 * Makes a shop that has its tables and category rows but no other data. makeEmpty reads the DSN
 * first and stops on a refused one; a Postgres DSN leads to emptyServer, which runs the schema
 * statement by statement in one transaction, and otherwise DatabaseFile::create gets the scripts
 * for a local file. Both ways add the category insert built from hardwareCategories. say and
 * complain, the tool's output to stdout and stderr, are defined here as well.
 */
#include "shop/Shop.h"
#include "store/Categories.h"
#include "store/DatabaseFile.h"
#include "store/Connection.h"
#include "store/Mod.h"
#include "store/server/Server.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include <cstdio>

namespace Shop {

namespace {

QString resource(const QString &name)
{
    QFile f(QStringLiteral(":/data/") + name);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// The 17 categories of the stock view, in the order of the category table.
QString categoriesSql()
{
    // Builds a single insert with one row for each category: labels A and B give values
    // ('A'),('B').
    QStringList rows;
    for (const auto &c : hardwareCategories())
        rows << QStringLiteral("('%1')").arg(c.label);
    return QStringLiteral("insert into zhonglei (mc) values ") + rows.join(QLatin1Char(','));
}

// Finding any one of these tables on the server makes emptyServer refuse before it changes
// anything.
const char *const Tables[] = {"all1", "software", "zhonglei", "client", "selldata", "vandrel_applied"};

int emptyServer()
{
    const Outcome opened = Mod::openForTool();
    if (!opened) {
        complain(opened.message);
        return 1;
    }
    QStringList there;
    for (const char *t : Tables) {
        QSqlQuery q(Mod::conn());
        // to_regclass gives null for a name that does not exist instead of raising an error, so a
        // missing table is an ordinary answer here.
        const Outcome o = Mod::connection().read(q, QStringLiteral("select to_regclass(?) is not null"), {QString::fromLatin1(t)}, Access::Change);
        if (!o) {
            complain(o.message);
            return 1;
        }
        if (q.next() && q.value(0).toBool())
            there << QString::fromLatin1(t);
    }
    if (!there.isEmpty()) {
        complain(QStringLiteral("%1 里已经有表 %2：空的店只能建在一个空的数据库里，什么也没有改动。")
                     .arg(Server::place(), there.join(QStringLiteral("、"))));
        return 1;
    }
    {
        Mod::Transaction t;
        Outcome o = t.began();
        const QStringList statements = DatabaseFile::splitStatements(resource(QStringLiteral("pg_schema.sql"))) << categoriesSql();
        // The first failure ends the loop and skips the commit. PostgreSQL creates tables
        // transactionally, so the tables and category rows appear together or not at all.
        for (const QString &stmt : statements) {
            if (!o)
                break;
            o = Mod::execute(stmt);
        }
        if (o)
            o = t.commit();
        if (!o) {
            complain(QStringLiteral("什么也没有建立：%1").arg(o.message));
            return 1;
        }
    }
    say(QStringLiteral("已在%1 里建立空的店：全部的表，库存查看的 17 个种类，没有别的数据。").arg(Server::place()));
    return 0;
}

} // namespace

int makeEmpty()
{
    const Server::Dsn dsn = Server::readDsn(Server::dsnPath());
    // a data.dsn the program would refuse: no file beside it either, the shop means a server
    if (const QString refused = Server::refusal(dsn); !refused.isEmpty()) {
        complain(refused);
        return 1;
    }
    int code = 0;
    if (dsn.postgres) {
        code = emptyServer();
    } else {
        const QString path = Mod::databasePath();
        const Outcome o = DatabaseFile::create(path, {resource(QStringLiteral("schema.sql")), categoriesSql()});
        if (!o) {
            complain(QStringLiteral("没有建立数据库：%1").arg(o.message));
            code = 1;
        } else {
            say(QStringLiteral("已建立空的店：%1（全部的表，库存查看的 17 个种类，没有别的数据）。").arg(QDir::toNativeSeparators(path)));
        }
    }
    Mod::closeDatabase();
    return code;
}

void say(const QString &text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
    // Flushed at once, so that lines come out promptly and in order with stderr even when stdout
    // is a pipe.
    std::fflush(stdout);
}

void complain(const QString &text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stderr);
    std::fflush(stderr);
}

} // namespace Shop
