#include "store/offline/Modes.h"
#include "store/Connection.h"
#include "store/Offline.h"
#include "store/server/Server.h"
#include "store/sqlite/SqliteEngine.h"
#include "store/offline/Journal.h"
#include "store/offline/Notices.h"
#include "store/offline/Replay.h"
#include "store/offline/Unsettled.h"

#include <QDir>
#include <QSqlQuery>

namespace Offline {

namespace Modes {

namespace {

using Notices::Timer;

State g_state = State::File;
Connection *g_conn = nullptr;
std::function<void()> g_closeConn = [] {};
bool g_trying = false;
bool g_leftQueued = false;  // online, with actions the server did not take the last time
int g_checkedConnection = -1;  // Server::connectionsMade() when the journal was last checked
QStringList g_named;           // the journal's refused changes the operator has been told of
QString g_copyOff;
// The server was found away with no offline work possible: told once until it answers.
bool g_toldAway = false;
int g_changing = 0;
// The start's work on the copy, done after the main window shows (Timer::CatchUp): the
// whole check, then the catch-up, or the copy made a piece at a time.
bool g_checked = false;  // the copy's whole check done since the start
bool g_caughtUp = true;
bool g_making = false;
CopyReads::Piece g_piece;
CopyFile::Damage g_damage;  // a copy set aside: told once the new one is whole
QString g_unsound;          // the copy failed its check while the server was away

// The server is being tried, the queue sent or the copy read: what is lost under it ends
// that work, nothing else.
class Trying
{
public:
    Trying() : m_was(g_trying) { g_trying = true; }
    ~Trying() { g_trying = m_was; }
    Trying(const Trying &) = delete;
    Trying &operator=(const Trying &) = delete;

private:
    bool m_was;
};

void followServer();
void checkJournal();
void catchUp();

// The timers' jobs, given once before any of them is started.
void wireTimers()
{
    static const bool wired = [] {
        Notices::onTimeout(Timer::Retry, [] { tryServer(); });
        Notices::onTimeout(Timer::Follow, [] { followServer(); });
        Notices::onTimeout(Timer::Check, [] { checkJournal(); });
        Notices::onTimeout(Timer::CatchUp, [] { catchUp(); });
        return true;
    }();
    (void)wired;
}

// The start's work after the window shows, from the next turn of the event loop on.
void startCatchUp()
{
    g_caughtUp = false;
    Notices::start(Timer::CatchUp);
}

Outcome refresh(CopyReads::Reading reading)
{
    if (!g_making && CopyFile::filled(Server::place()))
        return CopyReads::refresh(conn(), reading, Server::place(), sync());
    // a copy not yet whole is made a piece at a time, never read whole in one go; nothing
    // written yet, so nothing to say of the copy
    if (g_caughtUp)
        startCatchUp();
    CopyFile::clearError();
    return Outcome::failure(QString());
}

// conn on the copy, as a file: what the windows read offline.
bool openCopyAsConn()
{
    g_closeConn();
    if (!conn().openCopy(copyPath(), CopyFile::engine())) {
        g_closeConn();
        return false;
    }
    return true;
}

QString offlineTerms()
{
    QString at;
    CopyFile::mark(&at);
    return QStringLiteral("售出电脑、售出软件和进货照常记下，服务器回来后自动送过去；"
                          "价格设定和客户信息要等服务器回来才能修改。")
        + (at.isEmpty() ? QString()
                        : QStringLiteral("\n离线时看到的库存是 %1 从服务器读来的，加上这个柜台之后记下的变动；"
                                         "别的柜台在那以后的变动，要等服务器回来才看得到。")
                              .arg(at));
}

// A change the server confirmed, kept in the copy's journal (for a server that loses it).
void keepInJournal(const StockAction &a)
{
    if (CopyFile::exists())
        CopyFile::transaction(sync(), [&](QSqlDatabase &db) { return Journal::keep(db, a, Server::place()); });
}

// What the journal holds and the server lacks, sent again; what the operator must know
// of it in *report. Only a lost connection stops it: the journal is a net, never a wall.
Outcome resendJournal(QString *report)
{
    g_checkedConnection = Server::connectionsMade();
    Notices::start(Timer::Check);
    QSqlDatabase db;
    if (!CopyFile::exists() || !CopyFile::open(&db))
        return Outcome::success();
    Journal::Resent r;
    const Outcome o = Journal::resend(conn(), db, Server::place(), Server::keepDays(), &r);
    if (o.connectionLost)
        return o;
    *report = Journal::report(Server::place(), r, g_named);
    g_named = r.refusedIds;
    return Outcome::success();
}

// How much of the settling a pass does.
enum class Pass {
    Start,  // the start: as Full, the copy brought up to date later (catchUp) unless the queue changed it
    Full,   // a connection has just been made: the journal, the queue, the lost changes, the copy
    Retry,  // online, the queue's rest and the lost changes once more; said only when news
};

// The queue sent, the lost changes settled and the copy brought up to date; what the
// operator must know about it.
Outcome settle(Pass pass, QString *report)
{
    // what the server lost first: it was done before anything in the queue
    QString lost;
    if (pass != Pass::Retry) {
        const Outcome j = resendJournal(&lost);
        if (j.connectionLost)
            return j;
    }
    Replay::Result r;
    Outcome o = Replay::run(conn(), Server::place(), &r);
    if (o.connectionLost)
        return o;
    QStringList settled;
    o = Unsettled::settle(conn(), &settled, keepInJournal);
    if (o.connectionLost)
        return o;
    g_toldAway = false;
    const bool foreign = !r.foreign.isEmpty();
    // what the server did not take is tried again every so often while it answers
    g_leftQueued = !foreign && (r.held || !r.stuck.isEmpty());
    if (g_leftQueued || Unsettled::any())
        Notices::start(Timer::Retry);
    else
        Notices::stop(Timer::Retry);
    if (!foreign && (pass == Pass::Full || r.sent > 0 || !settled.isEmpty())) {
        // rows the copy changed and the server did not: read whole
        o = refresh(!r.refused.isEmpty() || g_leftQueued ? CopyReads::Reading::Whole : CopyReads::Reading::Changed);
        if (o.connectionLost)
            return o;
        noteCopy(o);
    }
    QStringList lines;
    if (!lost.isEmpty())
        lines << lost;
    if (r.sent > 0)
        lines << QStringLiteral("离线时记下的 %1 笔操作已经送到服务器。").arg(r.sent);
    lines << r.unmatched << settled;
    if (foreign)
        lines << r.foreign;
    if (!r.refused.isEmpty())
        lines << QStringLiteral("下面 %1 笔离线时记下的操作服务器不能接受，已经从本机的队列里拿掉，不会再送出；"
                                "要记下的话，请照它重新做一次：")
                     .arg(r.refused.size())
              << r.refused;
    if (!r.stuck.isEmpty() && pass != Pass::Retry)
        lines << QStringLiteral("下面 %1 笔离线时记下的操作服务器这次没有接受，仍留在本机的队列里，别的操作照常送出；"
                                "程序会每隔一会再送一次，请不要自己再记（否则会记两次），服务器的问题请按 README 处理：")
                     .arg(r.stuck.size())
              << r.stuck;
    *report = lines.join(QLatin1Char('\n'));
    return Outcome::success();
}

// A copy set aside: the operator hears of it once the new one is whole; a new one that
// cannot be made, at once. True when offline work is off for it.
const QString NoNewCopy = QStringLiteral("新的副本也做不成，这个柜台不能离线工作。");
bool noteDamage(const CopyFile::Damage &damage)
{
    if (!damage.offWhy.isEmpty()) {
        setCopyOff(damage.offWhy);
        Notices::notify(damage.told + QLatin1Char('\n') + NoNewCopy);
        return true;
    }
    g_damage = damage;
    return false;
}

// The copy's whole check, where it is about to be relied on: a damaged copy is set aside
// only while the server answers (a fresh one is read from it), and never sold from.
bool copySound()
{
    if (g_checked)
        return true;
    const QString why = CopyFile::damaged();
    g_checked = why.isEmpty();
    if (!g_checked)
        g_unsound = QStringLiteral("本机的离线副本 %1 坏了，读不出来（%2）").arg(QDir::toNativeSeparators(copyPath()), why);
    return g_checked;
}

// Why the copy cannot be sold from now; empty when it can.
QString notForOffline()
{
    if (!g_copyOff.isEmpty())
        return g_copyOff;
    if (!g_caughtUp && !CopyFile::filled(Server::place()))
        return QStringLiteral("本机的离线副本还没有从服务器读完");
    if (CopyFile::exists() && !copySound())
        return g_unsound;
    return QString();
}

// The queue holds something (or cannot be read): the start sends it, so checks the copy first.
bool queueToSend()
{
    if (!CopyFile::exists())
        return false;
    QSqlDatabase db;
    if (!CopyFile::open(&db))
        return true;
    QSqlQuery q(db);
    return !CopyFile::exec(q, QStringLiteral("select exists (select 1 from vandrel_queue)")) || !q.next() || q.value(0).toBool();
}

// One step of the start's work: the check, then the copy brought up to date or one piece of it.
Outcome catchUpStep(bool *done, bool *wrote)
{
    *done = false;
    *wrote = false;
    Outcome o;
    if (!g_checked && CopyFile::exists()) {
        // the server answers first: only then may the copy be set aside and read anew
        QSqlQuery ping(conn().database());
        ping.setForwardOnly(true);
        if (!(o = conn().read(ping, QStringLiteral("select 1"), {}, Access::Change)))
            return o;
        ping.finish();
        g_checked = true;
        g_unsound.clear();
        *done = noteDamage(CopyFile::setAsideIfDamaged());
        return o;
    }
    if (!g_making && CopyFile::filled(Server::place())) {
        o = CopyReads::refresh(conn(), CopyReads::Reading::Changed, Server::place(), sync());
        *done = !o.connectionLost;
        *wrote = true;
        return o;
    }
    if (!g_making) {
        g_making = true;
        g_piece = CopyReads::Piece();
    }
    bool whole = false;
    o = CopyReads::readPiece(conn(), &g_piece, Server::place(), sync(), &whole);
    *wrote = true;
    if (whole)
        g_making = false;
    // a copy that cannot be written waits for the follow to try it again
    *done = whole || (!o && !o.connectionLost);
    if (!o && !o.connectionLost)
        g_making = false;
    return o;
}

// Online after the start, a step per turn of the event loop.
void catchUp()
{
    if (g_state != State::Online) {
        Notices::stop(Timer::CatchUp);
        return;
    }
    if (g_trying || g_changing > 0)
        return;
    Outcome o;
    bool done = false;
    bool wrote = false;
    {
        Trying trying;
        o = catchUpStep(&done, &wrote);
    }
    if (o.connectionLost) {
        // tried again with the server, not every turn
        Notices::stop(Timer::CatchUp);
        Notices::start(Timer::Retry);
        if (!g_damage.told.isEmpty())
            Notices::notify(g_damage.told);
        g_damage = {};
        goOffline(Tell::Operator);
        return;
    }
    if (wrote)
        noteCopy(o);
    if (!done)
        return;
    Notices::stop(Timer::CatchUp);
    g_caughtUp = true;
    if (!g_leftQueued && !Unsettled::any())
        Notices::stop(Timer::Retry);  // started for the catch-up alone
    if (!g_damage.told.isEmpty())
        Notices::notify(g_damage.told + QLatin1Char('\n')
                        + (g_copyOff.isEmpty() ? QStringLiteral("程序从服务器新做了一份副本，这个柜台可以离线工作。")
                                               : NoNewCopy));
    g_damage = {};
    Notices::start(Timer::Follow);
}

// Online, every so often: the rows other counters changed, into the copy.
void followServer()
{
    if (g_state != State::Online || g_trying)
        return;
    Outcome o;
    {
        Trying trying;
        o = refresh(CopyReads::Reading::Changed);
        if (!o.connectionLost)
            noteCopy(o);
    }
    if (o.connectionLost)
        goOffline(Tell::Operator);
}

// Online: the journal checked again (every few minutes, and after a connection made anew).
void checkJournal()
{
    if (g_state != State::Online || g_trying)
        return;
    QString report;
    Outcome o;
    {
        Trying trying;
        o = resendJournal(&report);
    }
    if (o.connectionLost) {
        goOffline(Tell::Operator);
    } else if (!report.isEmpty()) {
        noteCopy(refresh(CopyReads::Reading::Changed));
        Notices::notify(report);
    }
}

} // namespace

State state()
{
    return g_state;
}

Connection &conn()
{
    // never handed over: a connection that is not open, whose statements say so
    static Connection none(QStringLiteral("vandrel-offline-none"));
    return g_conn ? *g_conn : none;
}

CopyFile::Sync sync()
{
    return g_leftQueued || g_state == State::Away ? CopyFile::Sync::Full : CopyFile::Sync::Off;
}

QString copyOff()
{
    return g_copyOff;
}

void setCopyOff(const QString &why)
{
    if (why == g_copyOff)
        return;
    const bool wasOff = !g_copyOff.isEmpty();
    g_copyOff = why;
    if (!why.isEmpty())
        Notices::notify(QStringLiteral("%1，这个柜台不能离线工作：服务器断开时什么也记不下来，要等服务器回来。").arg(why));
    else if (wasOff)
        Notices::notify(QStringLiteral("本机的离线副本又能写入了，这个柜台又可以离线工作。"));
}

void noteCopy(const Outcome &o)
{
    if (o)
        setCopyOff(QString());
    else if (CopyFile::lastError().isValid())
        setCopyOff(CopyFile::whyNotWritable());
}

void serverAnswered()
{
    g_toldAway = false;
}

void checkIfConnectedAnew()
{
    if (g_state == State::Online && Server::connectionsMade() != g_checkedConnection)
        checkJournal();
}

Changing::Changing()
{
    ++g_changing;
}

Changing::~Changing()
{
    --g_changing;
}

bool goOffline(Tell tell)
{
    if (const QString why = notForOffline(); !why.isEmpty()) {
        if (tell == Tell::Operator && !g_toldAway)
            Notices::notify(QStringLiteral("与%1的连接断开了。%2，这个柜台不能离线工作：服务器回来之前什么也不能记下，"
                                           "售出和进货都要等服务器回来再做。")
                                .arg(Server::place(), why));
        g_toldAway = true;
        return false;
    }
    if (!CopyFile::filled(Server::place()) || !openCopyAsConn())
        return false;
    g_state = State::Away;
    Notices::stop(Timer::Follow);
    Notices::start(Timer::Retry);
    if (tell == Tell::Operator) {
        Notices::notify(QStringLiteral("与%1的连接断开了，现在离线工作。\n%2").arg(Server::place(), offlineTerms()));
        emit monitor()->stateChanged(true);
    }
    return true;
}

} // namespace Modes

using Modes::State;
using Modes::Tell;

bool isOffline()
{
    return Modes::g_state == State::Away;
}

bool serverMode()
{
    return Modes::g_state != State::File;
}

bool copyCaughtUp()
{
    return Modes::g_state != State::Online || Modes::g_caughtUp;
}

QString offlineWorkOff()
{
    return Modes::g_copyOff;
}

void attach(Connection &conn, std::function<void()> closeConn)
{
    Modes::g_conn = &conn;
    Modes::g_closeConn = std::move(closeConn);
}

Outcome serverOpened()
{
    Modes::wireTimers();
    Modes::g_state = State::Online;
    QSqlQuery q(Modes::conn().database());
    q.setForwardOnly(true);
    Outcome o = Modes::conn().read(q, QStringLiteral("select to_regclass('vandrel_applied') is not null"), {}, Access::Change);
    if (!o)
        return o;
    if (!q.next() || !q.value(0).toBool())
        return Outcome::failure(
            QStringLiteral("%1没有表 vandrel_applied：程序靠它让每一笔库存变动只记一次，没有它不能工作。\n"
                           "请在服务器上执行 data/pg_schema.sql 里建立 vandrel_applied 的那一句（见 README）：\n"
                           "create table vandrel_applied (id text primary key, at timestamptz not null default now());")
                .arg(Server::place()));
    q.finish();
    // The whole check of the copy and its catch-up wait until the window shows (catchUp);
    // a queue about to be sent is checked first, since what it holds goes to the server.
    if (Modes::queueToSend()) {
        Modes::g_checked = true;
        Modes::noteDamage(CopyFile::setAsideIfDamaged());
    }
    QString report;
    {
        Modes::Trying trying;  // the replay's reads are its own: a lost one ends the replay, nothing else
        o = Modes::settle(Modes::Pass::Start, &report);
    }
    if (o.connectionLost && Modes::goOffline(Tell::Quietly))
        return Outcome::success();
    if (!report.isEmpty())
        Notices::notify(report);
    if (Modes::g_state == State::Online)
        Modes::startCatchUp();
    return Outcome::success();  // a copy that cannot be written only means no offline work
}

bool startOffline(const QString &why)
{
    Modes::wireTimers();
    Modes::g_state = State::Online;
    Server::setCurrent(Server::readDsn(Server::dsnPath()));  // the server it could not reach
    if (!Modes::goOffline(Tell::Quietly)) {
        closed();
        return false;
    }
    Notices::notify(QStringLiteral("连不上%1，现在离线工作，用的是上次从服务器读来的副本。\n%2\n（%3）")
                        .arg(Server::place(), Modes::offlineTerms(), why));
    emit monitor()->stateChanged(true);
    return true;
}

void closed()
{
    Modes::g_state = State::File;
    Modes::g_checked = false;
    Modes::g_caughtUp = true;
    Modes::g_making = false;
    Modes::g_damage = {};
    Modes::g_unsound.clear();
    Notices::stop(Notices::Timer::CatchUp);
    Modes::g_leftQueued = false;
    Modes::g_copyOff.clear();
    Unsettled::clear();
    Modes::g_toldAway = false;
    Notices::stop(Notices::Timer::Retry);
    Notices::stop(Notices::Timer::Follow);
    Notices::stop(Notices::Timer::Check);
    Modes::g_named.clear();
    Notices::clear();
    CopyFile::close();
}

bool answerFromCopy(const Outcome &read)
{
    return read.connectionLost && Modes::g_state == State::Online && !Modes::g_trying && Modes::g_changing == 0
        && Modes::goOffline(Tell::Operator);
}

void tryServer()
{
    using namespace Modes;
    if (g_state == State::Online && !g_caughtUp)
        Notices::start(Timer::CatchUp);  // the start's work, once more after a lost line
    if (g_trying || g_state == State::File || (g_state == State::Online && !g_leftQueued && !Unsettled::any()))
        return;
    Trying trying;
    if (g_state == State::Online) {
        // the actions left in the queue and the changes not yet settled, once more; said only when news
        QString report;
        if (settle(Pass::Retry, &report).connectionLost)
            goOffline(Tell::Operator);
        else if (!report.isEmpty())
            Notices::notify(report);
        return;
    }
    // conn is on the copy: the server is opened as at start-up
    g_closeConn();
    if (!conn().openServer(Server::readDsn(Server::dsnPath()))) {
        openCopyAsConn();
        return;
    }
    g_state = State::Online;
    QString report;
    if (settle(Pass::Full, &report).connectionLost) {
        goOffline(Tell::Quietly);  // gone again before it was back: the operator still sees it offline
        return;
    }
    Notices::start(Timer::Follow);
    if (!g_caughtUp)
        Notices::start(Timer::CatchUp);
    Notices::notify(QStringLiteral("%1又连上了，不再离线工作。").arg(Server::place())
                    + (report.isEmpty() ? QString() : QLatin1Char('\n') + report));
    emit monitor()->stateChanged(false);
}

} // namespace Offline
