/*
 * Holds one libpq connection and sends each statement through exec(), the two session settings
 * included. exec() leaves the latest failure in m_error, so ok() turns false after a failed
 * statement and true again after the next good one. field() and version() need no connection.
 */
#include "Pg.h"

#include <libpq-fe.h>

#include <cstdio>

Pg::Pg(const std::string &conninfo)
{
    m_conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // Copied first, as PQfinish frees the connection's message with it.
        m_error = PQerrorMessage(m_conn);
        PQfinish(m_conn);
        m_conn = nullptr;
        return;
    }
    // as the program's connection has it
    exec("set lock_timeout = '5s'");
    exec("set client_min_messages = warning");
}

Pg::~Pg()
{
    PQfinish(m_conn);
}

int Pg::Result::rows() const
{
    return res ? PQntuples(res.get()) : 0;
}

std::string Pg::Result::text(int row, int column) const
{
    return res && !PQgetisnull(res.get(), row, column) ? PQgetvalue(res.get(), row, column) : std::string();
}

Pg::Result Pg::exec(const std::string &sql, const std::vector<std::string> &params)
{
    Result r;
    // The connect error stays in m_error, since this returns before the clear.
    if (!m_conn)
        return r;
    m_error.clear();
    std::vector<const char *> values;
    for (const std::string &p : params)
        values.push_back(p.c_str());
    // The pointers in values borrow from params, which outlives the call; the result is freed with
    // the last Result sharing it.
    r.res.reset(PQexecParams(m_conn, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
                PQclear);
    const ExecStatusType s = PQresultStatus(r.res.get());
    r.ok = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    if (!r.ok)
        m_error = PQresultErrorMessage(r.res.get());
    return r;
}

uint64_t Pg::readAll(const std::string &sql, const std::vector<std::string> &params)
{
    const Result r = exec(sql, params);
    if (!r.ok)
        return 0;
    PGresult *res = r.res.get();
    const int rows = PQntuples(res), columns = PQnfields(res);
    uint64_t sum = 0;
    for (int row = 0; row < rows; ++row)
        for (int c = 0; c < columns; ++c) {
            const char *v = PQgetvalue(res, row, c);
            // A null adds 0, as libpq gives an empty string for it; "abc" adds 3 + 97 = 100.
            sum += uint64_t(PQgetlength(res, row, c)) + uint8_t(v[0]);
        }
    return sum;
}

std::string Pg::field(const std::string &conninfo, const char *keyword)
{
    std::string out;
    PQconninfoOption *options = PQconninfoParse(conninfo.c_str(), nullptr);
    // The array ends at a null keyword; a string that does not parse gives no array, hence "".
    for (PQconninfoOption *o = options; o && o->keyword; ++o)
        if (std::string(o->keyword) == keyword && o->val)
            out = o->val;
    PQconninfoFree(options);
    return out;
}

const char *Pg::version()
{
    static char text[32];
    const int v = PQlibVersion();
    // 160003 gives "16.3".
    std::snprintf(text, sizeof text, "%d.%d", v / 10000, v % 10000);
    return text;
}
