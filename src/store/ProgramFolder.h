#pragma once
#include <QString>

// The folder of the program's own file, below which data/ lies; tests point it elsewhere
// (Mod::setProgramFolder).
namespace ProgramFolder {

QString path();
void set(const QString &folder);

} // namespace ProgramFolder
