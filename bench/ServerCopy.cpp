/*
 * Builds a benchmark database on a server and removes it again. The constructor makes the database
 * over the caller's connection string, loads the schema with psql, has the script move the SQLite
 * rows in, writes the data source file and gathers planner statistics. Each step needs the one
 * before, so the first failure is kept in m_error and ends the work. The destructor goes by
 * m_name, not by success, so a half-filled copy is dropped too.
 */
#include "ServerCopy.h"
#include "Pg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// Runs a program to its end; what it said on failure.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    // The tools' error output joins their normal output, so readAll() below returns both for the
    // message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Ten minutes at most; a timeout, a crash and a nonzero exit code all count as failure.
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAll()).trimmed());
    return QString();
}

// A value as libpq's key=value form takes it, quoted.
QString quoted(const std::string &v)
{
    QString s = QString::fromStdString(v);
    // Backslashes go first, or those added before quotes would be doubled: a'b becomes a\'b.
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

} // namespace

ServerCopy::ServerCopy(const QString &conninfo, const QString &sqliteFile, const QString &programFolder)
    : m_admin(conninfo), m_name(QStringLiteral("vandrel_bench_%1").arg(QCoreApplication::applicationPid()))
{
    const std::string info = conninfo.toStdString();
    if (!Pg::field(info, "password").empty()) {
        m_error = QStringLiteral("the connection string must not carry the password: put it in the file that PGPASSFILE names");
        return;
    }
    {
        // The block closes this connection before the tools start.
        Pg admin(info);
        if (!admin.ok()) {
            m_error = QString::fromStdString(admin.error()).trimmed();
            return;
        }
        admin.exec("drop database if exists " + m_name.toStdString() + " with (force)");
        if (!admin.exec("create database " + m_name.toStdString()).ok) {
            m_error = QString::fromStdString(admin.error()).trimmed();
            // With no name the destructor has nothing to drop.
            m_name.clear();
            return;
        }
    }
    const std::string host = Pg::field(info, "host"), port = Pg::field(info, "port"), user = Pg::field(info, "user");
    // field() gives "" for a port not named, so the default is filled in here and again in the
    // data source.
    m_conninfo = QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
                     .arg(quoted(host), quoted(port.empty() ? "5432" : port), quoted(user), m_name);
    const QString source = QStringLiteral(VANDREL_SOURCE_DIR);
    // Without ON_ERROR_STOP psql would go on past a failed statement and still exit with 0; -X
    // keeps the user's psqlrc out.
    m_error = run(QStringLiteral("psql"), {m_conninfo, QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                           QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-f"),
                                           source + QStringLiteral("/data/pg_schema.sql")});
    if (m_error.isEmpty())
        m_error = run(source + QStringLiteral("/scripts/move-to-server.sh"), {sqliteFile, m_conninfo});
    if (!m_error.isEmpty())
        return;
    // the counters' data source, as a shop's would be
    QDir(programFolder).mkpath(QStringLiteral("data"));
    QFile dsn(QDir(programFolder).filePath(QStringLiteral("data/data.dsn")));
    if (!dsn.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write ") + dsn.fileName();
        return;
    }
    dsn.write(QStringLiteral("[ODBC]\nDRIVER=PostgreSQL Unicode\nSERVER=%1\nPORT=%2\nDATABASE=%3\nUID=%4\n")
                  .arg(QString::fromStdString(host), QString::fromStdString(port.empty() ? "5432" : port), m_name,
                       QString::fromStdString(user))
                  .toUtf8());
    Pg copy(m_conninfo.toStdString());
    // Freshly loaded tables may have no statistics yet, and the planner's choices rest on them.
    copy.exec("analyze all1, software, zhonglei, client, selldata");
}

ServerCopy::~ServerCopy()
{
    if (m_name.isEmpty())
        return;
    // Connects to the caller's database, because PostgreSQL cannot drop the one a session is
    // connected to; force ends sessions still open on the copy.
    Pg admin(m_admin.toStdString());
    admin.exec("drop database if exists " + m_name.toStdString() + " with (force)");
}
