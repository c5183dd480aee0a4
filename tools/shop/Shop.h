#pragma once
#include "shop/Csv.h"

#include <QString>
#include <QStringList>

// What vandrel-data does for a shop, each on the database of the program folder
// (data/shujuku.db, or the server that data/data.dsn names), each in one transaction,
// each telling the shop in its own words what it did. The result is the exit code:
// 0 done, 1 refused or failed (nothing written), 2 a wrong command line.
namespace Shop {

struct ImportOptions {
    bool replace = false;  // a model or title already there gets the file's prices and stock
    bool dryRun = false;   // check and tell, write nothing
    Csv::Encoding encoding = Csv::Encoding::Detect;
};

// Reads hardware models, software titles and customers from CSV files (which kind a
// file holds, its header line tells), checks every line of every file, and only when
// all pass writes them all in one transaction.
int import(const QStringList &files, const ImportOptions &options);

// Writes hardware.csv, software.csv and customers.csv into `folder`, as import reads them.
int exportTo(const QString &folder);

// Makes an empty shop: the tables, the 17 categories of the stock view, nothing else;
// the file data/shujuku.db, or on the server an empty database that data.dsn names.
int makeEmpty();

// Lines for the shop: stdout, or stderr for what went wrong; Chinese in UTF-8.
void say(const QString &text);
void complain(const QString &text);

} // namespace Shop
