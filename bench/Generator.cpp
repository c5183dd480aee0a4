/*
 * Builds a SQLite database file filled with synthetic shop data: the schema script is run first,
 * then hardware, software, category, customer and sales rows are inserted in that order. One
 * generator of pseudo-random numbers feeds all the loops, so adding, removing or moving a draw
 * changes the rows that follow it. Category indexes 0 to 16 tie the share table, the codes and the
 * labels together. A running success flag stops the remaining steps at the first failure, whose
 * message is returned to the caller.
 */
#include "Generator.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Share of each category in per mille; a shop's cases, memory and disks come in
// many more models than its floppy drives or scanners.
constexpr std::array<int, 17> PerMille = {
    60,  // chip
    60,  // mainboard
    50,  // graph
    90,  // mem
    80,  // disk
    10,  // sound
    20,  // cdrom
    10,  // floppy
    50,  // display
    20,  // MODEM
    30,  // soundbox
    40,  // mouse
    40,  // keyboard
    400, // box
    30,  // power
    6,   // printer
    4,   // scanner
};

// Deterministic, so every run measures the same database.
struct Random {
    // The xorshift steps below map zero to zero for ever, so the seed must not be zero.
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint64_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // Gives 0 to n - 1. n must be positive, because zero would divide by zero.
    int below(int n) { return int(next() % uint64_t(n)); }
};

// The loops below draw from these lists with literal bounds (16, 10, 10, 12, 6, 6), so a list and
// its bound must change together.
const char *const Brands[] = {"长城", "金河田", "航嘉", "Intel", "AMD", "华硕", "技嘉", "微星",
                              "三星", "希捷", "联想", "罗技", "爱普生", "佳能", "明基", "七彩虹"};
const char *const Titles[] = {"金山词霸", "WPS Office", "Windows", "瑞星杀毒", "Photoshop",
                              "AutoCAD", "用友财务", "五笔输入法", "Visual Studio", "仙剑奇侠传"};
const char *const Surnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周"};
const char *const Given[] = {"伟", "芳", "娜", "敏", "静", "强", "磊", "军", "洋", "勇", "艳", "杰"};
const char *const Cities[] = {"北京市", "上海市", "广州市", "深圳市", "杭州市", "成都市"};
const char *const Employers[] = {"电脑城", "市第一中学", "华联商厦", "设计院", "自来水公司", "个体"};

// Keeps the connection together with the text of the last failure. It has no destructor, so
// generateDatabase closes the handle itself.
struct Db {
    sqlite3 *db = nullptr;
    std::string error;

    // Runs every statement in the string up to the first that fails, which lets a whole schema
    // script go through one call. SQLite allocates the message, hence the copy before it is freed.
    bool exec(const char *sql)
    {
        char *msg = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
            error = msg ? msg : "sqlite3_exec failed";
            sqlite3_free(msg);
            return false;
        }
        return true;
    }
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(db);
            return nullptr;
        }
        return st;
    }
    bool stepReset(sqlite3_stmt *st)
    {
        // An insert yields no rows, so a successful step ends at SQLITE_DONE. The reset is needed
        // before new values can be bound for the next row.
        const bool ok = sqlite3_step(st) == SQLITE_DONE;
        if (!ok)
            error = sqlite3_errmsg(db);
        sqlite3_reset(st);
        return ok;
    }
};

void bindText(sqlite3_stmt *st, int i, const std::string &s)
{
    // SQLITE_TRANSIENT makes SQLite take its own copy; callers pass temporaries that are gone
    // before the statement is stepped.
    sqlite3_bind_text(st, i, s.data(), int(s.size()), SQLITE_TRANSIENT);
}

// Ranges from 20 to 4999, with 0.5 added about one time in ten.
double price(Random &r)
{
    // whole yuan mostly, now and then half a yuan
    const double v = 20 + r.below(4980);
    return r.below(10) == 0 ? v + 0.5 : v;
}

} // namespace

const std::array<const char *, 17> &categoryCodes()
{
    // Static storage keeps the strings alive for the whole run, as the SQLITE_STATIC bindings rely
    // on. The order must match PerMille and the labels.
    static const std::array<const char *, 17> codes = {
        "chip", "mainboard", "graph", "mem", "disk", "sound", "cdrom", "floppy", "display",
        "MODEM", "soundbox", "mouse", "keyboard", "box", "power", "printer", "scanner"};
    return codes;
}

const std::array<const char *, 17> &categoryLabels()
{
    static const std::array<const char *, 17> labels = {
        "芯片", "主板", "显卡", "内存", "硬盘", "声卡", "光驱", "软驱", "显示器",
        "网卡", "音箱", "鼠标", "键盘", "机箱", "电源", "打印机", "扫描仪"};
    return labels;
}

std::array<int, 17> modelsPerCategory(int models)
{
    std::array<int, 17> n{};
    int given = 0;
    for (int i = 0; i < 17; ++i) {
        // Widened to 64 bits because models times 400 would overflow an int from about 5.4 million
        // models.
        n[i] = int(int64_t(models) * PerMille[i] / 1000);
        given += n[i];
    }
    // Makes the counts add up to models exactly. With 100 models the rounded-down shares give 99,
    // as printer and scanner get 0, so box rises from 40 to 41.
    n[13] += models - given;  // what rounding left goes to the cases
    return n;
}

std::string generateDatabase(const std::string &path, const std::string &schemaFile,
                             const DatabaseSize &size)
{
    std::ifstream in(schemaFile);
    if (!in)
        return "cannot read " + schemaFile;
    std::stringstream schema;
    schema << in.rdbuf();

    // An old file would already hold tables when the schema script runs. This comes after the
    // schema is read, so an unreadable script leaves the old database in place.
    std::remove(path.c_str());
    Db d;
    if (sqlite3_open_v2(path.c_str(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails; its message must be copied
        // before the close.
        std::string e = d.db ? sqlite3_errmsg(d.db) : "cannot open";
        sqlite3_close(d.db);
        return e;
    }
    Random r;
    bool ok = d.exec("pragma journal_mode=off; pragma synchronous=off") && d.exec(schema.str().c_str())
        && d.exec("begin");

    // Each prepare runs only if the one before succeeded, so a non-null sd means all five are
    // ready and d.error still holds the first failure. Values go in by position, so the column
    // counts must match the schema's tables.
    sqlite3_stmt *hw = ok ? d.prepare("insert into all1 values (?,?,?,?,?)") : nullptr;
    sqlite3_stmt *sw = hw ? d.prepare("insert into software values (?,?,?,?)") : nullptr;
    sqlite3_stmt *kind = sw ? d.prepare("insert into zhonglei values (?)") : nullptr;
    sqlite3_stmt *cl = kind ? d.prepare("insert into client values (?,?,?,?,?,?)") : nullptr;
    sqlite3_stmt *sd = cl ? d.prepare("insert into selldata values (?,?,?,?,?,?)") : nullptr;
    ok = sd != nullptr;

    // the models of all categories mixed, as years of stock-in leave them
    if (ok) {
        const auto counts = modelsPerCategory(size.models);
        std::vector<uint8_t> order;
        order.reserve(size_t(size.models));
        for (int i = 0; i < 17; ++i)
            order.insert(order.end(), size_t(counts[i]), uint8_t(i));
        // Fisher-Yates shuffle: the last open slot swaps with a random one up to and including
        // itself.
        for (size_t k = order.size(); k > 1; --k)
            std::swap(order[k - 1], order[size_t(r.below(int(k)))]);
        std::array<int, 17> serial{};
        char name[128];
        for (size_t k = 0; ok && k < order.size(); ++k) {
            const int c = order[k];
            // The serial counts per category, so names stay distinct even when a brand repeats.
            std::snprintf(name, sizeof name, "%s %s-%05d", Brands[r.below(16)], categoryCodes()[c], ++serial[c]);
            const double sj = price(r);
            sqlite3_bind_text(hw, 1, categoryCodes()[c], -1, SQLITE_STATIC);
            bindText(hw, 2, name);
            sqlite3_bind_double(hw, 3, sj);
            // Selling price is 15 % above cost, cut to whole yuan: 101 gives 116.15, stored as
            // 116.
            sqlite3_bind_double(hw, 4, double(int64_t(sj * 1.15)));
            sqlite3_bind_int(hw, 5, r.below(200));
            ok = d.stepReset(hw);
        }
    }
    for (int k = 0; ok && k < size.software; ++k) {
        char name[128];
        std::snprintf(name, sizeof name, "%s %d.%d 版 %06d", Titles[r.below(10)], 1 + r.below(12), r.below(10), k + 1);
        const double sj = price(r);
        bindText(sw, 1, name);
        sqlite3_bind_double(sw, 2, sj);
        sqlite3_bind_double(sw, 3, double(int64_t(sj * 1.2)));
        sqlite3_bind_int(sw, 4, r.below(100));
        ok = d.stepReset(sw);
    }
    for (int k = 0; ok && k < 17; ++k) {
        sqlite3_bind_text(kind, 1, categoryLabels()[k], -1, SQLITE_STATIC);
        ok = d.stepReset(kind);
    }
    for (int k = 0; ok && k < size.customers; ++k) {
        char buf[6][128];
        std::snprintf(buf[0], 128, "%s%s%s", Surnames[r.below(10)], Given[r.below(12)], Given[r.below(12)]);
        std::snprintf(buf[1], 128, "0%03d-%08d", 10 + r.below(990), r.below(100000000));
        std::snprintf(buf[2], 128, "13%09d", r.below(1000000000));
        std::snprintf(buf[3], 128, "kehu%06d@example.com", k + 1);
        std::snprintf(buf[4], 128, "%s中山路%d号", Cities[r.below(6)], 1 + r.below(999));
        std::snprintf(buf[5], 128, "%s", Employers[r.below(6)]);
        for (int c = 0; c < 6; ++c)
            sqlite3_bind_text(cl, c + 1, buf[c], -1, SQLITE_TRANSIENT);
        ok = d.stepReset(cl);
    }
    for (int k = 0; ok && k < size.sales; ++k) {
        char name[128];
        // The number stays within those given to software rows; with no software it falls back to
        // 1, which also keeps below() from dividing by zero.
        std::snprintf(name, sizeof name, "%s %d.%d 版 %06d", Titles[r.below(10)], 1 + r.below(12), r.below(10),
                      1 + r.below(size.software > 0 ? size.software : 1));
        const double sj = price(r);
        const double bj = double(int64_t(sj * 1.2));
        const int sl = 1 + r.below(5);
        bindText(sd, 1, name);
        sqlite3_bind_double(sd, 2, sj);
        sqlite3_bind_double(sd, 3, bj);
        sqlite3_bind_int(sd, 4, sl);
        // Total, then profit: cost 101 sells at 121, so three pieces give 363 and 60.
        sqlite3_bind_double(sd, 5, bj * sl);
        sqlite3_bind_double(sd, 6, (bj - sj) * sl);
        ok = d.stepReset(sd);
    }
    // Also reached after a failure: finalizing a null statement does nothing, and sqlite3_close
    // refuses while statements remain open.
    for (sqlite3_stmt *st : {hw, sw, kind, cl, sd})
        sqlite3_finalize(st);
    if (ok)
        ok = d.exec("commit");
    // the program's own journal, as a shop's file has it
    if (ok)
        ok = d.exec("pragma journal_mode=delete");
    std::string error = ok ? std::string() : d.error;
    sqlite3_close(d.db);
    return error;
}
