#include "store/server/ServerEngine.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QTimer>

#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_deadlineMs{0};

// Statements kept prepared on a connection; past it the oldest is freed.
constexpr int PreparedKept = 100;

// lock timeout, serialization failure, deadlock, statement cancelled, too many connections,
// the server starting or shutting down
bool passingState(const QString &state)
{
    static const QStringList states{QStringLiteral("55P03"), QStringLiteral("40001"), QStringLiteral("40P01"),
                                    QStringLiteral("57014"), QStringLiteral("53300"), QStringLiteral("57P01"),
                                    QStringLiteral("57P02"), QStringLiteral("57P03")};
    return states.contains(state);
}

// The rows of a result, copied out of libpq's as they arrive (inside the statement's
// deadline), libpq's own freed row by row: a page of rows at a time in one block of its
// exact size (its keys, where each value ends, the values' texts in UTF-8), so that no
// buffer grows by copies and leaves its old room behind. Only the pages looked at become
// values, by the driver's own rules for the column's type. The rows do not depend on the
// connection: they outlive it (the counter going offline, the program's end) as they are.
std::atomic<int> g_heldCount{0};
std::atomic<qint64> g_heldBytes{0};

struct HeldRows {
    HeldRows() { ++g_heldCount; }
    ~HeldRows()
    {
        --g_heldCount;
        if (complete)
            g_heldBytes -= qint64(bytes());
    }
    HeldRows(const HeldRows &) = delete;
    HeldRows &operator=(const HeldRows &) = delete;

    enum class Kind : quint8 { Text, Double, Int, Int64, Bool, Variant };
    // a value's end in its page's texts; the top bit marks a null
    static constexpr quint32 NullBit = 0x80000000u;
    static constexpr int PageRows = PagedRows::PageRows;

    bool complete = false;  // read to the end
    bool withKey = false;
    int count = 0;
    int fields = 0;
    QStringList names;
    std::vector<Kind> kinds;
    // PageRows rows each (the last one fewer): their keys (qint64, with a key), each
    // value's end (quint32, count × fields), then the texts
    std::vector<QByteArray> pages;
    QVector<QVariantList> variants;  // the driver's values, for a type read no other way
    std::vector<qint64> variantKeys;

    bool operator==(const HeldRows &o) const
    {
        return count == o.count && fields == o.fields && withKey == o.withKey && names == o.names && kinds == o.kinds
            && pages == o.pages && variants == o.variants && variantKeys == o.variantKeys;
    }
    size_t bytes() const
    {
        size_t n = variantKeys.size() * sizeof(qint64);
        for (const QByteArray &p : pages)
            n += size_t(p.size());
        return n;
    }

    template<typename T>
    static T at(const char *p, size_t i)
    {
        T v;
        std::memcpy(&v, p + i * sizeof(T), sizeof(T));
        return v;
    }
    int rowsIn(size_t page) const { return page + 1 < pages.size() ? PageRows : count - int(page) * PageRows; }

    qint64 key(int row) const
    {
        if (!variants.isEmpty())
            return variantKeys[size_t(row)];
        return at<qint64>(pages[size_t(row / PageRows)].constData(), size_t(row % PageRows));
    }

    QVariant value(int row, int field) const
    {
        if (!variants.isEmpty())
            return variants[row][field];
        const size_t page = size_t(row / PageRows);
        const char *p = pages[page].constData();
        const size_t m = size_t(rowsIn(page));
        const char *endsAt = p + (withKey ? m * sizeof(qint64) : 0);
        const char *texts = endsAt + m * size_t(fields) * sizeof(quint32);
        const size_t i = size_t(row % PageRows) * size_t(fields) + size_t(field);
        const quint32 end = at<quint32>(endsAt, i);
        const Kind kind = kinds[size_t(field)];
        if (end & NullBit)
            return QVariant(metaType(kind));
        const quint32 begin = i == 0 ? 0 : at<quint32>(endsAt, i - 1) & ~NullBit;
        const char *v = texts + begin;
        const qsizetype n = qsizetype(end - begin);
        switch (kind) {
        case Kind::Text:
            return QString::fromUtf8(v, n);
        case Kind::Double:
            return toDouble(QByteArray::fromRawData(v, n));
        case Kind::Int:
            return QByteArray::fromRawData(v, n).toInt();
        case Kind::Int64: {
            // as the driver reads a bigint: unsigned unless it has a sign
            const QByteArray b = QByteArray::fromRawData(v, n);
            return n > 0 && v[0] == '-' ? QVariant(b.toLongLong()) : QVariant(b.toULongLong());
        }
        case Kind::Bool:
            return n > 0 && v[0] == 't';
        case Kind::Variant:
            break;
        }
        return QVariant();
    }

    static QMetaType metaType(Kind kind)
    {
        switch (kind) {
        case Kind::Text: return QMetaType::fromType<QString>();
        case Kind::Double: return QMetaType::fromType<double>();
        case Kind::Int: return QMetaType::fromType<int>();
        case Kind::Int64: return QMetaType::fromType<qlonglong>();
        case Kind::Bool: return QMetaType::fromType<bool>();
        case Kind::Variant: break;
        }
        return QMetaType();
    }

    static QVariant toDouble(const QByteArray &b)
    {
        if (b == "NaN")
            return qQNaN();
        if (b == "Infinity")
            return qInf();
        if (b == "-Infinity")
            return -qInf();
        bool ok = false;
        const double d = b.toDouble(&ok);
        return ok ? QVariant(d) : QVariant();
    }

    // The kind of a column by its type's oid, as the driver reads it; Variant: left to the driver.
    static Kind kindOf(Oid type, QSql::NumericalPrecisionPolicy policy)
    {
        switch (type) {
        case 16: return Kind::Bool;                     // bool
        case 20: return Kind::Int64;                    // int8
        case 21: case 23: return Kind::Int;             // int2, int4
        case 700: case 701: return Kind::Double;        // float4, float8
        case 1700:                                      // numeric
            return policy == QSql::LowPrecisionDouble ? Kind::Double : Kind::Variant;
        case 19: case 25: case 1042: case 1043: return Kind::Text;  // name, text, bpchar, varchar
        default: return Kind::Variant;
        }
    }

    // Reads the rows of q (forward only: libpq hands them over one at a time, so no whole
    // result is ever held beside the copy): fields from … from + n - 1, a key (column 0)
    // beside each with `key`. False when the rows broke off (q's error says why).
    bool read(QSqlQuery &q, bool key, int from, int n)
    {
        const QSqlRecord rec = q.record();
        withKey = key;
        fields = n;
        for (int c = from; c < from + n; ++c)
            names << rec.fieldName(c);
        const PGresult *r = result(q);
        bool plain = r && PQnfields(r) >= from + n;
        for (int c = from; plain && c < from + n; ++c) {
            kinds.push_back(kindOf(PQftype(r, c), q.numericalPrecisionPolicy()));
            plain = kinds.back() != Kind::Variant;
        }
        if (!plain)
            kinds.assign(size_t(n), Kind::Variant);
        // the page being read, its room kept from page to page
        std::vector<qint64> keys;
        std::vector<quint32> ends;
        std::string texts;
        const auto endPage = [&] {
            const size_t keyBytes = keys.size() * sizeof(qint64), endBytes = ends.size() * sizeof(quint32);
            if (keys.empty() && ends.empty())
                return;
            QByteArray page(qsizetype(keyBytes + endBytes + texts.size()), Qt::Uninitialized);
            char *to = page.data();
            // an empty part may have no storage at all
            if (keyBytes)
                std::memcpy(to, keys.data(), keyBytes);
            if (endBytes)
                std::memcpy(to + keyBytes, ends.data(), endBytes);
            if (!texts.empty())
                std::memcpy(to + keyBytes + endBytes, texts.data(), texts.size());
            pages.push_back(std::move(page));
            keys.clear();
            ends.clear();
            texts.clear();
        };
        bool fits = true;
        while (q.next()) {
            if (!fits)
                continue;  // the rest is read and dropped: the connection is free again after it
            r = plain ? result(q) : nullptr;
            // one row a result in single-row mode; the whole result otherwise
            const int row = r && PQntuples(r) == 1 ? 0 : q.at();
            if (r && row < PQntuples(r)) {
                if (withKey)
                    keys.push_back(QByteArray::fromRawData(PQgetvalue(r, row, 0), PQgetlength(r, row, 0)).toLongLong());
                for (int c = from; c < from + n; ++c) {
                    texts.append(PQgetvalue(r, row, c), size_t(PQgetlength(r, row, c)));
                    ends.push_back(quint32(texts.size()) | (PQgetisnull(r, row, c) ? NullBit : 0));
                }
                fits = texts.size() < NullBit;
                if (++count % PageRows == 0)
                    endPage();
            } else if (plain) {
                fits = false;
            } else {
                // a type read only by the driver: its values, every one now
                QVariantList values;
                values.reserve(n);
                for (int c = from; c < from + n; ++c)
                    values << q.value(c);
                variants << std::move(values);
                if (withKey)
                    variantKeys.push_back(q.value(0).toLongLong());
                ++count;
            }
        }
        if (!fits || q.lastError().isValid())
            return false;
        endPage();
        pages.shrink_to_fit();
        variants.squeeze();
        complete = true;
        g_heldBytes += qint64(bytes());
        return true;
    }

    static const PGresult *result(const QSqlQuery &q)
    {
        const QVariant h = q.result() ? q.result()->handle() : QVariant();
        // the driver names libpq's struct or its typedef
        if (!h.isValid() || (qstrcmp(h.typeName(), "pg_result*") != 0 && qstrcmp(h.typeName(), "PGresult*") != 0))
            return nullptr;
        return *static_cast<PGresult *const *>(h.constData());
    }
};

// Held rows by their statement and values: forms that show the same list hold one copy
// while it is what the server sends (each opening still reads the rows anew).
std::shared_ptr<const HeldRows> shared(std::shared_ptr<HeldRows> held, const QString &key)
{
    static std::mutex mutex;
    static QHash<QString, std::weak_ptr<const HeldRows>> byStatement;
    std::lock_guard<std::mutex> lock(mutex);
    auto &kept = byStatement[key];
    if (auto same = kept.lock(); same && *same == *held)
        return same;
    kept = held;
    if (byStatement.size() > 64)
        byStatement.removeIf([](const auto &it) { return it.value().expired(); });
    return held;
}

class ServerRows : public PagedRows
{
public:
    explicit ServerRows(std::shared_ptr<const HeldRows> held) : m_held(std::move(held)) {}
    int rowCount() const override { return m_held->count; }
    const QStringList &fields() const override { return m_held->names; }
    Outcome read(int first, int last, QVector<QVariantList> *rows, QVector<qint64> *keys) const override
    {
        const HeldRows &h = *m_held;
        for (int row = qMax(0, first); row <= last && row < h.count; ++row) {
            QVariantList values;
            values.reserve(h.fields);
            for (int c = 0; c < h.fields; ++c)
                values << h.value(row, c);
            *rows << std::move(values);
            if (keys && h.withKey)
                *keys << h.key(row);
        }
        return Outcome::success();
    }

private:
    std::shared_ptr<const HeldRows> m_held;
};

} // namespace

// Watches the server connection's socket from a thread of its own. Qt's driver
// blocks in libpq until the server answers; this thread only looks at the socket's
// TCP counters and, when the server has sent nothing for the deadline while the
// counter waits for it, shuts the socket down, so that libpq's wait ends with a
// closed connection. It never reads or writes the connection itself (libpq does).
// The counter waits while a statement runs (armed) and whenever it has sent
// something the server has not answered since (the driver's own round trips, such
// as freeing a prepared statement). On a socket without TCP counters (a local
// socket) the armed statement's time alone counts.
class RoundTripWatch
{
public:
    RoundTripWatch() : m_thread([this] { run(); }) {}
    ~RoundTripWatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            forgetLocked();
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // Watches the socket of conn from now on (a copy of the descriptor, so that the
    // number never names another file once libpq has closed its own); -1: none.
    void watch(int socket)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        forgetLocked();
        if (socket >= 0)
            m_fd = fcntl(socket, F_DUPFD_CLOEXEC, 0);
        m_cut = false;
    }
    void arm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = true;
        m_armedAt = std::chrono::steady_clock::now();
    }
    // Ends the statement's watch; true when the deadline cut the socket.
    bool disarm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
        return m_cut;
    }

private:
    void forgetLocked()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_armed = false;
    }

    bool silent(int deadline) const
    {
        const qint64 armedFor = m_armed ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - m_armedAt)
                                              .count()
                                        : 0;
        tcp_info info{};
        socklen_t size = sizeof info;
        if (getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
            return m_armed && armedFor >= deadline;
        const qint64 sinceReceived = info.tcpi_last_data_recv;
        const qint64 sinceSent = info.tcpi_last_data_sent;
        const bool statementWaits = m_armed && std::min(sinceReceived, armedFor) >= deadline;
        const bool unanswered = sinceSent < sinceReceived && sinceSent >= deadline;
        return statementWaits || unanswered;
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            const int deadline = ServerEngine::deadlineMs();
            m_wake.wait_for(lock, std::chrono::milliseconds(std::clamp(deadline / 20, 10, 250)));
            if (m_stop || m_fd < 0 || m_cut)
                continue;
            if (silent(deadline)) {
                ::shutdown(m_fd, SHUT_RDWR);
                m_cut = true;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_fd = -1;
    bool m_armed = false;
    std::chrono::steady_clock::time_point m_armedAt;
    bool m_cut = false;
    bool m_stop = false;
    std::thread m_thread;  // last: starts once the rest is made
};

ServerEngine::ServerEngine(const QSqlDatabase &db) : m_watch(std::make_unique<RoundTripWatch>())
{
    m_db = db;
    const PGconn *c = handle(m_db);
    m_watch->watch(c ? PQsocket(c) : -1);
}

ServerEngine::~ServerEngine() = default;

ServerEngine::Held ServerEngine::held()
{
    return {g_heldCount, g_heldBytes};
}

bool ServerEngine::prepare(QSqlQuery &q, const QString &sql)
{
    m_lent.clear();
    auto it = m_prepared.find(sql);
    // Lent only when whoever ran it last can no longer be reading its rows: it gave
    // none, they were read to the end, or its reader finished it. Otherwise it is prepared anew and the old
    // one is freed when its reader lets it go.
    if (it != m_prepared.end()
        && (!it->isActive() || !it->isSelect() || it->size() == 0 || it->at() == QSql::AfterLastRow)) {
        // a copy shares the prepared statement (Qt deprecates copies for their sharing, which is the point here)
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        q = *it;
        QT_WARNING_POP
        q.setForwardOnly(m_stream != nullptr);
        m_lent = sql;
        return true;
    }
    if (!q.prepare(sql))
        return false;
    if (it == m_prepared.end()) {
        if (m_preparedOrder.size() >= PreparedKept)
            m_prepared.remove(m_preparedOrder.takeFirst());
        m_preparedOrder << sql;
    }
    m_prepared.insert(sql, q);
    m_lent = sql;
    return true;
}

void ServerEngine::forgetPrepared()
{
    m_prepared.clear();
    m_preparedOrder.clear();
    m_lent.clear();
}

void ServerEngine::setDeadlineMs(int ms)
{
    g_deadlineMs = ms;
}

int ServerEngine::deadlineMs()
{
    const int set = g_deadlineMs;
    if (set > 0)
        return set;
    static const int fromEnvironment = qEnvironmentVariableIntValue("VANDREL_SERVER_DEADLINE_MS");
    return fromEnvironment > 0 ? fromEnvironment : DefaultDeadlineMs;
}

// After a failed opening: whether the server could not be reached at all (refused,
// timed out, no route, not accepting connections yet), as against one that answered
// and turned the counter away (password, missing database), which libpq's ping tells
// without logging in. Of several servers, those that answer may all be standbys (the
// primary gone, none promoted yet): away too, until one takes writes.
static bool serverAway(const Server::Dsn &dsn)
{
    QStringList hosts, ports;
    Server::hostsAndPorts(dsn, &hosts, &ports);
    QList<QByteArray> keys{"connect_timeout"}, values{"3"};
    const auto add = [&](const char *key, const QString &value) {
        if (!value.isEmpty()) {
            keys << key;
            values << value.toUtf8();
        }
    };
    add("host", hosts.join(QLatin1Char(',')));
    add("port", dsn.port.isEmpty() ? QString() : ports.join(QLatin1Char(',')));
    add("dbname", dsn.database);
    add("user", dsn.user);
    add("sslmode", dsn.sslMode.toLower());
    add("application_name", QStringLiteral("vandrel"));
    std::vector<const char *> k, v;
    for (int i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    const PGPing ping = PQpingParams(k.data(), v.data(), 0);
    if (ping == PQPING_NO_RESPONSE || ping == PQPING_REJECT)
        return true;
    if (hosts.size() < 2)
        return false;
    // asked by what libpq knows, not by its (translated) words
    k.insert(k.end() - 1, "target_session_attrs");
    v.insert(v.end() - 1, "standby");
    PGconn *standby = PQconnectdbParams(k.data(), v.data(), 0);
    const bool onlyStandbys = PQstatus(standby) == CONNECTION_OK;
    PQfinish(standby);
    return onlyStandbys;
}

PGconn *ServerEngine::handle(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant h = db.driver()->handle();
    // the driver names libpq's struct, not its typedef
    if (!h.isValid() || (qstrcmp(h.typeName(), "pg_conn*") != 0 && qstrcmp(h.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(h.constData());
}

Outcome ServerEngine::open(const Server::Dsn &dsn, const QString &connection)
{
    const auto started = std::chrono::steady_clock::now();
    const Outcome opened = Server::open(dsn, connection);
    if (!opened) {
        if (!dsn.postgres || dsn.carriesPassword || !QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            return opened;
        // connect_timeout ran out: nothing answered, no need to ask again
        const bool timedOut =
            std::chrono::steady_clock::now() - started >= std::chrono::seconds(Server::ConnectTimeoutSeconds - 1);
        return timedOut || serverAway(dsn) ? Outcome::lost(opened.message, false) : opened;
    }
    Server::setCurrent(dsn);
    return Outcome::success();
}

// Whether conn still stands, found without sending anything: what the server sent
// unasked (its farewell when it ends the connection: a restart, pg_terminate_backend)
// is read first.
bool ServerEngine::connectionAlive() const
{
    PGconn *c = handle(m_db);
    if (!c || !m_db.isOpen() || PQstatus(c) != CONNECTION_OK)
        return false;
    for (int i = 0; i < 4; ++i) {
        pollfd p{PQsocket(c), POLLIN, 0};
        if (p.fd < 0 || poll(&p, 1, 0) <= 0)
            break;
        if (!PQconsumeInput(c))
            break;
        PQisBusy(c);  // parses what came
    }
    return PQstatus(c) == CONNECTION_OK;
}

// An action is what runs between two turns of the event loop, as for the file's lock
// wait: once it has met a lost connection, the rest of it fails at once rather than
// waiting for the server again statement by statement.
void ServerEngine::noteAction()
{
    auto *app = QCoreApplication::instance();
    if (!app || m_inAction)
        return;
    m_inAction = true;
    // the engine's own object: a turn that comes after the engine has gone finds nothing
    QTimer::singleShot(0, &m_actionEnds, [this] {
        m_inAction = false;
        m_actionLost = false;
    });
}

QString ServerEngine::maybeSaved()
{
    return QStringLiteral("这次修改已经送到服务器，可能已经保存，也可能没有。");
}

QString ServerEngine::maybeSavedAdvice()
{
    return QStringLiteral("请不要重做：连接恢复后先打开库存查看，看这次修改是否已经生效。");
}

Outcome ServerEngine::lost(bool cut, bool maybeApplied, const QString &detail)
{
    if (m_inAction)
        m_actionLost = true;
    const QString place = Server::place();
    QString text = cut ? QStringLiteral("数据库服务器 %1 秒没有回答，程序不再等待，断开了连接：%2")
                             .arg(qMax(1, (deadlineMs() + 500) / 1000))
                             .arg(place)
                       : QStringLiteral("与数据库服务器的连接断开了：%1").arg(place);
    if (maybeApplied)
        text += QLatin1Char('\n') + maybeSaved() + maybeSavedAdvice();
    else
        text += QStringLiteral("\n这次操作没有完成，什么也没有改动。") + Server::tryAgain();
    if (!detail.isEmpty())
        text += QStringLiteral("\n（%1）").arg(detail);
    return Outcome::lost(text, maybeApplied);
}

Outcome ServerEngine::statementStarts(QSqlQuery &q, Statement kind)
{
    // the whole result is read while the statement is watched, not row by row later
    // (a stream's rows one at a time, in statementDone)
    q.setForwardOnly(m_stream != nullptr);
    noteAction();
    const bool ends = kind == Statement::Commit || kind == Statement::Rollback;
    if (m_inTransaction && !m_transactionBroken && !connectionAlive())
        m_transactionBroken = true;
    if (m_transactionBroken) {
        // the rest of the transaction cannot be made again: the server rolled it back
        if (ends)
            m_inTransaction = m_transactionBroken = false;
        return lost(false, false, QString());
    }
    if (!connectionAlive()) {
        if (m_actionLost)
            return lost(false, false, QString());
        const Outcome o = reconnect();
        if (!o)
            return o;
    }
    m_watch->arm();
    return Outcome::success();
}

Outcome ServerEngine::statementDone(Statement kind, const QSqlError &givenError, const Outcome &given, bool sent,
                                    bool *again)
{
    QSqlError error = givenError;
    Outcome o = given;
    if (o && m_stream && !m_stream->rows()) {
        error = m_stream->query->lastError();
        // without an error the rows were more than a copy holds: read the plain way
        o = Outcome::failure(error.isValid() ? describeError(error, Access::Read) : QString());
    }
    *again = false;
    const bool cut = m_watch->disarm();
    const bool ends = kind == Statement::Commit || kind == Statement::Rollback;
    const QString lent = std::exchange(m_lent, QString());
    if (!o && !lent.isEmpty()) {
        // prepared anew next time: the server may have lost it, or its table changed its columns
        m_prepared.remove(lent);
        m_preparedOrder.removeOne(lent);
        const QString state = error.nativeErrorCode();
        if (!m_inTransaction && (state == QLatin1String("26000") || state == QLatin1String("0A000"))) {
            *again = true;
            return o;
        }
    }
    if (o) {
        if (kind == Statement::Begin)
            m_inTransaction = true;
        else if (ends)
            m_inTransaction = false;
        return o;
    }
    if (!cut && !Server::lostState(error.nativeErrorCode()) && connectionAlive()) {
        if (ends)
            m_inTransaction = false;
        Outcome failed = o;
        failed.transient = passingState(error.nativeErrorCode());
        return failed;
    }
    // a write outside a transaction, or a commit, may have been applied before the break
    // (not when only its preparation went out)
    const bool maybeApplied = sent && (kind == Statement::Commit || (kind == Statement::Write && !m_inTransaction));
    if (m_inTransaction) {
        if (ends)
            m_inTransaction = false;
        else
            m_transactionBroken = true;
        return lost(cut, maybeApplied, cut ? QString() : Server::plainMessage(errorText(error)));
    }
    // a read changes nothing: made once more on a new connection, unless the server froze
    if (kind == Statement::Read && !cut && !m_actionLost && reconnect()) {
        *again = true;
        return o;
    }
    return lost(cut, maybeApplied, cut ? QString() : Server::plainMessage(errorText(error)));
}

Outcome ServerEngine::reconnect()
{
    forgetPrepared();  // they belong to the old connection
    m_watch->watch(-1);
    m_inTransaction = m_transactionBroken = false;
    m_columns.clear();  // a restarted server may hold the tables anew
    const Outcome made = Server::reconnect(m_db);
    if (!made)
        return lost(false, false, made.message);
    const PGconn *c = handle(m_db);
    m_watch->watch(c ? PQsocket(c) : -1);
    return Outcome::success();
}

namespace {

QSqlError errorOf(const PGresult *r, PGconn *c)
{
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return QSqlError(QStringLiteral("QPSQL: Unable to execute statement"),
                     QString::fromUtf8(r ? PQresultErrorMessage(r) : c ? PQerrorMessage(c) : "").trimmed(),
                     QSqlError::StatementError, state ? QString::fromLatin1(state) : QString());
}

} // namespace

Outcome ServerEngine::sendRead(const QString &sql, const QByteArrayList &params)
{
    m_sent = Sent();
    m_sent.sql = sql.toUtf8();
    m_sent.params = params;
    QSqlQuery q(m_db);
    const Outcome o = statementStarts(q, Statement::Read);
    if (!o)
        return o;
    m_lent.clear();
    std::vector<const char *> values;
    std::vector<int> lengths;
    for (const QByteArray &p : params) {
        values.push_back(p.constData());
        lengths.push_back(int(p.size()));
    }
    PGconn *c = handle(m_db);
    // what the driver has not read of another statement's rows goes, as the driver itself
    // lets it go before its next statement
    if (c && PQtransactionStatus(c) == PQTRANS_ACTIVE)
        while (PGresult *left = PQgetResult(c))
            PQclear(left);
    m_sent.went = c && PQsendQueryParams(c, m_sent.sql.constData(), int(params.size()), nullptr, values.data(),
                                         lengths.data(), nullptr, 0);
    if (!m_sent.went)
        m_sent.error = errorOf(nullptr, c);
    return Outcome::success();
}

Outcome ServerEngine::takeRows(QList<QStringList> *rows, Access access)
{
    bool again = false;
    Outcome o = takeOnce(rows, access, &again);
    if (!again)
        return o;
    // the connection was made again: once more on it
    const Sent sent = m_sent;
    o = sendRead(QString::fromUtf8(sent.sql), sent.params);
    return o ? takeOnce(rows, access, &again) : o;
}

Outcome ServerEngine::takeOnce(QList<QStringList> *rows, Access access, bool *again)
{
    rows->clear();
    PGconn *c = handle(m_db);
    QSqlError error = m_sent.error;
    bool first = true, got = false;
    // every result up to the end, the first one kept: the connection is then free again
    while (m_sent.went && c) {
        PGresult *r = PQgetResult(c);
        if (!r)
            break;
        if (first && PQresultStatus(r) == PGRES_TUPLES_OK) {
            got = true;
            for (int row = 0, n = PQntuples(r); row < n; ++row) {
                QStringList values;
                for (int col = 0, cols = PQnfields(r); col < cols; ++col)
                    values << (PQgetisnull(r, row, col) ? QString()
                                                        : QString::fromUtf8(PQgetvalue(r, row, col), PQgetlength(r, row, col)));
                rows->append(values);
            }
        } else if (first) {
            error = errorOf(r, c);
        }
        first = false;
        PQclear(r);
    }
    if (!got && !error.isValid())
        error = errorOf(nullptr, c);
    if (!got)
        rows->clear();
    const bool went = std::exchange(m_sent.went, false);
    const Outcome o = got ? Outcome::success() : Outcome::failure(describeError(error, access));
    return statementDone(Statement::Read, got ? QSqlError() : error, o, went, again);
}

Outcome ServerEngine::readRows(const QString &sql, const QByteArrayList &params, QList<QStringList> *rows, Access access)
{
    const Outcome o = sendRead(sql, params);
    return o ? takeRows(rows, access) : o;
}

Outcome ServerEngine::readTexts(const QString &sql, const QByteArray &param, QStringList *values, Access access)
{
    values->clear();
    QList<QStringList> rows;
    const Outcome o = readRows(sql, {param}, &rows, access);
    for (const QStringList &row : std::as_const(rows))
        values->append(row.value(0));
    return o;
}

Outcome ServerEngine::columnsOf(const QString &table, QStringList *columns, bool *found)
{
    const QString key = table.toLower();
    auto it = m_columns.constFind(key);
    if (it == m_columns.constEnd()) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        // to_regclass finds the table the way the query will: search path and case folding
        const Outcome o = run(q, Statement::Read,
                              QStringLiteral("select attname from pg_attribute where attrelid = to_regclass(?) "
                                             "and attnum > 0 and not attisdropped order by attnum"),
                              {table}, Access::Change);
        if (!o)
            return o;
        Columns c;
        bool any = false;
        while (q.next()) {
            any = true;
            const QString name = q.value(0).toString();
            if (name == Server::RowColumn)
                c.hasRow = true;
            else
                c.names << name;
        }
        if (!any) {
            // not remembered: the table may be made later
            *found = false;
            columns->clear();
            return Outcome::success();
        }
        it = m_columns.insert(key, c);
    }
    *found = true;
    *columns = it->names;
    if (!it->hasRow)
        return Outcome::failure(
            QStringLiteral("服务器上的表 %1 没有 %2 列，程序不能按固定的顺序读它：请用 data/pg_schema.sql 建立表（见 README）。")
                .arg(table, Server::RowColumn));
    return Outcome::success();
}

void ServerEngine::forgetColumns()
{
    m_columns.clear();
}

Outcome ServerEngine::select(const Query &q, bool withKey, int column, Select *out)
{
    *out = Select{q.text, q.params};
    if (!q.described())
        return Outcome::success();
    QStringList columns;
    bool found = false;
    const Outcome o = columnsOf(q.table, &columns, &found);
    if (!o)
        return o;
    if (!found)
        return Outcome::success();  // the server names the missing table itself
    if (!q.columns.isEmpty())
        columns = q.columns;

    // a server keeps no row order of its own: read in vandrel_row order, which is
    // also the identity that the row edits use
    QStringList list;
    if (withKey)
        list << Server::RowColumn;
    if (column >= 0 && column < columns.size()) {
        list << quoted(columns[column]);
        out->onlyColumn = true;
    } else {
        for (const QString &c : columns)
            list << quoted(c);
    }
    if (list.isEmpty())
        return Outcome::success();
    const QString order = q.order.isEmpty() ? Server::RowColumn : q.order + QStringLiteral(", ") + Server::RowColumn;
    out->sql = statement(q, list.join(QStringLiteral(", ")), order);
    out->withKey = withKey;
    return Outcome::success();
}

std::unique_ptr<PagedRows> ServerEngine::snapshot(const Select &s, int field, Outcome *outcome)
{
    QSqlQuery q(m_db);
    std::shared_ptr<HeldRows> held;
    // the rows are read as they arrive, inside the statement's deadline (statementDone)
    Stream stream{&q, [&] {
        if (!q.isSelect())
            return true;
        const int from = s.withKey ? 1 : 0;
        const int columns = q.record().count() - from;
        held = std::make_shared<HeldRows>();
        return held->read(q, s.withKey, field >= 0 ? from + field : from,
                          field >= 0 ? qBound(0, columns - field, 1) : columns);
    }};
    m_stream = &stream;
    *outcome = run(q, Statement::Read, s.sql, s.params, Access::Read);
    m_stream = nullptr;
    if (!*outcome || !held)
        return nullptr;  // read the plain way, which reports the failure itself
    QString key = s.sql;
    for (const QVariant &p : s.params)
        key += QLatin1Char('\x1f') + p.toString();
    key += QStringLiteral("\x1f%1 %2").arg(int(s.withKey)).arg(field);
    return std::make_unique<ServerRows>(shared(std::move(held), key));
}

qint64 ServerEngine::insertedKey(QSqlQuery &insert) const
{
    return insert.next() ? insert.value(0).toLongLong() : -1;
}

QString ServerEngine::describeError(const QSqlError &error, Access access) const
{
    const QString text = Server::plainMessage(errorText(error));
    QString what = Server::explainState(error.nativeErrorCode(), Server::place(), access);
    if (what.isEmpty() && !m_db.isOpen())
        what = Server::explainState(QStringLiteral("08000"), Server::place());
    if (what.isEmpty())
        return QStringLiteral("数据库错误：%1").arg(text);
    return QStringLiteral("%1\n（%2）").arg(what, text);
}

QString ServerEngine::notOpenMessage() const
{
    // the driver closes conn when the server ends it
    return Server::explainState(QStringLiteral("08000"), Server::place());
}
