#pragma once
#include "store/Outcome.h"
#include "store/StockAction.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class Connection;
class QSqlDatabase;

// Server mode only: what this counter's stock changes did, kept after the server confirmed
// them. A server restored from a dump, or a standby promoted before it had every commit,
// lacks some of them; their identifiers tell which, and sending those again is safe, since
// vandrel_applied takes each identifier once.
// The journal is a table of the offline copy (vandrel_journal): every row a change the
// server named by `place` confirmed, in order, with its identifier, values and time.
// Rows older than the period kept (data.dsn's [Vandrel] KEEPDAYS, 14 days) go.
namespace Journal {

// The statements that make the journal's table in the copy.
QStringList tables();
// What the check reads, without the rows' values: an index of the table's, made where the
// copy can be written (an older copy without it is checked all the same, only slower).
QString checkIndex();

// A change confirmed online, into the journal: part of the caller's transaction on `copy`.
Outcome keep(QSqlDatabase &copy, const StockAction &action, const QString &place);
// The queue's rows `seqs`, just confirmed by the server, into the journal before they
// leave the queue (in the caller's transaction).
Outcome keepQueued(QSqlDatabase &copy, const QVariantList &seqs, const QString &place);

struct Resent {
    int sent = 0;            // sent again and taken
    QStringList refused;     // each "describe（identifier）：reason", as the queue names them
    QStringList refusedIds;
    QStringList unmatched;   // a model that matched no row, as the queue names it
};
// Drops what is older than `keepDays`, asks the server on `conn` which of the identifiers
// kept for `place` it lacks (one statement), and sends those again in their order, each
// once, as the offline queue is sent. A lost connection ends it: what went, went.
// While the server is the one of the last check (no restore, failover, restart or crash
// between), only the identifiers kept since are asked.
Outcome resend(Connection &conn, QSqlDatabase &copy, const QString &place, int keepDays, Resent *out);

// What the operator reads about a resend, or an empty text when there is nothing to say;
// `named` are the refused identifiers already named in this run (not named again).
QString report(const QString &place, const Resent &r, const QStringList &named);

} // namespace Journal
