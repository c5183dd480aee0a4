#pragma once
#include <QString>

// A database of its own on a PostgreSQL server for one benchmark run, holding the
// rows of a generated SQLite file (moved with scripts/move-to-server.sh), and a
// program folder whose data/data.dsn names it. Dropped again at the end.
class ServerCopy
{
public:
    // `conninfo` names the server and a database the role may connect to (its
    // password, if any, in the file that PGPASSFILE names).
    ServerCopy(const QString &conninfo, const QString &sqliteFile, const QString &programFolder);
    ~ServerCopy();
    ServerCopy(const ServerCopy &) = delete;
    ServerCopy &operator=(const ServerCopy &) = delete;

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    // libpq's connection string of the copy
    const QString &conninfo() const { return m_conninfo; }

private:
    QString m_admin;
    QString m_name;
    QString m_conninfo;
    QString m_error;
};
