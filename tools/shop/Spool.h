#pragma once
#include "shop/Tables.h"

#include <QByteArray>
#include <QTemporaryFile>

// The checked rows of one file, kept in a temporary file between the check and the
// write: the write reads them back as they were checked, without parsing the CSV again,
// and memory holds one block at a time.
class Spool
{
public:
    explicit Spool(const Tables::Table &table) : m_table(table) {}
    bool open(QString *error);
    bool add(const Tables::Row &row, QString *error);
    // Back to the first row, for reading.
    bool rewind(QString *error);
    // The next row; its texts point into the spool's block and last until the next call.
    bool next(Tables::Row *row, QString *error);

private:
    bool flush(QString *error);
    QString failure() const;

    const Tables::Table &m_table;
    QTemporaryFile m_file;
    QByteArray m_block;
    qsizetype m_pos = 0;
    bool m_eof = false;
};
