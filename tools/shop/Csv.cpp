/*
 * Reads CSV bytes into records and writes records back as lines. Reader::open settles the
 * encoding, the separator and the offset of the header, then rewind resets the read-ahead block;
 * next takes a record from readRecord, which pulls physical lines from nextLine and splits them on
 * raw bytes. GBK text is turned into UTF-8 only after that split, so callers get UTF-8 from both
 * encodings. The block, its two positions and the line counter are shared by these methods, so
 * open must succeed before next or rewind is called.
 */
#include "shop/Csv.h"

#include <QDir>

#include <cstring>

namespace Csv {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimmed(const QByteArray &b)
{
    // Only spaces and tabs go, so a line break at either end stays. A text of nothing but blanks
    // ends with from equal to to and gives an empty array.
    qsizetype from = 0, to = b.size();
    while (from < to && isBlank(b[from]))
        ++from;
    while (to > from && isBlank(b[to - 1]))
        --to;
    return b.mid(from, to - from);
}

// The whole file read as UTF-8 without a fault (plain ASCII is too).
bool validUtf8(QFile &file, qint64 start)
{
    file.seek(start);
    // One decoder serves all the chunks because it remembers a character cut in two at a chunk's
    // end; a new decoder for each megabyte would call such a character a fault.
    QStringDecoder stream(QStringConverter::Utf8);
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 20);
        (void)QString(stream(chunk));
        if (stream.hasError())
            return false;
    }
    (void)QString(stream(QByteArray()));
    return !stream.hasError();
}

// The separator the header line uses most, outside quotes: a comma when it uses none.
char separatorOf(const QByteArray &header)
{
    int counts[3] = {0, 0, 0};
    const char candidates[3] = {',', ';', '\t'};
    // A doubled quote flips this twice and so changes nothing. For the header a;"b,c,d";e the two
    // commas are skipped, the semicolon has 2 and wins.
    bool quoted = false;
    for (const char c : header) {
        if (c == '"')
            quoted = !quoted;
        for (int i = 0; i < 3; ++i)
            if (!quoted && c == candidates[i])
                ++counts[i];
    }
    // Only a strictly higher count replaces the best, so a tie goes to the earlier candidate:
    // comma, then semicolon, then tab.
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (counts[i] > counts[best])
            best = i;
    return candidates[best];
}

} // namespace

bool Record::blank() const
{
    // A field written as "" counts as content, although its text is empty.
    for (const Field &f : fields)
        if (f.quoted || !f.text.isEmpty())
            return false;
    return true;
}

bool Reader::open(const QString &path, Encoding encoding, QString *error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取文件 %1：%2").arg(QDir::toNativeSeparators(path), m_file.errorString());
        return false;
    }
    m_size = m_file.size();
    const QByteArray head = m_file.peek(4);
    m_start = head.startsWith(Bom) ? Bom.size() : 0;
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
        *error = QStringLiteral("%1 是 UTF-16 文字：请在表格程序里另存为“CSV（逗号分隔）”，编码选 UTF-8 或 GBK。")
                     .arg(QDir::toNativeSeparators(path));
        return false;
    }
    // A byte order mark settles the question at once. Without one the whole file is decoded, and a
    // single fault anywhere in it makes the file GBK.
    if (encoding == Encoding::Detect)
        encoding = m_start > 0 || validUtf8(m_file, m_start) ? Encoding::Utf8 : Encoding::Gbk;
    m_encoding = encoding;
    if (m_encoding == Encoding::Gbk) {
        // GB18030 contains GBK. Stateless makes each call stand alone: a half character at the end
        // of one field is an error there and does not spill into the next field.
        m_gbk = QStringDecoder("GB18030", QStringConverter::Flag::Stateless);
        if (!m_gbk.isValid()) {
            *error = QStringLiteral("这台机器上的 Qt 不会读 GBK 文字，请把文件另存为 UTF-8 的 CSV。");
            return false;
        }
    }
    // Detection may have read to the end of the file, so the position goes back before the header
    // is peeked at.
    if (!m_file.seek(m_start)) {
        *error = QStringLiteral("无法读取文件 %1：%2").arg(QDir::toNativeSeparators(path), m_file.errorString());
        return false;
    }
    // the header's own line decides the separator, unless Excel's "sep=;" line stands before it
    const QByteArray first = m_file.peek(64 * 1024).split('\n').value(0);
    const QByteArray hint = first.trimmed().toLower();
    if (hint.size() == 5 && hint.startsWith("sep=")) {
        m_separator = first.trimmed().back();
        // The split took the line feed away, hence the 1: for "sep=;" with CRLF, first has 6 bytes
        // and the header starts 7 bytes further on. The skipped line is still counted, so reported
        // line numbers match the file.
        m_start += first.size() + 1;
        m_skippedLines = 1;
    } else {
        m_separator = separatorOf(first);
    }
    return rewind(error);
}

bool Reader::rewind(QString *error)
{
    // The file's own position runs ahead of the records by what lies in the block, so the block is
    // emptied together with the seek; otherwise old bytes would come before the header.
    m_line = m_skippedLines;
    m_block.resize(1 << 20);
    m_pos = m_end = 0;
    m_eof = false;
    if (!m_file.seek(m_start)) {
        *error = QStringLiteral("无法读取文件 %1：%2").arg(QDir::toNativeSeparators(m_file.fileName()), m_file.errorString());
        return false;
    }
    return true;
}

bool Reader::next(Record *record, QString *error)
{
    // With the error cleared first, false and an empty error can only mean the end of the file.
    error->clear();
    if (!readRecord(record, error))
        return false;
    if (m_encoding == Encoding::Gbk) {
        // GBK's second bytes lie above 0x40: quotes, separators and line ends are never part of a character
        for (Field &f : record->fields) {
            const QString text = m_gbk(f.text);
            if (m_gbk.hasError()) {
                *error = QStringLiteral("第 %1 行：有不是 GBK 编码的文字（文件是别的编码？可以用 --encoding 指定）")
                             .arg(record->line);
                return false;
            }
            f.text = text.toUtf8();
        }
    }
    return true;
}

// The next line, its end included, from the block read ahead; false at the end of the file.
bool Reader::nextLine(const char **line, qsizetype *length)
{
    for (;;) {
        // The line handed out points into m_block. It holds only until the next call, which may
        // move the bytes or make the block larger, so readRecord copies what it keeps.
        const char *from = m_block.constData() + m_pos;
        const char *end = m_block.constData() + m_end;
        if (const char *nl = static_cast<const char *>(memchr(from, '\n', size_t(end - from)))) {
            *line = from;
            *length = nl + 1 - from;
            m_pos += *length;
            return true;
        }
        // the rest of the block to its front, then more of the file behind it
        const qsizetype rest = m_end - m_pos;
        if (m_pos > 0) {
            memmove(m_block.data(), from, size_t(rest));
            m_pos = 0;
            m_end = rest;
        }
        // The block is full and holds no line end. Doubling it, from 1 MiB to 2 MiB the first
        // time, makes room, so the read below is never asked for zero bytes and mistaken for the
        // end.
        if (m_end == m_block.size())
            m_block.resize(m_block.size() * 2);  // a line longer than a block
        const qint64 got = m_eof ? 0 : m_file.read(m_block.data() + m_end, m_block.size() - m_end);
        if (got <= 0) {
            m_eof = true;
            if (m_end == 0)
                return false;
            *line = m_block.constData();
            *length = m_end;  // the last line, without its end
            m_pos = m_end;
            return true;
        }
        m_end += got;
    }
}

bool Reader::readRecord(Record *record, QString *error)
{
    // Fixed at the record's first line, because m_line moves on with each line break inside quotes
    // and errors should name where the record began.
    record->line = m_line + 1;
    qsizetype count = 0;
    // The caller passes the same Record again and again, so its Field objects are used anew and
    // one is appended only when this record is wider than those before. start must therefore clear
    // what the last record left.
    auto field = [&]() -> Field & {
        if (count == record->fields.size())
            record->fields.append(Field());
        Field &f = record->fields[count];
        return f;
    };
    auto start = [&] {
        Field &f = field();
        f.text.resize(0);
        f.quoted = false;
    };
    bool inQuotes = false;
    bool afterQuote = false;  // the closing quote of this field has passed
    qsizetype size = 0;
    auto push = [&] {
        Field &f = record->fields[count];
        // Quoted fields keep their blanks, as the quotes were there to protect them.
        if (!f.quoted) {
            const QByteArray t = trimmed(f.text);
            if (t.size() != f.text.size())
                f.text = t;
        }
        ++count;
        afterQuote = false;
        start();
    };
    start();
    for (;;) {
        const char *p = nullptr;
        qsizetype n = 0;
        if (!nextLine(&p, &n)) {
            if (inQuotes) {
                *error = QStringLiteral("第 %1 行：引号没有结束").arg(record->line);
                return false;
            }
            if (count == 0 && record->fields[0].text.isEmpty() && !record->fields[0].quoted)
                return false;  // the end of the file
            push();
            record->fields.resize(count);
            return true;
        }
        ++m_line;
        // The size covers all physical lines of the record, with quotes and line ends, and is
        // checked before the line is copied.
        size += n;
        if (size > MaxRecordBytes) {
            *error = QStringLiteral("第 %1 行：这一项太长（超过 %2 字节），多半是引号没有结束").arg(record->line).arg(MaxRecordBytes);
            return false;
        }
        qsizetype i = 0;
        while (i < n) {
            Field &f = record->fields[count];
            if (inQuotes) {
                const char *q = static_cast<const char *>(memchr(p + i, '"', size_t(n - i)));
                if (!q) {
                    f.text.append(p + i, n - i);  // a line break inside the field
                    break;
                }
                const qsizetype j = q - p;
                f.text.append(p + i, j - i);
                // Two quotes stand for one: in "a""b" the text grows from a to a" and then to a"b,
                // and the field stays open until the last quote.
                if (j + 1 < n && p[j + 1] == '"') {
                    f.text += '"';
                    i = j + 2;
                } else {
                    inQuotes = false;
                    afterQuote = true;
                    i = j + 1;
                }
                continue;
            }
            const char c = p[i];
            // A carriage return ends the record only before a line feed or as the last byte;
            // elsewhere in an unquoted field it is kept as text.
            if (c == '\n' || (c == '\r' && (i + 1 == n || p[i + 1] == '\n')))
                break;  // the record's end
            if (c == m_separator) {
                push();
                ++i;
            } else if (c == '"' && !f.quoted && trimmed(f.text).isEmpty()) {
                f.text.resize(0);  // blanks before the opening quote
                f.quoted = true;
                inQuotes = true;
                ++i;
            } else if (afterQuote && isBlank(c)) {
                ++i;  // blanks after the closing quote
            } else {
                // Starting one past i takes the current byte whatever it is, so a stray quote or
                // carriage return cannot hold the loop in place.
                qsizetype j = i + 1;
                while (j < n && p[j] != m_separator && p[j] != '"' && p[j] != '\n' && p[j] != '\r')
                    ++j;
                f.text.append(p + i, j - i);
                i = j;
            }
        }
        // Still inside quotes, the loop goes on with the next line as part of the same field.
        if (!inQuotes) {
            push();
            // Cuts off fields left over from an earlier, wider record.
            record->fields.resize(count);
            return true;
        }
    }
}

QByteArray line(const QList<QByteArray> &fields)
{
    QByteArray out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        const QByteArray &f = fields[i];
        // Semicolons and tabs are quoted too: separatorOf skips quoted text, so a header caption
        // holding them cannot sway the choice of separator when the file is read back.
        const bool quote = f.contains(',') || f.contains('"') || f.contains('\n') || f.contains('\r') || f.contains(';')
            || f.contains('\t') || (!f.isEmpty() && (isBlank(f.front()) || isBlank(f.back())));
        if (quote) {
            QByteArray q = f;
            // The field 5" disk is written as "5"" disk", which readRecord turns back into the
            // same text.
            q.replace('"', "\"\"");
            out += '"' + q + '"';
        } else {
            out += f;
        }
    }
    out += "\r\n";
    return out;
}

} // namespace Csv
