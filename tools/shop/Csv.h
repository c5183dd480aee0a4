#pragma once
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringDecoder>

// CSV as spreadsheets write it: UTF-8 with or without a byte order mark, or GBK;
// fields separated by commas, semicolons or tabs (the header line decides); quoted
// fields may hold separators, doubled quotes and line breaks. Read one record at a time.
namespace Csv {

enum class Encoding { Detect, Utf8, Gbk };

struct Field {
    QByteArray text;  // UTF-8; an unquoted field without its surrounding blanks
    bool quoted = false;
};

struct Record {
    qint64 line = 0;  // the line of the file where the record begins, from 1
    QList<Field> fields;
    bool blank() const;  // nothing but empty unquoted fields (a spreadsheet's empty row)
};

class Reader
{
public:
    // A record may be at most this long: an unclosed quote does not swallow the file.
    static constexpr qsizetype MaxRecordBytes = 1 << 20;

    // Opens the file and finds its encoding (unless given) and its separator.
    bool open(const QString &path, Encoding encoding, QString *error);
    // The next record; false at the end of the file, or with *error set (its line named).
    bool next(Record *record, QString *error);
    // Back to the first record (the header), for a second pass.
    bool rewind(QString *error);

    char separator() const { return m_separator; }
    Encoding encoding() const { return m_encoding; }
    qint64 position() const { return m_file.pos() - (m_end - m_pos); }
    qint64 size() const { return m_size; }

private:
    bool readRecord(Record *record, QString *error);
    bool nextLine(const char **line, qsizetype *length);

    QFile m_file;
    Encoding m_encoding = Encoding::Utf8;
    qint64 m_start = 0;  // after the byte order mark
    qint64 m_line = 0;   // lines read so far
    int m_skippedLines = 0;  // before the header: Excel's "sep=" line
    qint64 m_size = 0;
    char m_separator = ',';
    QByteArray m_block;  // read ahead of the records
    qsizetype m_pos = 0, m_end = 0;
    bool m_eof = false;
    QStringDecoder m_gbk;
};

// One line of CSV as Vandrel writes it: comma-separated, CRLF at the end; a field is
// quoted when it holds a comma, a quote, a line break or blanks at either end.
QByteArray line(const QList<QByteArray> &fields);
// The byte order mark at the head of a written file: spreadsheets then read it as UTF-8.
inline const QByteArray Bom = QByteArray("\xEF\xBB\xBF");

} // namespace Csv
