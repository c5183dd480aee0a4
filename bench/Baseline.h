#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class Pg;

// The same reads and writes as the windows, done the fastest plain way, on a
// connection of its own to the same database: SQLite's own C API (prepare, bind,
// step, column; no Qt) on the file, libpq (one round trip a statement) on a server.
// The statements are the ones the program sends for each.
// Runs one statement on a SQLite connection, whole numbers bound as numbers (SQLite
// orders any number below any text), stepping through its rows. Returns the bytes of
// their first column; *error empty on success.
uint64_t runSqlite(sqlite3 *db, const std::string &sql, const std::vector<std::string> &params, std::string *error);

class Baseline
{
public:
    explicit Baseline(const std::string &path);  // the SQLite file
    static std::unique_ptr<Baseline> onServer(const std::string &conninfo);
    ~Baseline();
    Baseline(const Baseline &) = delete;
    Baseline &operator=(const Baseline &) = delete;

    bool ok() const { return (m_db != nullptr || m_pg != nullptr) && m_error.empty(); }
    const std::string &error() const { return m_error; }
    bool server() const { return m_pg != nullptr; }

    // The xh column of every row of the 17 category queries (filling the lists).
    uint64_t readModelLists();
    // The identity (rowid, a server's vandrel_row) of the row that stepping `offset` rows
    // from the first of a category query reaches; -1 when there is none. Not timed: a
    // pick list keeps it beside its entry.
    int64_t keyAt(int category, int64_t offset);
    // One row of a category query read by its identity, as a pick reads it.
    uint64_t readRowByKey(int category, int64_t key);
    // Opening the database on a connection of its own and reading its schema, then closing it.
    bool openAndClose();
    // Every column of every row of a table, or of one category of all1 (what a grid shows).
    uint64_t readAllRows(const std::string &table, int category = -1);
    // The sale: the range check of every model, then one update per model, in one transaction;
    // on a server the change's identifier inserted into vandrel_applied first, as the program does.
    bool sell(const std::vector<std::string> &models, int64_t quantity);

    static const char *sqliteVersion();

    // On the file: each statement text prepared once and kept (reset after each run), as the
    // program's file engine keeps its statements; off: prepared and finalized at every run.
    void keepStatements(bool keep);

private:
    Baseline() = default;
    std::string categoryQuery(int category, const std::string &columns) const;
    uint64_t readAll(const std::string &sql, const std::vector<std::string> &params);
    bool exec(const std::string &sql, const std::vector<std::string> &params);
    sqlite3_stmt *statement(const std::string &sql);  // prepared, or the one kept
    void done(sqlite3_stmt *st);                      // reset when kept, else finalized

    sqlite3 *m_db = nullptr;
    std::string m_path;      // the file's, or
    std::string m_conninfo;  // the server's
    std::unique_ptr<Pg> m_pg;
    std::string m_error;
    bool m_keep = false;
    std::map<std::string, sqlite3_stmt *> m_kept;
};
