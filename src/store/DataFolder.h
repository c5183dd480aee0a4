#pragma once
#include "store/Outcome.h"

#include <QString>

// The data folder as the counter users of one machine share it: a folder of the shop's
// group with the set-group-ID bit (the package makes it, and scripts/setup-data-folder.sh
// for a folder of one's own). Everything the program makes there is then readable and
// writable by that group and by no one else.
namespace DataFolder {

// <program folder>/data (a link to the shared folder in an installed program).
QString path();
// True when the folder is shared that way (set-group-ID).
bool isShared(const QString &folder);

// Before anything is read: an account that cannot enter the folder is told why and what
// to do, and nothing is changed. In a shared folder what the program makes from now on
// keeps the group's read and write and none for others (umask 007).
Outcome prepare();

} // namespace DataFolder
