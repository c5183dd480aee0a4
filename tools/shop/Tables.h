#pragma once
#include "shop/Csv.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

// The three kinds of rows a shop brings and takes: hardware models (all1), software
// titles (software) and customers (client), each with its columns as the windows
// name them, and the checks every field of an imported line must pass.
namespace Tables {

enum class Type { Category, Text, Price, Whole };

struct Column {
    QString code;     // the column in the database
    QString caption;  // the heading in the file: the program's own caption
    Type type;
    bool required;    // an empty field is refused
};

struct Table {
    QString name;     // all1, software, client
    QString what;     // 硬件型号, 软件, 客户
    QString file;     // hardware.csv, …: the name the export gives it
    QList<Column> columns;
    int key;          // the column that names a model or title (matched by the updates); -1: none
    QList<int> identity;  // the columns that tell one row from another: a model is its category and name
};

const QList<Table> &all();

// The longest text a field may hold, in characters.
constexpr int MaxText = 255;

// One checked value: text in UTF-8, or a number.
struct Value {
    QByteArray text;
    double price = 0;
    qint64 whole = 0;
};

struct Row {
    qint64 line = 0;
    QVarLengthArray<Value, 6> values;  // in the table's column order
};

// How a file's header line maps onto a table: the field of each column.
struct Header {
    const Table *table = nullptr;
    QList<int> fieldOf;     // by column
    QStringList ignored;    // headings that name no column
    int width = 0;          // fields in the header line
};

// Finds the table and its columns in the header line; a refusal text otherwise.
bool readHeader(const Csv::Record &record, Header *header, QString *refusal);

// Checks one line: the row, or the refusals, each naming the column and what is wrong.
// `semicolons`: the file is semicolon-separated, where "12,5" is a decimal comma.
bool checkRow(const Header &header, const Csv::Record &record, bool semicolons, Row *row, QStringList *refusals);

// The text of a checked key column (a model's or title's name), for messages.
QString keyText(const Header &header, const Row &row);
// The identity columns of a checked row, joined: what tells the row from the others.
QByteArray identityOf(const Table &t, const Row &row);

// A number as the export writes it: the shortest plain decimal that reads back as the same number.
QByteArray priceText(double value);

} // namespace Tables
