#pragma once
#include "store/Outcome.h"

#include <QString>
#include <QStringList>

// Making a database file from SQL scripts (the demo database, test fixtures), and the
// modes of the files and folders the program makes beside the database: a copy is no
// more readable than what it was made from, a folder no more open than data/.
namespace DatabaseFile {

// The statements of a script, split at semicolons outside quotes and comments.
QStringList splitStatements(const QString &script);

// Creates the file at `path` and runs the scripts in one transaction.
// Refuses when the file exists already: an existing database is never overwritten.
Outcome create(const QString &path, const QStringList &scripts);

// Who may read and write a new file or folder: its permission bits and its group.
struct Access {
    unsigned mode = 0600;
    long group = -1;  // -1: the user's own
};
// What `path` (a file or folder, links followed) allows: its permission bits and group.
// Nothing more than the owner's when it cannot be read.
Access accessOf(const QString &path);
// The offline copy of a server's rows, behind the server's password: its owner, and the
// group of `folder` when that folder is its group's to write in too.
Access privateIn(const QString &folder);

// Creates the empty file `path` (it must not exist yet) with `access`, before anything
// is written into it. Without the right to give it that group, the group's bits go too.
// A failure carries the system's reason.
Outcome createWith(const QString &path, Access access);
// Makes the folder `path` (its parent exists) with `access`; when it exists already,
// and is the user's own, what it allows beyond `access` is taken away.
Outcome makeFolderWith(const QString &path, Access access);
// Takes away what the user's own file `path` allows beyond `access`; true when it now
// allows no more (or is not there, or not the user's).
bool narrowTo(const QString &path, Access access);

} // namespace DatabaseFile
