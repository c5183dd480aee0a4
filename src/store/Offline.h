#pragma once
#include "store/Outcome.h"
#include "store/StockAction.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

// Server mode only: the counter keeps selling while the server is away.
// data/offline-copy.db (never the shop's file) holds a copy of the server's five tables,
// in the server's row order (rowid = vandrel_row), and the queue of stock changes taken
// while offline. The copy is read whole when the server opens and after each replay,
// and the rows an action changed are read back after it. Offline, conn is open on the
// copy (the windows read it as they read a file) and the stock changes are applied to it
// and queued in one local transaction; the queue goes to the server, in order and each
// by its identifier, as soon as the server answers again.
// What the server confirmed stays in the copy's journal (Journal.h) for a while, and goes
// again to a server that lacks it (restored from a dump, a standby promoted).
namespace Offline {

// Tells the shell when the counter goes offline or comes back, and what the operator must know.
class Monitor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void stateChanged(bool offline);
    void noticed();  // takeNotices() has something
};
Monitor *monitor();

QString copyPath();  // <program folder>/data/offline-copy.db
bool isOffline();
// conn is (or was, before the server went away) on a server.
bool serverMode();
// The actions waiting in the local queue, in order.
QList<StockAction> queued();
// The messages for the operator since the last call, oldest first.
QStringList takeNotices();
// How often the server is tried while offline (30 s).
void setRetryInterval(int ms);
// How often the journal is checked against the server while online (5 minutes).
void setCheckInterval(int ms);

// OpenDatabase: conn has just been opened on the server. Checks the table of applied
// actions, sends what the queue holds, reads the copy.
Outcome serverOpened();
// OpenDatabase: the server could not be reached (`why`). With a copy from an earlier run
// conn opens on it and the counter starts offline (true); without one, false.
bool startOffline(const QString &why);
// closeDatabase: server mode ends.
void closed();

// A stock change, taken wherever it can be: on the server (with its identifier), or
// offline on the copy and into the queue. On the SQLite file it is applied as always.
Outcome take(const StockAction &action);
// A change that is not additive (prices, customers): refused offline with `whyNot`;
// otherwise `write`, and after it the rows it changed read back into the copy by `readBack`.
Outcome shared(const QString &whyNot, const std::function<Outcome()> &write,
               const std::function<void()> &readBack);
// Reads the rows of `table` whose `nameColumn` is `name` (every row when name is null)
// back from the server into the copy.
void readBack(const QString &table, const QString &nameColumn, const QString &name = QString());

// While offline: tries the server (Mod::reconnect); when it answers, sends the queue and
// says so. Does nothing online.
void tryServer();

} // namespace Offline
