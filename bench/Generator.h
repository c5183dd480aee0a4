#pragma once
#include <array>
#include <string>

// A shop-chain database of a given size, made with SQLite's C API in one
// transaction of prepared inserts.
struct DatabaseSize {
    int models = 100000;
    int software = 100000;
    int customers = 10000;
    int sales = 100000;
};

// How many of the models fall into each category (index 0 … 16, as the
// category table orders them). Uneven; the cases ("box", 13) hold 40 %.
std::array<int, 17> modelsPerCategory(int models);

// The category codes, index 0 … 16.
const std::array<const char *, 17> &categoryCodes();
// The labels as zhonglei holds them, index 0 … 16.
const std::array<const char *, 17> &categoryLabels();

// Creates the file from the schema script and fills it. Returns an empty
// string on success, else what went wrong.
std::string generateDatabase(const std::string &path, const std::string &schemaFile,
                             const DatabaseSize &size);
