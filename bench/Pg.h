#pragma once
#include <memory>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

// A plain libpq connection: the fastest way a program can ask a PostgreSQL server,
// the yardstick beside the program's own connection on the server.
class Pg
{
public:
    explicit Pg(const std::string &conninfo);
    ~Pg();
    Pg(const Pg &) = delete;
    Pg &operator=(const Pg &) = delete;

    bool ok() const { return m_conn != nullptr && m_error.empty(); }
    const std::string &error() const { return m_error; }

    struct Result {
        std::shared_ptr<pg_result> res;
        bool ok = false;
        int rows() const;
        std::string text(int row, int column) const;
    };
    // One statement in one round trip (an unnamed statement, values bound as text).
    Result exec(const std::string &sql, const std::vector<std::string> &params = {});
    // Every value of every row touched, as a program reading them would.
    uint64_t readAll(const std::string &sql, const std::vector<std::string> &params = {});

    // The keyword's value in a libpq connection string ("" when it is not there).
    static std::string field(const std::string &conninfo, const char *keyword);
    static const char *version();

private:
    pg_conn *m_conn = nullptr;
    std::string m_error;
};
