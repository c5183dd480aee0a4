/*
 * Sends the program's reads and writes straight to SQLite's C API or, when m_pg is set, to a Pg
 * connection. The public calls build their SQL text, and hand it to readAll, which sums over the
 * values so that the rows are really fetched, or to exec, which tells only whether the statement
 * succeeded. On the file both get their statement from statement() and must give it back through
 * done(); the two agree on m_keep whether it is kept.
 */
#include "Baseline.h"
#include "Generator.h"
#include "Pg.h"

#include <QUuid>

#include <sqlite3.h>

#include <cstdlib>
#include <limits>

namespace {

// The columns the program reads from a server, in order (vandrel_row left out).
const char *serverColumns(const std::string &table)
{
    if (table == "all1")
        return "\"zl\", \"xh\", \"sj\", \"bj\", \"sl\"";
    if (table == "software")
        return "\"mc\", \"sj\", \"bj\", \"sl\"";
    if (table == "client")
        return "\"xm\", \"dh\", \"shj\", \"email\", \"dz\", \"gzdw\"";
    return "*";
}

} // namespace

namespace {

// Binds params to st (whole numbers as numbers) and steps through its rows: the bytes of
// their first column.
uint64_t stepSqlite(sqlite3 *db, sqlite3_stmt *st, const std::vector<std::string> &params, std::string *error)
{
    for (size_t k = 0; k < params.size(); ++k) {
        char *end = nullptr;
        const long long v = std::strtoll(params[k].c_str(), &end, 10);
        // Only text that strtoll consumes to its end goes in as a number: "12" is bound as 12,
        // "12a" as text. The empty string needs its own test, or it would become 0.
        if (!params[k].empty() && *end == 0)
            sqlite3_bind_int64(st, int(k + 1), v);
        else
            sqlite3_bind_text(st, int(k + 1), params[k].data(), int(params[k].size()), SQLITE_TRANSIENT);
    }
    uint64_t bytes = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        bytes += uint64_t(sqlite3_column_bytes(st, 0));
    if (rc != SQLITE_DONE)
        *error = sqlite3_errmsg(db);
    return bytes;
}

} // namespace

// Clears *error first, so that a caller may pass the same string each time and still read success
// from its being empty.
uint64_t runSqlite(sqlite3 *db, const std::string &sql, const std::vector<std::string> &params, std::string *error)
{
    error->clear();
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(db);
        return 0;
    }
    const uint64_t bytes = stepSqlite(db, st, params, error);
    sqlite3_finalize(st);
    return bytes;
}

// With m_keep on, the SQL text is the key, and the same text gives back the same prepared
// statement, reset by done() after its last run. Null means that the prepare failed and m_error
// says why.
sqlite3_stmt *Baseline::statement(const std::string &sql)
{
    if (m_keep) {
        const auto it = m_kept.find(sql);
        if (it != m_kept.end())
            return it->second;
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        m_error = sqlite3_errmsg(m_db);
        sqlite3_finalize(st);
        return nullptr;
    }
    if (m_keep)
        m_kept[sql] = st;
    return st;
}

void Baseline::done(sqlite3_stmt *st)
{
    if (m_keep) {
        // The reset ends the run and its hold on the database; clearing the bindings leaves no
        // value of this run for the next.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    } else {
        sqlite3_finalize(st);
    }
}

// Finalizes what was kept in either direction. On a server the flag stays false, since m_kept
// holds SQLite statements.
void Baseline::keepStatements(bool keep)
{
    for (auto &kept : m_kept)
        sqlite3_finalize(kept.second);
    m_kept.clear();
    m_keep = keep && !m_pg;
}

Baseline::Baseline(const std::string &path)
    : m_path(path)
{
    // Without SQLITE_OPEN_CREATE a missing file is an error and is not made. A failed open can
    // still hand out a handle, so its message is copied before the close.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        m_error = m_db ? sqlite3_errmsg(m_db) : "cannot open";
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    // as the program's connection has it
    sqlite3_busy_timeout(m_db, 5000);
    sqlite3_exec(m_db, "pragma journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, "pragma synchronous=FULL", nullptr, nullptr, nullptr);
}

// The default constructor is private, hence new and not make_unique. A failed connection's text is
// copied to m_error because ok() looks only at that and at the pointers.
std::unique_ptr<Baseline> Baseline::onServer(const std::string &conninfo)
{
    std::unique_ptr<Baseline> b(new Baseline);
    b->m_conninfo = conninfo;
    b->m_pg = std::make_unique<Pg>(conninfo);
    if (!b->m_pg->ok())
        b->m_error = b->m_pg->error();
    return b;
}

// The kept statements go first: sqlite3_close refuses a connection that still has unfinalized
// ones. For a server m_db is null and the close does nothing.
Baseline::~Baseline()
{
    keepStatements(false);
    sqlite3_close(m_db);
}

// The category is an unchecked index into categoryCodes(). Its code is part of the text, so with
// kept statements each category has its own. On a server "*" becomes the named columns, which
// leaves vandrel_row out.
std::string Baseline::categoryQuery(int category, const std::string &columns) const
{
    const std::string code = categoryCodes()[category];
    if (m_pg)
        return "select " + (columns == "*" ? std::string(serverColumns("all1")) : columns)
            + " from all1 where zl = '" + code + "' order by vandrel_row";
    return "select " + columns + " from all1 where zl='" + code + "'";
}

const char *Baseline::sqliteVersion()
{
    return sqlite3_libversion();
}

// The values are touched, not copied: the fastest the rows can be had.
uint64_t Baseline::readAll(const std::string &sql, const std::vector<std::string> &params)
{
    if (m_pg) {
        const uint64_t sum = m_pg->readAll(sql, params);
        if (!m_pg->ok())
            m_error = m_pg->error();
        return sum;
    }
    sqlite3_stmt *st = statement(sql);
    if (!st)
        return 0;
    for (size_t k = 0; k < params.size(); ++k)
        sqlite3_bind_int64(st, int(k + 1), std::strtoll(params[k].c_str(), nullptr, 10));
    const int n = sqlite3_column_count(st);
    uint64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                sum += uint64_t(sqlite3_column_int64(st, c));
                break;
            case SQLITE_FLOAT:
                sum += uint64_t(sqlite3_column_double(st, c));
                break;
            case SQLITE_TEXT: {
                // The text is fetched before its length, so that the length is that of the UTF-8
                // form. "abc" adds 3 + 97 = 100; nulls and blobs add nothing.
                const unsigned char *t = sqlite3_column_text(st, c);
                sum += uint64_t(sqlite3_column_bytes(st, c)) + (t ? t[0] : 0);
                break;
            }
            default:
                break;
            }
        }
    }
    done(st);
    return sum;
}

// What the lists read: the one column.
uint64_t Baseline::readModelLists()
{
    uint64_t bytes = 0;
    for (int i = 0; i < 17; ++i)
        // each row's identity beside its name, as a pick list keeps it
        bytes += readAll(categoryQuery(i, m_pg ? "vandrel_row, \"xh\"" : "rowid, xh"), {});
    return bytes;
}

int64_t Baseline::keyAt(int category, int64_t offset)
{
    // The category query cut to one row, offset 0 being its first. It is prepared apart from
    // statement(), so it never joins the kept ones.
    const std::string sql = categoryQuery(category, m_pg ? "vandrel_row::text" : "cast(rowid as text)")
        + (m_pg ? " limit 1 offset $1" : " limit 1 offset ?");
    if (m_pg) {
        const Pg::Result r = m_pg->exec(sql, {std::to_string(offset)});
        return r.ok && r.rows() > 0 ? std::stoll(r.text(0, 0)) : -1;
    }
    sqlite3_stmt *st = nullptr;
    int64_t key = -1;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, offset);
        if (sqlite3_step(st) == SQLITE_ROW)
            key = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    return key;
}

uint64_t Baseline::readRowByKey(int category, int64_t key)
{
    const std::string code = categoryCodes()[category];
    if (m_pg)
        return readAll("select " + std::string(serverColumns("all1")) + " from all1 where zl = '" + code
                           + "' and vandrel_row = $1",
                       {std::to_string(key)});
    return readAll("select * from all1 where zl='" + code + "' and rowid = ?", {std::to_string(key)});
}

bool Baseline::openAndClose()
{
    if (m_pg) {
        Pg other(m_conninfo);
        return other.ok() && other.exec("select count(*) from pg_tables where tablename = 'all1'", {}).ok;
    }
    // as the program opens and closes it: the write-ahead log while open, a plain file at rest
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    std::string error;
    // Run in order until one fails: && skips the rest, and the comma yields error.empty() after
    // the run.
    for (const char *sql : {"select count(*) from sqlite_master", "pragma journal_mode=WAL", "pragma synchronous=FULL",
                            "select count(*) from sqlite_master"})
        ok = ok && (runSqlite(db, sql, {}, &error), error.empty());
    // refused at once while another connection has the file open, as the program's is
    sqlite3_busy_timeout(db, 0);
    runSqlite(db, "pragma journal_mode=DELETE", {}, &error);
    sqlite3_close(db);
    return ok;
}

uint64_t Baseline::readAllRows(const std::string &table, int category)
{
    if (category >= 0)
        return readAll(categoryQuery(category, "*"), {});
    // a grid of its own rows reads their keys beside them on a server
    return readAll(m_pg ? "select vandrel_row, " + std::string(serverColumns(table)) + " from " + table
                            + " order by vandrel_row"
                        : "select * from " + table,
                   {});
}

bool Baseline::exec(const std::string &sql, const std::vector<std::string> &params)
{
    if (m_pg) {
        const bool ok = m_pg->exec(sql, params).ok;
        if (!ok)
            m_error = m_pg->error();
        return ok;
    }
    sqlite3_stmt *st = statement(sql);
    if (!st)
        return false;
    std::string error;
    stepSqlite(m_db, st, params, &error);
    done(st);
    if (!error.empty())
        m_error = error;
    return error.empty();
}

bool Baseline::sell(const std::vector<std::string> &models, int64_t quantity)
{
    const auto p = [&](int k) { return m_pg ? "$" + std::to_string(k) : std::string("?"); };
    // On the file the write lock is taken at the start, so no other writer can come between the
    // check and the updates.
    if (!exec(m_pg ? "begin" : "begin immediate", {}))
        return false;
    // on a server the change's identifier goes in first, in the same transaction, so that a
    // change sent again is applied once
    if (m_pg && !exec("insert into vandrel_applied (id) values ($1) on conflict do nothing",
                      {QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()})) {
        exec("rollback", {});
        return false;
    }
    std::string where;
    std::vector<std::string> params;
    for (size_t k = 0; k < models.size(); ++k) {
        // Three parameters for each model: the second (k = 1) gets $4, $5 and $6 on a server. On
        // the file a bare ? is filled by position, so params must grow in the order of the text.
        const int at = int(3 * k);
        where += std::string(k ? " or " : "") + "(xh = " + p(at + 1) + " and (coalesce(sl, 0) > " + p(at + 2)
            + " or coalesce(sl, 0) < " + p(at + 3) + "))";
        // Nothing exceeds the int64 maximum, so the upper test never holds for a sale. The lower
        // one finds stock that the subtraction would take past the minimum: for quantity 1, a
        // stock of exactly the minimum.
        params.insert(params.end(), {models[k], std::to_string(std::numeric_limits<int64_t>::max()),
                                     std::to_string(std::numeric_limits<int64_t>::min() + quantity)});
    }
    bool ok = exec("select distinct xh from all1 where " + where, params);
    for (size_t k = 0; ok && k < models.size(); ++k)
        ok = exec("update all1 set sl = coalesce(sl, 0) - " + p(1) + " where xh = " + p(2),
                  {std::to_string(quantity), models[k]});
    if (ok)
        ok = exec("commit", {});
    // Also after a failed commit, so that the connection does not stay in a transaction.
    if (!ok)
        exec("rollback", {});
    return ok;
}
