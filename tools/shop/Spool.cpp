/*
 * Keeps rows in a temporary file as binary records and gives them back in the order they were
 * added. The calls go open(), add() for each row, rewind(), then next() until it returns false.
 * m_block gathers output while writing and is a window on the file while reading. The records
 * carry no type marks, so add() and next() must walk the table's columns in the same order with
 * the same types. As in the sorter, *error goes in empty, because it alone tells a failure from
 * the end.
 */
#include "shop/Spool.h"

#include <QDir>

#include <cstring>

namespace {

constexpr qsizetype Block = 1 << 20;

template <class T>
void put(QByteArray *out, T v)
{
    out->append(reinterpret_cast<const char *>(&v), sizeof v);
}

template <class T>
T take(const char *&p)
{
    T v;
    // Values lie back to back at any offset, so they are copied out rather than read through a
    // cast pointer, which could be misaligned.
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

} // namespace

QString temporaryFileTemplate()
{
    // QTemporaryFile replaces the X's with a unique part, so several files can be open at once.
    return QDir(QDir::tempPath()).filePath(QStringLiteral("vandrel-import-XXXXXX"));
}

QString temporaryFileFailure(const QFileDevice &file)
{
    return QStringLiteral("无法写入临时文件 %1：%2（临时文件夹的磁盘满了？）")
        .arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
}

bool Spool::open(QString *error)
{
    m_file.setFileTemplate(temporaryFileTemplate());
    if (!m_file.open()) {
        *error = temporaryFileFailure(m_file);
        return false;
    }
    // A flush comes only after the row that reaches Block, so the extra 4096 bytes let a usual
    // last row fit without reallocating.
    m_block.reserve(Block + 4096);
    return true;
}

bool Spool::add(const Tables::Row &row, QString *error)
{
    const qsizetype at = m_block.size();
    put<quint32>(&m_block, 0);  // the row's length, filled in below
    put<qint64>(&m_block, row.line);
    for (int c = 0; c < m_table.columns.size(); ++c) {
        const Tables::Value &v = row.values[c];
        switch (m_table.columns[c].type) {
        case Tables::Type::Category:
        case Tables::Type::Text:
            put<quint32>(&m_block, quint32(v.text.size()));
            m_block.append(v.text);
            break;
        case Tables::Type::Price:
            put<double>(&m_block, v.price);
            break;
        case Tables::Type::Whole:
            put<qint64>(&m_block, v.whole);
            break;
        }
    }
    // The length leaves out its own 4 bytes: a row with the single text "abc" takes 4 + 8 + 4 + 3
    // = 19 bytes and stores 15.
    const quint32 length = quint32(m_block.size() - at - sizeof(quint32));
    std::memcpy(m_block.data() + at, &length, sizeof length);
    return m_block.size() < Block || flush(error);
}

bool Spool::flush(QString *error)
{
    if (!m_block.isEmpty() && m_file.write(m_block) != m_block.size()) {
        *error = temporaryFileFailure(m_file);
        return false;
    }
    m_block.resize(0);
    return true;
}

bool Spool::rewind(QString *error)
{
    // the rows still in the block go to the file first; once reading, the block is a copy
    if (m_reading)
        m_block.resize(0);
    if (!flush(error) || !m_file.flush() || !m_file.seek(0)) {
        // flush() has set the text if it failed; the other two calls have not.
        if (error->isEmpty())
            *error = temporaryFileFailure(m_file);
        return false;
    }
    m_reading = true;
    m_pos = 0;
    m_eof = false;
    return true;
}

bool Spool::next(Tables::Row *row, QString *error)
{
    quint32 length = 0;
    // Reads on until the block holds a whole record, so a row longer than Block just takes several
    // rounds.
    for (;;) {
        const qsizetype left = m_block.size() - m_pos;
        if (left >= qsizetype(sizeof length)) {
            std::memcpy(&length, m_block.constData() + m_pos, sizeof length);
            if (left >= qsizetype(sizeof length + length))
                break;
        }
        if (m_eof) {
            // Bytes left over at the end of the file are a cut-off record, which is a failure and
            // not the end.
            if (left > 0)
                *error = temporaryFileFailure(m_file);
            return false;
        }
        // the rest to the front, the file's next block behind it
        m_block.remove(0, m_pos);
        m_pos = 0;
        const QByteArray more = m_file.read(Block);
        if (more.isEmpty() && m_file.error() != QFileDevice::NoError) {
            *error = temporaryFileFailure(m_file);
            return false;
        }
        // A file whose size is an exact multiple of Block needs one more read, which returns
        // nothing and sets the end.
        m_eof = more.size() < Block;
        m_block.append(more);
    }
    const char *p = m_block.constData() + m_pos + sizeof length;
    m_pos += sizeof length + length;
    row->line = take<qint64>(p);
    row->values.resize(m_table.columns.size());
    for (int c = 0; c < m_table.columns.size(); ++c) {
        Tables::Value &v = row->values[c];
        switch (m_table.columns[c].type) {
        case Tables::Type::Category:
        case Tables::Type::Text: {
            const quint32 n = take<quint32>(p);
            // The text is not copied but points into m_block, so the next refill, which shifts the
            // block's bytes, makes it invalid.
            v.text = QByteArray::fromRawData(p, n);
            p += n;
            break;
        }
        case Tables::Type::Price:
            v.price = take<double>(p);
            break;
        case Tables::Type::Whole:
            v.whole = take<qint64>(p);
            break;
        }
    }
    return true;
}
