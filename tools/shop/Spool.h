#pragma once
#include "shop/Tables.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>

// Where the import keeps what it holds between its passes (the system's temporary folder),
// and what it says when that folder cannot take it.
QString temporaryFileTemplate();
QString temporaryFileFailure(const QFileDevice &file);

// The checked rows of one file, kept in a temporary file between the check and the
// write: the write reads them back as they were checked, without parsing the CSV again,
// and memory holds one block at a time.
class Spool
{
public:
    explicit Spool(const Tables::Table &table) : m_table(table) {}
    bool open(QString *error);
    bool add(const Tables::Row &row, QString *error);
    // Back to the first row, for reading (again).
    bool rewind(QString *error);
    // The next row; its texts point into the spool's block and last until the next call.
    bool next(Tables::Row *row, QString *error);

private:
    bool flush(QString *error);

    const Tables::Table &m_table;
    QTemporaryFile m_file;
    QByteArray m_block;
    qsizetype m_pos = 0;
    bool m_eof = false;
    bool m_reading = false;
};
