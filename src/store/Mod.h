#pragma once
#include "store/Categories.h"
#include "store/Engine.h"
#include "store/Outcome.h"
#include "store/Query.h"
#include "store/Recordset.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

class Connection;
class QSqlError;
class QSqlQuery;

// The module shared by every window: the one connection, the shared result,
// the fixed query texts and the loop counter.
namespace Mod {

// The folder of the program's own file; tests point it elsewhere.
QString programFolder();
void setProgramFolder(const QString &folder);
QString databasePath();    // <program folder>/data/shujuku.db
QString accessDatabasePath();  // <program folder>/data/shujuku.mdb

// The ODBC connection text for the Access database, joined exactly as written,
// without any check for a trailing separator on the folder.
QString accessConnectionText(const QString &folder);

// The file conn opens when no server is named: the Access file where it exists and the
// ODBC driver is there, except off Windows (no Access driver) when the SQLite file exists.
enum class FileDatabase { Sqlite, Access };
FileDatabase chooseFileDatabase(bool sqliteFileExists, bool accessFileExists, bool odbcDriverAvailable, bool windows);

// Opens conn: the PostgreSQL server that data/data.dsn names, if it names one;
// else the file that chooseFileDatabase picks. A data.dsn that is there but no data
// source (Server::refusal) is refused. Never creates a database file; in server
// mode the counter keeps its offline copy (Offline), and starts on it when the server is away.
Outcome OpenDatabase();
// Opens conn as OpenDatabase does, for a tool beside the program (tools/): on a server
// without the counter's offline copy and its queue, which stay the program's.
Outcome openForTool();
void closeDatabase();
// Closes conn only: server mode and its offline copy stay (the offline switch).
void closeConnection();
// The name of conn's connection.
QString connectionName();
// Opens conn again on the same server and makes the connection's settings again
// (lock_timeout and the rest); also from the offline copy back to the server. A lost
// outcome when the server is still away.
Outcome reconnect();
bool isOpen();
// The one connection (conn): it owns its engine and runs every statement.
Connection &connection();
// The engine conn is open on; a closed connection's own while none is.
Engine &engine();
QSqlDatabase conn();

// Fixed query texts, stored again before each use; Query::of(text) gives the
// description the store keeps beside each.
inline QString hwQuery[CategoryCount];
inline QString kindQuery;
inline QString clientQuery;
inline int loopIndex = 0;
void LoadHardwareQueries();
void LoadKindQuery();
void LoadClientQuery();

// The shared result set: each window replaces it right before use.
inline std::shared_ptr<Recordset> rs = std::make_shared<Recordset>();

// Runs one statement that changes rows and returns none, values bound as parameters.
Outcome execute(const QString &sql, const QVariantList &params = {});
// Reads one column of every row, as text, in query order.
Outcome readColumn(const Query &query, int column, QStringList *out);
// Reads the row that stepping `offset` rows forward from the first row of the
// query reaches; *found is false when the query has fewer rows.
Outcome readRowAt(const Query &query, qint64 offset, QVariantList *row, bool *found);
// Reads the row of the query whose identity (Recordset::keyAt) is `key`; *found is
// false when the query no longer has it.
Outcome readRowByKey(const Query &query, qint64 key, QVariantList *row, bool *found);
// The same for a text a window holds (hwQuery, kindQuery, …): its description (Query::of).
inline Outcome readColumn(const QString &sql, int column, QStringList *out)
{
    return readColumn(Query::of(sql), column, out);
}
inline Outcome readRowAt(const QString &sql, qint64 offset, QVariantList *row, bool *found)
{
    return readRowAt(Query::of(sql), offset, row, found);
}

QString describeError(const QSqlError &error, Access access = Access::Change);
QString quoteIdentifier(const QString &name);

// Statements that belong together: rolled back unless committed.
class Transaction
{
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    const Outcome &began() const { return m_begun; }
    Outcome commit();

private:
    Outcome m_begun;
    bool m_active = false;
};

} // namespace Mod
