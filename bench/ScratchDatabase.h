#pragma once
#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <cstdio>

// A database of the benchmark's own on the server that a libpq connection string names.
namespace ScratchDatabase {

// The keywords of a libpq connection string and their values.
inline QHash<QString, QString> parse(const QString &conninfo)
{
    QHash<QString, QString> out;
    static const QRegularExpression pair(QStringLiteral("(\\w+)\\s*=\\s*(\\S*)"));
    for (auto it = pair.globalMatch(conninfo); it.hasNext();) {
        const auto m = it.next();
        out.insert(m.captured(1), m.captured(2));
    }
    return out;
}

// Opens *admin (connection "admin") on the named database and makes `prefix_<pid>` beside it;
// its name, or an empty one when either failed (the reason said on stderr). The caller drops it.
inline QString make(const QHash<QString, QString> &info, const QString &prefix, QSqlDatabase *admin)
{
    *admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
    admin->setHostName(info.value("host"));
    admin->setPort(info.value("port", "5432").toInt());
    admin->setDatabaseName(info.value("dbname"));
    admin->setUserName(info.value("user"));
    if (!admin->open()) {
        std::fprintf(stderr, "%s\n", qPrintable(admin->lastError().text()));
        return QString();
    }
    const QString database = QStringLiteral("%1_%2").arg(prefix).arg(QCoreApplication::applicationPid());
    QSqlQuery q(*admin);
    if (!q.exec(QStringLiteral("create database ") + database)) {
        std::fprintf(stderr, "create database %s: %s\n", qPrintable(database), qPrintable(q.lastError().text()));
        return QString();
    }
    return database;
}

} // namespace ScratchDatabase
