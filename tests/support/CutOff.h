#pragma once
#include <QString>

// A change cut off midway, as by a kill or a power cut: a child process runs `sql`
// (after `begin`, with a one-page cache so the change reaches the file) and ends without
// commit, leaving the file and its hot journal beside it (or, for a file in WAL mode, its
// -wal and -shm). False when that did not happen.
bool cutOffMidChange(const QString &dbPath, const QString &sql);

// A page written over, as a failing disk leaves it: the header of page `page` (from 1) of
// a file with 4 KiB pages. SQLite opens the file; integrity_check then fails.
bool damagePage(const QString &dbPath, int page);
