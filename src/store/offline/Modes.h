#pragma once
#include "store/Outcome.h"
#include "store/offline/CopyFile.h"
#include "store/offline/CopyReads.h"

#include <QString>

class Connection;

// The counter's three modes (the file, online on a server, away from it on the copy) and
// the moves between them: going offline, coming back (the journal, the queue and the lost
// changes settled, the copy brought up to date), the copy followed and the journal checked
// while online. The public calls are Offline.h's; these are for the writer beside it.
namespace Offline::Modes {

enum class State { File, Online, Away };
// conn as Mod handed it over (Offline::attach).
Connection &conn();
State state();

// How the copy's local transactions reach the disk in this mode.
CopyFile::Sync sync();

// Whether the operator is told of the move.
enum class Tell { Operator, Quietly };
// conn onto the copy; false (and conn left as it was) when the copy cannot be sold from.
bool goOffline(Tell tell);

// Why the copy takes no offline work; empty when it can.
QString copyOff();
void setCopyOff(const QString &why);
// What an attempt to write the copy says of it: written, or not writable.
void noteCopy(const Outcome &o);

// The server took a change: the next time it is found away the operator is told again.
void serverAnswered();
// Online: the journal checked at once when the connection was made again under an action.
void checkIfConnectedAnew();

// A change is under way: its reads are its own, and the change decides where it goes.
class Changing
{
public:
    Changing();
    ~Changing();
    Changing(const Changing &) = delete;
    Changing &operator=(const Changing &) = delete;
};

} // namespace Offline::Modes
