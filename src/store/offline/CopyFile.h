#pragma once
#include "store/Engine.h"
#include "store/Outcome.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

class QSqlQuery;
class SqliteEngine;

// The counter's copy data/offline-copy.db as a file: its connection (beside conn), its
// tables, its local transactions and what it says of its own faults. It knows nothing of
// the server; CopyReads fills it, the replay and the journal read and write its queue.
namespace Offline::CopyFile {

// Its own connection, made with its tables when missing: the five tables as the shop's
// database defines them (Schema), the queue, the journal and what the copy knows of itself.
// The copy runs with a write-ahead log (-wal and -shm beside it while open, no more open
// than the copy) where its folder can be written.
Outcome open(QSqlDatabase *out);
// Closes its connection (server mode ends, or the copy is set aside); the last one to
// close it takes the log in (a damaged one is left as it is, its log beside it).
void close(bool damaged = false);
bool exists();

// One statement on the copy; a failure says it is the copy's, and is kept (lastError).
Outcome exec(QSqlQuery &q, const QString &sql, const QVariantList &params = {});
// The same for a statement of every change: prepared once while the copy's connection
// stays open (on another connection, as exec).
Outcome execKept(QSqlDatabase &db, const QString &sql, const QVariantList &params);
Outcome failure(const QSqlQuery &q);
QString failureText(const QSqlError &error);
// The copy's last local error, for telling a copy that cannot be written from a server failure.
QSqlError lastError();
void clearError();

// A write transaction on the copy taken at once: another counter sharing the folder may
// hold the copy, and a transaction that read first and then wants to write is refused at
// once ("database is locked") instead of waiting its turn. An invalid error when taken.
QSqlError beginWrite(QSqlDatabase &db);

// How a local transaction reaches the disk: online the copy is a cache of the server and
// waits for no disk (a power cut may lose its last changes, never the file), unless the
// queue holds something: then each commit is on disk before it returns.
enum class Sync { Full, Off };
// Runs `body` on the copy's connection in one local transaction.
Outcome transaction(Sync sync, const std::function<Outcome(QSqlDatabase &)> &body);

// The server and database the copy was read from; empty before its first reading.
QString copyOf(QSqlDatabase &db);
// A copy read whole from this very server and database: a copy of another shop's is never sold from.
bool filled(const QString &place);
// Marks the copy as read whole from `place`.
Outcome markFilled(QSqlDatabase &db, const QString &place);
// When the copy was last brought up to date, and the server's horizon then (-1: unknown).
qint64 mark(QString *at = nullptr);
Outcome stamp(QSqlDatabase &db, qint64 mark);

// Why the copy could not be written, in the shop's words: the file, its folder or the disk.
QString whyNotWritable(const QString &error, int code);
QString whyNotWritable();  // of lastError()

// A copy that SQLite cannot read (cut short, overwritten) is set aside under a name of its
// own, with its log and journal (all or none), never overwritten, since it may be mended. `told` is what the operator reads (empty:
// nothing was wrong); `offWhy` says why offline work is off when it could not be set aside.
struct Damage {
    QString told;
    QString offWhy;
};
Damage setAsideIfDamaged();
// The copy's whole check alone, nothing moved: why SQLite cannot read it (empty: sound, or no
// copy), and how many actions its queue holds then (-1: unreadable).
QString damaged(int *queued = nullptr);

// The copy as conn's engine while offline: a SQLite file of its own, never backed up, and
// named as what it is in its messages.
std::unique_ptr<SqliteEngine> engine();

} // namespace Offline::CopyFile
