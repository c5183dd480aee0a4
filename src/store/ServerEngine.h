#pragma once
#include "store/Engine.h"
#include "store/Server.h"

// A PostgreSQL server that several counters share (Server has data.dsn and the
// connection): rows read in the order of the hidden column vandrel_row, which is
// also each row's identity; the server's own errors in plain words.
class ServerEngine : public Engine
{
public:
    // Opens connection `connection` to the server that the data source names.
    static Outcome open(const Server::Dsn &dsn, const QString &connection);

    Outcome select(const Query &q, bool withKey, int column, Select *out) const override;
    bool editsRows() const override { return true; }
    QString keyColumn() const override { return Server::RowColumn; }
    QString insertReturning() const override { return QStringLiteral(" returning ") + Server::RowColumn; }
    qint64 insertedKey(QSqlQuery &insert) const override;
    QString describeError(const QSqlError &error) const override;
    QString notOpenMessage() const override;
    // the server cannot prepare begin, commit and the like; nothing to bind anyway
    bool preparesUnbound() const override { return false; }
    bool isServer() const override { return true; }
};
