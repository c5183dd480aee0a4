#pragma once
#include "store/Outcome.h"

#include <QString>
#include <QStringList>

class Connection;

// One stock change as the counter took it: what it does, with its values, and an
// identifier of its own made at the counter. On a server the identifier is stored in
// vandrel_applied in the same transaction as the change, so a change sent twice (again
// after a broken line, or from the offline queue) is applied once.
struct StockAction {
    enum class Kind { SellPc, RaiseHardware, LowerHardware, RaiseSoftware, LowerSoftware };
    Kind kind = Kind::SellPc;
    QStringList names;  // the models of a PC, or the one model or title
    qint64 quantity = 0;
    QString typed;      // the quantity as the operator typed it, for the refusal's words
    QString id;         // a random UUID

    static StockAction make(Kind kind, const QStringList &names, qint64 quantity, const QString &typed);
    bool hardware() const { return kind != Kind::RaiseSoftware && kind != Kind::LowerSoftware; }
    bool lowersStock() const { return kind == Kind::SellPc || kind == Kind::LowerHardware || kind == Kind::LowerSoftware; }
    QString table() const;       // all1 or software
    QString nameColumn() const;  // xh or mc
    // `update <table> set sl = coalesce(sl, 0) ± ? where <name> = ?`, bound with the
    // quantity and one name; an unknown figure counts as none, so the units booked are not lost.
    QString change() const;

    // The operation's name and its values as text, as the local queue keeps them.
    QString operation() const;
    QString values() const;
    // Read back from the queue; false when the row is not one of ours.
    static bool fromQueue(const QString &id, const QString &operation, const QString &values, StockAction *out);
    // "售出电脑 2 台（A、B）" for the operator.
    QString describe() const;
};

namespace StockActions {

// What is written beside the change, in its transaction.
enum class Mark {
    None,     // the SQLite file: nothing
    Applied,  // the server: its identifier into vandrel_applied, unless already there
    Queued,   // the local copy: the action into the queue
};

// How the figures are checked before the change: against the 64-bit range (a refusal
// writes nothing), or taken as they come (a change that may already be on the server must
// not be lost).
enum class Range { Checked, AsTheyCome };

// What an applied change found beside its outcome.
struct Result {
    bool already = false;   // Mark::Applied: the server had it, and nothing was done
    QStringList unmatched;  // names that matched no row (they changed nothing, as at the sale)
};

// Applies the action on `conn` (the server, the file, or the copy while offline): the range check, then `sl = coalesce(sl, 0) ± ?` per name,
// all in one transaction with its mark (a single change without a mark is one statement).
Outcome apply(Connection &conn, const StockAction &action, Mark mark, Range range = Range::Checked, Result *out = nullptr);

// Sends an action that was taken before (from the queue, or again from the journal) to
// the server: with its identifier, as the sale online would.
Outcome send(Connection &server, const StockAction &action, Result *out = nullptr);
// What the operator reads of a sent action whose `name` matched no row on the server.
QString unmatchedLine(const StockAction &action, const QString &name);

// The statement that makes the queue in the local copy.
QString queueTable();

} // namespace StockActions
