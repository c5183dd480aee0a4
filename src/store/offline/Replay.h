#pragma once
#include "store/Outcome.h"

#include <QString>
#include <QStringList>

class Connection;

// The queue of the copy sent to the server on conn, in order, each action in a
// transaction of its own with its identifier. An action the server has already is only
// dropped. A passing failure stops the replay until the next try; one the server will
// never take leaves the queue (kept aside in the copy) before the operator is told, so
// that booking it by hand cannot count it twice.
namespace Offline::Replay {

// What one replay did, for the operator.
struct Result {
    int sent = 0;
    QStringList unmatched;  // sent, with a model the server no longer has (it changed nothing)
    QStringList refused;    // taken out of the queue: the server will never take them
    QStringList stuck;      // still queued: a failure that needs the server mended, not the operator
    bool held = false;      // stopped at a passing failure (a lock, a conflict): sent again soon
    QString foreign;        // the queue belongs to another server
};

// Sends the queue to the server named `place`, on `server`; only a lost connection is a failure.
Outcome run(Connection &server, const QString &place, Result *out);

} // namespace Offline::Replay
