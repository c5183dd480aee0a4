#include "store/Backup.h"
#include "store/Connection.h"
#include "store/sqlite/SqliteEngine.h"
#include "store/DatabaseFile.h"
#include "store/Mod.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTimer>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace Backup {

namespace {

int g_longestStepMs = 1000;
const QString Leftover = QStringLiteral(".part");

QString nativeFolder()
{
    return QDir::toNativeSeparators(folder());
}

// The copies this program made, oldest made first, and how its last attempt ended.
struct Record {
    struct Copy {
        QString name;
        QDateTime made;
        qint64 size = 0;
        qint64 stamp = 0;  // the file's modification time (ms) when it took its name; 0: not noted
    };
    QDateTime since;  // the first attempt ever
    QDateTime lastMade;  // the last copy made, also when it is gone since
    QList<Copy> copies;
    QDateTime failedAt;
    QString failure;  // empty when the last attempt did not fail
    bool damaged = false;  // its copy failed the check
};

// A message kept on one line of the record: \n, \t and \\ stand for themselves.
QString unescaped(const QString &text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar c = text[++i];
            out += c == QLatin1Char('n') ? QLatin1Char('\n') : c == QLatin1Char('t') ? QLatin1Char('\t') : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

Record readRecord()
{
    Record r;
    QFile f(recordPath());
    if (!f.open(QIODevice::ReadOnly))
        return r;
    while (!f.atEnd()) {
        const QStringList cells = QString::fromUtf8(f.readLine()).chopped(1).split(QLatin1Char('\t'));
        const QDateTime when = cells.size() > 1 ? QDateTime::fromString(cells[1], Qt::ISODate) : QDateTime();
        if (!when.isValid())
            continue;
        if (cells[0] == QLatin1String("since")) {
            r.since = when;
        } else if (cells[0] == QLatin1String("made")) {
            r.lastMade = when;
        } else if (cells[0] == QLatin1String("copy") && (cells.size() == 4 || cells.size() == 5)
                   && !cells[2].contains(QLatin1Char('/'))) {
            r.copies.append({cells[2], when, cells[3].toLongLong(), cells.value(4).toLongLong()});
            if (!r.lastMade.isValid() || r.lastMade < when)
                r.lastMade = when;
        } else if ((cells[0] == QLatin1String("failed") || cells[0] == QLatin1String("damaged")) && cells.size() == 3) {
            r.failedAt = when;
            r.failure = unescaped(cells[2]);
            r.damaged = cells[0] == QLatin1String("damaged");
        }
    }
    return r;
}

// Empty when written, else why not.
QString writeRecord(const Record &r)
{
    QSaveFile f(recordPath());
    if (!f.open(QIODevice::WriteOnly))
        return f.errorString();
    QString text = QStringLiteral("# The copies that Vandrel made, oldest made first: only these are ever deleted.\n");
    if (r.since.isValid())
        text += QStringLiteral("since\t%1\n").arg(r.since.toString(Qt::ISODate));
    if (r.lastMade.isValid())
        text += QStringLiteral("made\t%1\n").arg(r.lastMade.toString(Qt::ISODate));
    for (const Record::Copy &c : r.copies)
        text += QStringLiteral("copy\t%1\t%2\t%3\t%4\n").arg(c.made.toString(Qt::ISODate), c.name).arg(c.size).arg(c.stamp);
    if (!r.failure.isEmpty()) {
        QString oneLine = r.failure;
        oneLine.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\n'), QStringLiteral("\\n"))
            .replace(QLatin1Char('\t'), QStringLiteral("\\t"));
        text += QStringLiteral("%1\t%2\t%3\n")
                    .arg(r.damaged ? QStringLiteral("damaged") : QStringLiteral("failed"), r.failedAt.toString(Qt::ISODate), oneLine);
    }
    const QByteArray bytes = text.toUtf8();
    if (f.write(bytes) != bytes.size() || !f.commit())
        return f.errorString();
    return QString();
}

QString recordFailure(const QString &why)
{
    return QStringLiteral("无法写入备份记录：%1（%2）").arg(QDir::toNativeSeparators(recordPath()), why);
}

qint64 stampOf(const QFileInfo &file)
{
    return file.lastModified().toMSecsSinceEpoch();
}

// The recorded copy is the file of its name: the size it was made with, and the time it
// took its name where that was noted. Anything else there was put there by someone else.
bool isThere(const Record::Copy &c)
{
    const QFileInfo file(QDir(folder()).filePath(c.name));
    return file.isFile() && file.size() == c.size && (c.stamp == 0 || stampOf(file) == c.stamp);
}

// The record as the folder is: copies deleted or replaced by hand are forgotten, and a
// name held twice (by an older version) stands for the later copy only.
void forgetWhatIsGone(Record &r)
{
    QList<Record::Copy> present;
    QSet<QString> names;
    for (qsizetype i = r.copies.size() - 1; i >= 0; --i) {
        const Record::Copy &c = r.copies[i];
        if (!names.contains(c.name) && isThere(c))
            present.prepend(c);
        names.insert(c.name);
    }
    r.copies = present;
}

// The latest time any copy in the folder carries. A copy made under a clock set back was
// made after every copy before it in the record, so it is at least as new as they are.
QDateTime newestMade(const Record &r)
{
    QDateTime newest;
    for (const Record::Copy &c : r.copies)
        if (!newest.isValid() || newest < c.made)
            newest = c.made;
    return newest;
}

// A copy is due once a day by the date of the last copy made; with a clock behind that copy
// (set back, a flat battery) every start makes one, so copies never stop.
bool isDue(const Record &r, const QDateTime &now)
{
    if (!r.failure.isEmpty() || r.copies.isEmpty())
        return true;
    const QDateTime last = r.copies.last().made;
    return last.date() != now.date() || last > now;
}

// A name neither in the folder nor in the record: an entry stands for one copy for good.
QString freeName(const QDate &day, const Record &r)
{
    const auto taken = [&r](const QString &path) {
        const QString name = QFileInfo(path).fileName();
        for (const Record::Copy &c : r.copies)
            if (c.name == name)
                return true;
        return QFileInfo::exists(path) || QFileInfo::exists(path + Leftover);
    };
    const QString first = fileFor(day);
    if (!taken(first))
        return first;
    for (int n = 2;; ++n) {
        const QString next = QDir(folder()).filePath(
            QStringLiteral("shujuku-%1-%2.db").arg(day.toString(QStringLiteral("yyyyMMdd"))).arg(n));
        if (!taken(next))
            return next;
    }
}

// Keeps the Kept copies made last, never the one just made, and writes the record before
// any copy goes: the record and the folder agree afterwards. Empty when the record was
// written, else why not (and then nothing was deleted).
QString rotate(Record &r, const QString &justMade = QString())
{
    forgetWhatIsGone(r);
    QList<Record::Copy> going;
    while (r.copies.size() > Kept && r.copies.first().name != justMade)
        going.append(r.copies.takeFirst());
    const QString failure = writeRecord(r);
    if (!failure.isEmpty())
        return failure;
    QDir dir(folder());
    QList<Record::Copy> stayed;
    for (const Record::Copy &c : going)
        if (!dir.remove(c.name) && isThere(c))
            stayed.append(c);
    if (!stayed.isEmpty()) {  // still ours: deleted at a later start
        r.copies = stayed + r.copies;
        return writeRecord(r);
    }
    return QString();
}

// Leftovers of an attempt that was cut off (killed, power cut): any day, under the lock.
void removeLeftovers()
{
    QDir dir(folder());
    const QStringList names = dir.entryList({QStringLiteral("shujuku-*.db.part*")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names)
        dir.remove(name);
}

bool syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The folder no more open than data/, and every copy in it no more readable than the
// database: copies made before with more are closed up too.
bool guardFolder()
{
    const QString data = QFileInfo(folder()).absolutePath();
    if (!DatabaseFile::makeFolderWith(folder(), DatabaseFile::accessOf(data)))
        return false;
    const DatabaseFile::Access database = DatabaseFile::accessOf(Mod::databasePath());
    QDir dir(folder());
    for (const QString &name : dir.entryList({QStringLiteral("shujuku-*")}, QDir::Files | QDir::Hidden))
        DatabaseFile::narrowTo(dir.filePath(name), database);
    return true;
}

sqlite3 *sourceHandle()
{
    SqliteEngine *file = Mod::connection().file();
    return file ? file->source() : nullptr;
}

QString integrityOf(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "pragma integrity_check(5)", -1, &stmt, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db));
    QStringList lines;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        lines << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    if (rc != SQLITE_DONE)
        lines << QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return lines.join(QLatin1Char(' '));
}

QString stepFailure(int rc)
{
    const QString why = QString::fromUtf8(sqlite3_errstr(rc));
    switch (rc & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("磁盘已满（%1）").arg(why);
    case SQLITE_IOERR:
        return QStringLiteral("读写备份文件时出错（%1）").arg(why);
    default:
        return why;
    }
}

QString damageText(const QString &verdict)
{
    return QStringLiteral("数据库文件已损坏：%1\n备份前的检查发现了错误（%2），旧的备份一份也没有删。\n"
                          "请关闭程序，用程序文件夹里的 restore-backup.sh 从最近一份完好的备份恢复。")
        .arg(QDir::toNativeSeparators(Mod::databasePath()), verdict);
}

} // namespace

QString folder()
{
    return QDir(Mod::programFolder()).filePath(QStringLiteral("data/backup"));
}

QString fileFor(const QDate &day)
{
    return QDir(folder()).filePath(QStringLiteral("shujuku-%1.db").arg(day.toString(QStringLiteral("yyyyMMdd"))));
}

QString recordPath()
{
    return QDir(folder()).filePath(QStringLiteral(".vandrel-backups"));
}

QString warning(const QDateTime &now, bool *aboutDamage, bool *aboutFailure)
{
    if (aboutDamage)
        *aboutDamage = false;
    if (aboutFailure)
        *aboutFailure = false;
    if (!Mod::connection().file())
        return QString();
    Record r = readRecord();
    if (aboutDamage)
        *aboutDamage = r.damaged && !r.failure.isEmpty();
    if (aboutFailure)
        *aboutFailure = !r.failure.isEmpty();
    if (!r.failure.isEmpty())
        return QStringLiteral("上一次备份没有做成（%1）：%2\n备份文件夹：%3")
            .arg(r.failedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm")), r.failure, nativeFolder());
    forgetWhatIsGone(r);  // the folder as it is
    if (r.copies.isEmpty() && r.lastMade.isValid())
        return QStringLiteral("备份文件夹里一份程序做的备份也没有了：做过的备份都已被删掉或移走。\n备份文件夹：%1")
            .arg(nativeFolder());
    const QDateTime newest = r.copies.isEmpty() ? r.since : newestMade(r);
    if (!newest.isValid() || newest.secsTo(now) <= StaleDays * 24 * 3600)
        return QString();
    if (r.copies.isEmpty())
        return QStringLiteral("还没有一份完好的备份，从 %1 起就没有做成。\n备份文件夹：%2")
            .arg(newest.toString(QStringLiteral("yyyy-MM-dd")), nativeFolder());
    return QStringLiteral("最近一份完好的备份是 %1 做的，已经超过两天。\n备份文件夹：%2")
        .arg(newest.toString(QStringLiteral("yyyy-MM-dd HH:mm")), nativeFolder());
}

void Daily::setLongestStep(int ms)
{
    g_longestStepMs = ms;
}

Daily::Daily(const QDateTime &now, QObject *parent)
    : QObject(parent), m_now(now)
{
    // closing the program ends an unfinished copy; its leftovers go at the next attempt
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &Daily::abandon);
}

Daily::~Daily()
{
    abandon();
}

void Daily::start()
{
    if (begin())
        scheduleStep();
}

Result Daily::runNow()
{
    m_synchronous = true;
    if (begin()) {
        m_pages = -1;
        while (step()) {
        }
    }
    return m_result;
}

bool Daily::begin()
{
    m_running = true;
    m_source = sourceHandle();
    if (!m_source) {  // a server's database is backed up with pg_dump
        end(Kind::NotDue);
        return false;
    }
    if (!guardFolder()) {
        end(Kind::Failed, QStringLiteral("无法建立备份文件夹"));
        return false;
    }
    // two counters on one file: one of them makes the copy
    m_lock = std::make_unique<QLockFile>(QDir(folder()).filePath(QStringLiteral(".backup.lock")));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        const bool elsewhere = m_lock->error() == QLockFile::LockFailedError;
        m_lock.reset();
        if (elsewhere)
            end(Kind::Elsewhere);
        else
            end(Kind::Failed, QStringLiteral("无法在备份文件夹里写入"));
        return false;
    }
    removeLeftovers();
    Record r = readRecord();
    forgetWhatIsGone(r);
    // a copy whose record cannot be written could never be told from a file someone put
    // there, nor ever go: none is made until the record can be written
    const QString unwritten = rotate(r);
    if (!unwritten.isEmpty()) {
        end(Kind::Failed, recordFailure(unwritten));
        return false;
    }
    if (!isDue(r, m_now)) {
        end(Kind::NotDue);
        return false;
    }
    m_target = freeName(m_now.date(), r);
    m_partial = m_target + Leftover;
    // the copy is made as readable as the database before a page goes into it
    if (const Outcome made = DatabaseFile::createWith(m_partial, DatabaseFile::accessOf(Mod::databasePath())); !made) {
        end(Kind::Failed, QStringLiteral("无法写入备份：%1\n%2").arg(QDir::toNativeSeparators(m_partial), made.message));
        return false;
    }
    if (sqlite3_open_v2(QFile::encodeName(m_partial).constData(), &m_dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr)
        != SQLITE_OK) {
        end(Kind::Failed, QStringLiteral("无法写入备份：%1\n%2").arg(QDir::toNativeSeparators(m_partial),
                                                                  QString::fromUtf8(sqlite3_errmsg(m_dest))));
        return false;
    }
    // the copy is synced once, whole, before it takes its name
    sqlite3_exec(m_dest, "pragma journal_mode=off; pragma synchronous=off", nullptr, nullptr, nullptr);
    m_backup = sqlite3_backup_init(m_dest, "main", m_source, "main");
    if (!m_backup) {
        end(Kind::Failed, QStringLiteral("无法写入备份：%1\n%2").arg(QDir::toNativeSeparators(m_partial),
                                                                  QString::fromUtf8(sqlite3_errmsg(m_dest))));
        return false;
    }
    return true;
}

void Daily::scheduleStep()
{
    // between the program's own events: a zero timer runs after what is waiting
    QTimer::singleShot(m_restarts > 0 ? 10 : 0, this, [this] {
        if (step())
            scheduleStep();
    });
}

bool Daily::step()
{
    if (!m_backup)
        return false;
    if (sourceHandle() != m_source) {  // the program is closing its connection: nothing to tell
        abandon();
        m_result.kind = Kind::NotDue;
        emit finished();
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    const int rc = sqlite3_backup_step(m_backup, m_pages);
    const qint64 took = qMax<qint64>(timer.elapsed(), 1);
    if (rc == SQLITE_DONE) {
        checkCopy();
        return false;
    }
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
        if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB)
            end(Kind::Damaged, damageText(QString::fromUtf8(sqlite3_errstr(rc))));
        else
            end(Kind::Failed, stepFailure(rc));
        return false;
    }
    // Another counter's write makes SQLite start over: each time allow a longer step, so a
    // copy finishes between that counter's writes, up to the longest step allowed.
    const int remaining = sqlite3_backup_remaining(m_backup);
    if (m_lastRemaining >= 0 && remaining > m_lastRemaining)
        ++m_restarts;
    m_lastRemaining = remaining;
    if (rc == SQLITE_OK && m_pages > 0) {
        const qint64 aim = qMin<qint64>(qint64(20) << qMin(m_restarts, 16), g_longestStepMs);
        m_pages = int(qBound(qint64(16), qint64(m_pages) * aim / took, qint64(1) << 24));
    }
    return true;
}

// The copy of a file in write-ahead-log mode says so in its header (bytes 18 and 19 are 2),
// and SQLite would keep a -wal and a -shm beside it wherever it is opened: a copy is a
// plain file with a rollback journal (1 and 1), as the restore and a read-only stick expect.
static bool asPlainFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(18))
        return false;
    const QByteArray versions = f.read(2);
    if (versions != QByteArray("\x02\x02", 2))
        return versions.size() == 2;
    return f.seek(18) && f.write("\x01\x01", 2) == 2 && f.flush();
}

int Daily::closeCopy()
{
    const int rc = m_backup ? sqlite3_backup_finish(m_backup) : SQLITE_OK;
    m_backup = nullptr;
    if (m_dest)
        sqlite3_close(m_dest);
    m_dest = nullptr;
    return rc;
}

void Daily::checkCopy()
{
    const int rc = closeCopy();
    if (rc != SQLITE_OK) {
        end(Kind::Failed, stepFailure(rc));
        return;
    }
    if (!asPlainFile(m_partial) || !syncFile(m_partial)) {
        end(Kind::Failed, QStringLiteral("无法写入备份：%1").arg(QDir::toNativeSeparators(m_partial)));
        return;
    }
    if (sqlite3_open_v2(QFile::encodeName(m_partial).constData(), &m_checkDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(m_checkDb));
        end(Kind::Failed, why);
        return;
    }
    if (m_synchronous) {
        onChecked(integrityOf(m_checkDb));
        return;
    }
    // reading a large copy whole takes a while: a thread of its own, on the copy only
    sqlite3 *db = m_checkDb;
    m_checker = QThread::create([this, db] {
        const QString verdict = integrityOf(db);
        QMetaObject::invokeMethod(this, [this, verdict] { onChecked(verdict); }, Qt::QueuedConnection);
    });
    m_checker->start();
}

void Daily::onChecked(const QString &verdict)
{
    if (m_checker) {
        m_checker->wait();
        delete m_checker;
        m_checker = nullptr;
    }
    sqlite3_close(m_checkDb);
    m_checkDb = nullptr;
    if (!m_running)
        return;
    if (verdict != QLatin1String("ok")) {
        end(Kind::Damaged, damageText(verdict));
        return;
    }
    if (!QFile::rename(m_partial, m_target)) {
        end(Kind::Failed, QStringLiteral("无法写入备份：%1").arg(QDir::toNativeSeparators(m_target)));
        return;
    }
    syncFile(folder());
    m_partial.clear();
    Record r = readRecord();
    if (!r.since.isValid())
        r.since = m_now;
    const QFileInfo made(m_target);
    r.copies.append({made.fileName(), m_now, made.size(), stampOf(made)});
    r.lastMade = m_now;
    r.failure.clear();
    r.failedAt = QDateTime();
    r.damaged = false;
    const QString unwritten = rotate(r, made.fileName());
    if (!unwritten.isEmpty()) {
        // unrecorded, it would never be rotated away: the copies would pile up
        QFile::remove(m_target);
        end(Kind::Failed, recordFailure(unwritten) + QStringLiteral("。没有记录的备份以后无法轮换，刚做好的这一份已经删掉。"));
        return;
    }
    m_result.file = m_target;
    end(Kind::Copied);
}

void Daily::end(Kind kind, const QString &message)
{
    if (kind == Kind::Failed || kind == Kind::Damaged) {
        closeCopy();
        if (!m_partial.isEmpty())
            QFile::remove(m_partial);
        if (m_lock) {  // the record is written under the lock only
            Record r = readRecord();
            if (!r.since.isValid())
                r.since = m_now;
            r.failedAt = m_now;
            r.failure = message;
            r.damaged = kind == Kind::Damaged;
            writeRecord(r);
        }
    }
    m_lock.reset();
    m_result.kind = kind;
    if (kind == Kind::Failed)
        m_result.message = QStringLiteral("今天的备份没有做成：%1\n备份文件夹：%2").arg(message, nativeFolder());
    else if (kind == Kind::Damaged)
        m_result.message = QStringLiteral("%1\n备份文件夹：%2").arg(message, nativeFolder());
    m_running = false;
    emit finished();
}

void Daily::abandon()
{
    if (m_checker) {
        sqlite3_interrupt(m_checkDb);
        m_checker->wait();
        delete m_checker;
        m_checker = nullptr;
    }
    if (m_checkDb)
        sqlite3_close(m_checkDb);
    m_checkDb = nullptr;
    closeCopy();
    if (m_running && !m_partial.isEmpty())
        QFile::remove(m_partial);
    m_lock.reset();
    m_running = false;
}

Outcome runDaily(const QDateTime &now)
{
    Daily daily(now);
    const Result r = daily.runNow();
    if (r.kind == Kind::Failed || r.kind == Kind::Damaged)
        return Outcome::failure(r.message);
    return Outcome::success();
}

Outcome runDaily(const QDate &today)
{
    return runDaily(QDateTime(today, QTime(12, 0)));
}

} // namespace Backup
