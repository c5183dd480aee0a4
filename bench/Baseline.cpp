#include "Baseline.h"
#include "Generator.h"

#include <sqlite3.h>

Baseline::Baseline(const std::string &path)
{
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        m_error = m_db ? sqlite3_errmsg(m_db) : "cannot open";
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    // as the program's connection has it
    sqlite3_busy_timeout(m_db, 5000);
    sqlite3_exec(m_db, "pragma synchronous=FULL", nullptr, nullptr, nullptr);
}

Baseline::~Baseline()
{
    sqlite3_close(m_db);
}

std::string Baseline::categoryQuery(int category)
{
    return std::string("select * from all1 where zl='") + categoryCodes()[category] + "'";
}

const char *Baseline::sqliteVersion()
{
    return sqlite3_libversion();
}

// The values are touched, not copied: the fastest the rows can be had.
uint64_t Baseline::readModelLists()
{
    uint64_t bytes = 0;
    for (int i = 0; i < 17; ++i) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, categoryQuery(i).c_str(), -1, &st, nullptr) != SQLITE_OK) {
            m_error = sqlite3_errmsg(m_db);
            return 0;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char *t = sqlite3_column_text(st, 1);
            bytes += uint64_t(sqlite3_column_bytes(st, 1)) + (t ? t[0] : 0);
        }
        sqlite3_finalize(st);
    }
    return bytes;
}

uint64_t Baseline::readRowAt(int category, int64_t offset, int column)
{
    const std::string sql = categoryQuery(category) + " limit 1 offset ?";
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        m_error = sqlite3_errmsg(m_db);
        return 0;
    }
    sqlite3_bind_int64(st, 1, offset);
    uint64_t v = 0;
    if (sqlite3_step(st) == SQLITE_ROW)
        v = uint64_t(sqlite3_column_double(st, column));
    sqlite3_finalize(st);
    return v;
}

uint64_t Baseline::readAllRows(const std::string &sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        m_error = sqlite3_errmsg(m_db);
        return 0;
    }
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
                const unsigned char *t = sqlite3_column_text(st, c);
                sum += uint64_t(sqlite3_column_bytes(st, c)) + (t ? t[0] : 0);
                break;
            }
            default:
                break;
            }
        }
    }
    sqlite3_finalize(st);
    return sum;
}

bool Baseline::sell(const std::vector<std::string> &models, int64_t quantity)
{
    if (sqlite3_exec(m_db, "begin immediate", nullptr, nullptr, nullptr) != SQLITE_OK) {
        m_error = sqlite3_errmsg(m_db);
        return false;
    }
    bool ok = true;
    for (const std::string &m : models) {
        sqlite3_stmt *st = nullptr;
        ok = sqlite3_prepare_v2(m_db, "update all1 set sl = coalesce(sl, 0) - ? where xh = ?", -1, &st, nullptr)
            == SQLITE_OK;
        if (ok) {
            sqlite3_bind_int64(st, 1, quantity);
            sqlite3_bind_text(st, 2, m.data(), int(m.size()), SQLITE_TRANSIENT);
            ok = sqlite3_step(st) == SQLITE_DONE;
        }
        sqlite3_finalize(st);
        if (!ok)
            break;
    }
    if (ok)
        ok = sqlite3_exec(m_db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        m_error = sqlite3_errmsg(m_db);
        sqlite3_exec(m_db, "rollback", nullptr, nullptr, nullptr);
    }
    return ok;
}
