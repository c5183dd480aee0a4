#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

// The same reads as the windows, done the fastest plain way: SQLite's own C API
// (prepare, bind, step, column), no Qt, on a connection of its own to the same file.
class Baseline
{
public:
    explicit Baseline(const std::string &path);
    ~Baseline();
    Baseline(const Baseline &) = delete;
    Baseline &operator=(const Baseline &) = delete;

    bool ok() const { return m_db != nullptr && m_error.empty(); }
    const std::string &error() const { return m_error; }

    // The xh column of every row of the 17 category queries (filling the lists).
    uint64_t readModelLists();
    // One row of a category query: the row that stepping `offset` rows from the
    // first reaches (LIMIT 1 OFFSET), its column `column` read.
    uint64_t readRowAt(int category, int64_t offset, int column);
    // Every column of every row of a query (what a grid shows).
    uint64_t readAllRows(const std::string &sql);
    // The sale's updates: one per model, in one transaction.
    bool sell(const std::vector<std::string> &models, int64_t quantity);

    static std::string categoryQuery(int category);
    static const char *sqliteVersion();

private:
    sqlite3 *m_db = nullptr;
    std::string m_error;
};
