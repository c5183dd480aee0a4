#pragma once
#include "store/Engine.h"

// The Access file data/shujuku.mdb of the Windows version, through ODBC: its rows
// are read whole and only read; everything else is as Engine does it.
class AccessEngine : public Engine
{
public:
    // Opens the file as connection `connection`, from the program's folder.
    static Outcome open(const QString &folder, const QString &connection);
    // The ODBC connection text for the file, joined exactly as written, without any check
    // for a trailing separator on the folder.
    static QString connectionText(const QString &folder);
};
