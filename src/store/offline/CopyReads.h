#pragma once
#include "store/Outcome.h"
#include "store/offline/CopyFile.h"

#include <QString>

class Connection;

// What the copy reads from the server on `conn`: all of it, the rows changed since its last
// reading (by their xmin), or the rows one change touched. Each reading is one local
// transaction, so a copy is never half read.
namespace Offline::CopyReads {

enum class Reading {
    Changed,  // the rows changed since the last reading; all when that is not known
    Whole,
};

// The copy brought up to date from the server named `place`.
Outcome refresh(Connection &conn, Reading reading, const QString &place, CopyFile::Sync sync);
// A copy made anew a piece at a time, between the operator's actions: each piece is one
// local transaction holding a range of one table's rows by vandrel_row, and replaces what the
// copy held in that range (what a closed or killed run left, what a second counter sharing
// the folder wrote). Only the last piece marks the copy read whole, with the server's horizon
// from before the first piece: the follow then reads again whatever changed meanwhile.
struct Piece {
    int table = 0;
    qint64 after = 0;  // the rows up to this vandrel_row are in the copy
    qint64 end = -1;   // the table's last vandrel_row when its first piece was read
    qint64 mark = -1;  // the server's horizon before the first piece
};
// Rows per piece: a few milliseconds of work between two turns of the event loop.
constexpr int PieceRows = 2000;
// The next piece into the copy; *whole once the copy is read whole and marked so.
Outcome readPiece(Connection &conn, Piece *piece, const QString &place, CopyFile::Sync sync, bool *whole);

// The rows of `table` whose key column is `name` (every row when name is null, or when
// `nameColumn` is not the table's key) read again into the copy.
Outcome readBack(Connection &conn, const QString &table, const QString &nameColumn, const QString &name, CopyFile::Sync sync);

} // namespace Offline::CopyReads
