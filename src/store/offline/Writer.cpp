// The writer: where each change the windows make goes. A stock change is applied as
// always on the file, with its identifier on a server, and into the copy's queue while
// away; a change that is not additive is made online only.
#include "store/Offline.h"
#include "store/server/Server.h"
#include "store/offline/CopyReads.h"
#include "store/offline/Journal.h"
#include "store/offline/Modes.h"
#include "store/offline/Unsettled.h"

#include <QSqlQuery>

namespace Offline {

namespace {

using Modes::State;

// A stock change the server took, done to the copy as well: no read from the server, no
// wait for the disk (the copy follows the server a little later in any case).
void noteInCopy(const StockAction &a)
{
    if (!Modes::copyOff().isEmpty() || !CopyFile::exists())
        return;
    Modes::noteCopy(CopyFile::transaction(Modes::sync(), [&](QSqlDatabase &db) {
        Outcome o;
        const QString change = a.change();
        for (const QString &name : a.names)
            if (o)
                o = CopyFile::execKept(db, change, {a.quantity, name});
        // the confirmation kept with it, in the same local transaction
        return o ? Journal::keep(db, a, Server::place()) : o;
    }));
}

} // namespace

Outcome changeStock(const StockAction &action)
{
    if (Modes::state() == State::File)
        return StockActions::apply(Modes::conn(), action, StockActions::Mark::None);
    if (Modes::state() == State::Away)
        tryServer();
    if (Modes::state() == State::Away && !Modes::copyOff().isEmpty())
        return Outcome::failure(QStringLiteral("现在离线工作，可是%1：这次%2没有记下，库存没有改动。请等服务器回来再做。")
                                    .arg(Modes::copyOff(), action.describe()));
    StockActions::Range range = StockActions::Range::Checked;
    Outcome online;
    if (Modes::state() == State::Online) {
        {
            Modes::Changing changing;
            online = StockActions::apply(Modes::conn(), action, StockActions::Mark::Applied);
        }
        if (online) {
            Modes::serverAnswered();
            noteInCopy(action);
            Modes::checkIfConnectedAnew();
            return online;
        }
        if (!online.connectionLost || !Modes::goOffline(Modes::Tell::Operator))
            return Unsettled::hold(action, online);
        // a change whose commit was on its way goes into the queue as it is: its
        // identifier tells whether the server has it
        if (online.maybeApplied)
            range = StockActions::Range::AsTheyCome;
    }
    const Outcome queuedHere = StockActions::apply(Modes::conn(), action, StockActions::Mark::Queued, range);
    if (queuedHere || queuedHere.refused)
        return queuedHere;
    // the copy took nothing: offline work is off from now on
    Modes::setCopyOff(CopyFile::whyNotWritable(queuedHere.message, 0));
    return online.maybeApplied ? Unsettled::hold(action, online) : queuedHere;
}

Outcome shared(const QString &whyNot, const std::function<Outcome()> &write, const std::function<void()> &readBackRows)
{
    if (Modes::state() == State::Away)
        tryServer();
    if (Modes::state() == State::Away)
        return Outcome::refusal(whyNot);
    Outcome o;
    {
        Modes::Changing changing;
        o = write();
    }
    if (o && Modes::state() == State::Online) {
        readBackRows();
        Modes::checkIfConnectedAnew();
    }
    // the line broke under it: the server's engine has said whether it may have it, and
    // the program goes on offline
    if (o.connectionLost)
        Modes::goOffline(Modes::Tell::Operator);
    return o;
}

void readBack(const QString &table, const QString &nameColumn, const QString &name)
{
    if (Modes::state() != State::Online || !CopyFile::exists())
        return;
    // a cache: a row that cannot be read back now is read with the whole copy later
    CopyReads::readBack(Modes::conn(), table, nameColumn, name, Modes::sync());
}

} // namespace Offline
