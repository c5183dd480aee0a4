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
// The rows of `table` whose key column is `name` (every row when name is null, or when
// `nameColumn` is not the table's key) read again into the copy.
Outcome readBack(Connection &conn, const QString &table, const QString &nameColumn, const QString &name, CopyFile::Sync sync);

} // namespace Offline::CopyReads
