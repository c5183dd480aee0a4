#pragma once
#include "store/Engine.h"
#include "store/Outcome.h"

#include <QString>
#include <QStringList>
#include <optional>

class QSqlDatabase;

// Server mode: several counters on one PostgreSQL server, chosen by the ODBC file
// data source data/data.dsn below the program's folder. Without such a file the
// program keeps to its SQLite file and none of this is used.
namespace Server {

// The hidden last column of every table on the server: the row's identity and order.
inline const QString RowColumn = QStringLiteral("vandrel_row");
// Where libpq goes when data.dsn names no SERVER or no PORT.
inline const QString DefaultHost = QStringLiteral("localhost");
inline const QString DefaultPort = QStringLiteral("5432");
// How long opening a connection may wait for the server (libpq's connect_timeout).
constexpr int ConnectTimeoutSeconds = 10;

// What data.dsn says. Keys and section names count without case, as in ODBC.
struct Dsn {
    bool exists = false;      // a file is there
    bool readable = true;     // it could be opened and read
    bool decoded = true;      // its bytes are text in one of the encodings told apart
    bool hasDriver = false;   // its [ODBC] section names a DRIVER: a data source ODBC could read
    bool postgres = false;    // its [ODBC] DRIVER names PostgreSQL
    QString host;             // SERVER (or SERVERNAME): one server, or several "a,b" (a standby)
    QString port;             // PORT: one for all, or one per server
    QString database;         // DATABASE
    QString user;             // UID (or USERNAME)
    QString sslMode;          // SSLMODE, passed on to libpq when given
    bool carriesPassword = false;  // a non-empty PWD or PASSWORD, in any section
    bool postgresUnreadable = false;  // names PostgreSQL, but has no [ODBC] DRIVER to read
    QString keepDays;         // [Vandrel] KEEPDAYS: how long the journal keeps a confirmed change
};

// The servers of SERVER and the ports of PORT, paired: a port given once serves them all.
// False when the counts do not pair up.
bool hostsAndPorts(const Dsn &dsn, QStringList *hosts, QStringList *ports);

QString dsnPath();  // <program folder>/data/data.dsn
Dsn readDsn(const QString &path);
Dsn parseDsn(const QString &text);
// The text of a data.dsn: UTF-8, UTF-16 or UTF-32 by its byte order mark; without one,
// UTF-16 or UTF-32 (either byte order) by where its zero bytes lie, else UTF-8, else GBK.
// Nothing when the bytes fit none of them.
std::optional<QString> decodeDsn(const QByteArray &bytes);
// Why a data.dsn that exists cannot be used as a data source (it cannot be read, its
// text is in none of those encodings, it holds no [ODBC] DRIVER); empty when it can.
// Such a file is refused, never passed over for the local database file.
QString refusal(const Dsn &dsn);

// "服务器 HOST:PORT 上的数据库 DATABASE" for messages.
QString describe(const Dsn &dsn);
// The same for the server that conn is open on, as setCurrent stored it.
QString place();
void setCurrent(const Dsn &dsn);
// The days the journal keeps a confirmed change on the current server.
constexpr int DefaultKeepDays = 14;
int keepDays();
// Connections made so far (opened or made again): a new one may be to another server.
int connectionsMade();

// Opens the connection named `connection` to the server that the file names.
// Refuses a file that holds a password, and one that names PostgreSQL without
// being a data source that ODBC could read.
Outcome open(const Dsn &dsn, const QString &connection);
// Opens db on the server that the file names and makes the connection's settings
// (lock_timeout: the lock wait of one action).
Outcome connect(QSqlDatabase &db, const Dsn &dsn);
// Closes db and opens it again on the server that conn was open on.
Outcome reconnect(QSqlDatabase &db);

// The SQLSTATEs of a connection that has gone: its class 08, and the server shutting
// down or starting (57P01 … 57P03).
bool lostState(const QString &sqlState);

// What the operator does after a lost connection that changed nothing.
QString tryAgain();
// Clear Chinese text for a PostgreSQL SQLSTATE, or empty text for one without.
QString explainState(const QString &sqlState, const QString &where, Access access = Access::Change);

// The server's message as the operator needs it: the message itself with its DETAIL
// and HINT, without the severity, the statement text, the context and the SQLSTATE.
QString plainMessage(const QString &databaseText);

} // namespace Server
