#pragma once
#include "store/Outcome.h"

#include <QString>
#include <QStringList>

// Making a database file from SQL scripts (the demo database, test fixtures).
namespace DatabaseFile {

// The statements of a script, split at semicolons outside quotes and comments.
QStringList splitStatements(const QString &script);

// Creates the file at `path` and runs the scripts in one transaction.
// Refuses when the file exists already: an existing database is never overwritten.
Outcome create(const QString &path, const QStringList &scripts);

} // namespace DatabaseFile
