/*
 * Opens the server connection, builds the SELECT for a query and puts database errors into words
 * for the operator. A described query is rewritten from its table's columns, with the row identity
 * first in the list when asked for and last in the sort order; other text goes through as written.
 */
#include "store/ServerEngine.h"
#include "store/Mod.h"

#include <QSqlError>
#include <QSqlQuery>

Outcome ServerEngine::open(const Server::Dsn &dsn, const QString &connection)
{
    const QString failure = Server::open(dsn, connection);
    if (!failure.isEmpty())
        return Outcome::failure(failure);
    Server::setCurrent(dsn);
    return Outcome::success();
}

Outcome ServerEngine::select(const Query &q, bool withKey, int column, Select *out) const
{
    *out = Select{q.text, q.params};
    if (!q.described())
        return Outcome::success();
    QStringList columns;
    bool found = false;
    const Outcome o = Server::columnsOf(q.table, &columns, &found);
    if (!o)
        return o;
    if (!found)
        return Outcome::success();  // the server names the missing table itself
    if (!q.columns.isEmpty())
        columns = q.columns;

    // a server keeps no row order of its own: read in vandrel_row order, which is
    // also the identity that the row edits use
    QStringList list;
    if (withKey)
        list << Server::RowColumn;
    // One column is cut out only when no key is wanted; with a key, or a position out of range,
    // the full list is read.
    if (!withKey && column >= 0 && column < columns.size()) {
        list << Mod::quoteIdentifier(columns[column]);
        out->onlyColumn = true;
    } else {
        for (const QString &c : columns)
            list << Mod::quoteIdentifier(c);
    }
    if (list.isEmpty())
        return Outcome::success();
    // The identity breaks ties: order `mc` becomes `mc, vandrel_row`, so rows with equal mc keep
    // one order between reads.
    const QString order = q.order.isEmpty() ? Server::RowColumn : q.order + QStringLiteral(", ") + Server::RowColumn;
    out->sql = statement(q, list.join(QStringLiteral(", ")), order);
    out->withKey = withKey;
    return Outcome::success();
}

qint64 ServerEngine::insertedKey(QSqlQuery &insert) const
{
    // next() steps onto the row that `returning` yields; without one, -1 means no known identity.
    return insert.next() ? insert.value(0).toLongLong() : -1;
}

QString ServerEngine::describeError(const QSqlError &error) const
{
    const QString text = Server::plainMessage(errorText(error));
    QString what = Server::explainState(error.nativeErrorCode(), Server::place());
    // An unexplained error on a closed connection is treated as SQLSTATE 08000, a connection
    // failure.
    if (what.isEmpty() && !Mod::conn().isOpen())
        what = Server::explainState(QStringLiteral("08000"), Server::place());
    if (what.isEmpty())
        return QStringLiteral("数据库错误：%1").arg(text);
    return QStringLiteral("%1\n（%2）").arg(what, text);
}

QString ServerEngine::notOpenMessage() const
{
    // the driver closes conn when the server ends it
    return Server::explainState(QStringLiteral("08000"), Server::place());
}
