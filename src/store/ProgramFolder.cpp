/*
 * Gives the folder last passed to set(), even an empty one, and until then the application's own
 * folder.
 */
#include "store/ProgramFolder.h"

#include <QCoreApplication>

namespace ProgramFolder {

namespace {
QString g_folder;
bool g_set = false;
} // namespace

QString path()
{
    return g_set ? g_folder : QCoreApplication::applicationDirPath();
}

void set(const QString &folder)
{
    g_folder = folder;
    g_set = true;
}

} // namespace ProgramFolder
