#pragma once
#include "store/Outcome.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QThread>
#include <memory>

struct sqlite3;
struct sqlite3_backup;

// Daily copies of the SQLite file in data/backup/, shujuku-YYYYMMDD.db. The copy is
// SQLite's online backup, a few pages at a step between the events of the program, so
// neither the start nor another counter waits for it; it is checked (integrity_check)
// before it takes its name and before any older copy goes. The program keeps a record
// of the copies it made (data/backup/.vandrel-backups): only those are ever deleted,
// the oldest made first, never by the date in their names.
namespace Backup {

constexpr int Kept = 14;
constexpr int StaleDays = 2;

QString folder();  // <program folder>/data/backup
QString fileFor(const QDate &day);
QString recordPath();

enum class Kind { Copied, NotDue, Elsewhere, Failed, Damaged };

struct Result {
    Kind kind = Kind::NotDue;
    QString message;  // for Failed and Damaged: what the operator is told
    QString file;     // for Copied: the new copy
};

// What the operator is told at start, read from the folder as it is: the newest good copy
// older than two days, none left at all, or the last attempt failed. Empty when none of
// these. *aboutDamage: the last copy failed its check; *aboutFailure: the last attempt failed.
QString warning(const QDateTime &now, bool *aboutDamage = nullptr, bool *aboutFailure = nullptr);

// One attempt at the day's copy: start() returns at once and the steps run from the
// event loop; finished() follows. runNow() does the same without returning between steps.
class Daily : public QObject
{
    Q_OBJECT
public:
    explicit Daily(const QDateTime &now, QObject *parent = nullptr);
    ~Daily() override;

    void start();
    Result runNow();
    bool isRunning() const { return m_running; }
    const Result &result() const { return m_result; }
    // How often other counters' writes made SQLite start the copy over.
    int restarts() const { return m_restarts; }

    // The longest the copy holds the file at one step, once other counters' writes
    // made it start over again and again; another counter waits up to five seconds.
    static void setLongestStep(int ms);

signals:
    void finished();

private:
    bool begin();
    bool step();
    int closeCopy();
    void checkCopy();
    void onChecked(const QString &verdict);
    void end(Kind kind, const QString &message = QString());
    void abandon();
    void scheduleStep();

    QDateTime m_now;
    Result m_result;
    bool m_running = false;
    bool m_synchronous = false;
    std::unique_ptr<QLockFile> m_lock;
    QString m_target;
    QString m_partial;
    sqlite3 *m_source = nullptr;
    sqlite3 *m_dest = nullptr;
    sqlite3_backup *m_backup = nullptr;
    int m_pages = 64;
    int m_lastRemaining = -1;
    int m_restarts = 0;
    QThread *m_checker = nullptr;
    sqlite3 *m_checkDb = nullptr;
};

// The day's attempt, start to end, without the event loop; the failure of a
// Failed or Damaged attempt. Never stops the program.
Outcome runDaily(const QDate &today);
Outcome runDaily(const QDateTime &now);

} // namespace Backup
