/*
 * Leaves a SQLite file as a crash or a bad disk would, so that a test can open it afterwards and
 * see what the program makes of it.
 */
#include "support/CutOff.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

bool cutOffMidChange(const QString &dbPath, const QString &sql)
{
    const QByteArray path = QFile::encodeName(dbPath);
    const QByteArray script = "pragma cache_size=1; begin; " + sql.toUtf8();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        sqlite3 *db = nullptr;
        const bool ok = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
            && sqlite3_exec(db, script.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        _exit(ok ? 0 : 1);  // no commit, no close: the journal stays hot
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    // The size is 0 for a missing file, so an `sql` that changed nothing gives false.
    return QFileInfo(dbPath + QStringLiteral("-journal")).size() > 0 || QFileInfo(dbPath + QStringLiteral("-wal")).size() > 0;
}

bool damagePage(const QString &dbPath, int page)
{
    QFile file(dbPath);
    // Page 3 starts at 2 * 4096 = 8192. The 16 bytes overwrite in place; the file keeps its length
    // if the page exists.
    return file.open(QIODevice::ReadWrite) && file.seek(qint64(page - 1) * 4096)
        && file.write(QByteArray(16, '\xff')) == 16;
}
