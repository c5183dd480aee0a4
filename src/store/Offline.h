#pragma once
#include "store/Outcome.h"
#include "store/StockAction.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class Connection;

// Server mode only: the counter keeps selling while the server is away.
// data/offline-copy.db (never the shop's file) holds a copy of the server's five tables,
// in the server's row order (rowid = vandrel_row), and the queue of stock changes taken
// while offline. Online the copy follows the server: an action's change is done to it
// too, and every half minute the rows changed on the server since (by their xmin) are
// read into it; it is read whole only when new or when rows were added or removed. A copy
// that cannot be read is set aside, one that cannot be written turns offline work off,
// and the operator is told either. Offline, conn is open on the
// copy (the windows read it as they read a file) and the stock changes are applied to it
// and queued in one local transaction; the queue goes to the server, in order and each
// by its identifier, as soon as the server answers again.
// The pieces, in offline/: Writer (where each change goes), Modes (the three modes and the
// moves between them), CopyFile and CopyReads (the copy and what it reads from the
// server), Replay (the queue sent), Journal (what the server confirmed, re-sent where it
// lacks it), Unsettled (changes whose outcome was lost), Notices (the operator's messages
// and the timers).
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
// Why this counter cannot work offline (its copy cannot be written); empty when it can.
QString offlineWorkOff();
// Online, the start's work on the copy (its whole check, its catch-up, or the copy made anew
// a piece at a time) runs after the main window shows; true once it is done. Until a new
// copy is whole the counter cannot work offline, and says so when the line breaks.
bool copyCaughtUp();
// The messages for the operator since the last call, oldest first.
QStringList takeNotices();
// How often the server is tried while offline (30 s).
void setRetryInterval(int ms);
// How often the copy reads what changed on the server while online (30 s).
void setFollowInterval(int ms);
// How often the journal is checked against the server while online (5 minutes).
void setCheckInterval(int ms);

// OpenDatabase, before it opens: conn, which offline work moves between the server and
// the copy; `closeConn` closes it as Mod does (the windows' shared result with it).
void attach(Connection &conn, std::function<void()> closeConn);
// OpenDatabase: conn has just been opened on the server. Checks the table of applied
// actions and sends what the queue holds; the copy is checked and read after it (copyCaughtUp).
Outcome serverOpened();
// OpenDatabase: the server could not be reached (`why`). With a copy from an earlier run
// conn opens on it and the counter starts offline (true); without one, false.
bool startOffline(const QString &why);
// closeDatabase: server mode ends.
void closed();

// A stock change, made wherever it can be: on the server (with its identifier), or
// offline on the copy and into the queue. On the SQLite file it is applied as always.
Outcome changeStock(const StockAction &action);
// A change that is not additive (prices, customers): refused offline with `whyNot`;
// otherwise `write`, and after it the rows it changed read back into the copy by `readBack`.
Outcome shared(const QString &whyNot, const std::function<Outcome()> &write,
               const std::function<void()> &readBack);
// A read met a lost server: true when the counter has gone offline and the read is to be
// made again, on the copy.
bool answerFromCopy(const Outcome &read);
// Reads the rows of `table` whose `nameColumn` is `name` (every row when name is null)
// back from the server into the copy.
void readBack(const QString &table, const QString &nameColumn, const QString &name = QString());

// While offline: tries the server (connects again); when it answers, sends the queue and
// says so. Does nothing online.
void tryServer();

} // namespace Offline
