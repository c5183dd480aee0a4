/*
 * Turns the lines of a spreadsheet export into checked rows for one of three tables. The
 * definitions returned by all() drive everything: readHeader compares the first line's headings
 * with them, picks the table and records which field belongs to which column. checkRow then uses
 * that Header for a later line, converts the fields by column type and collects a refusal per
 * faulty column. The finished Row holds its values in the table's column order, which keyText and
 * identityOf index directly. A Header is fit for checkRow only after readHeader has returned true.
 */
#include "shop/Tables.h"
#include "store/Categories.h"

#include <QLocale>

#include <charconv>
#include <cmath>

namespace Tables {

// Built on the first call and kept until the program ends, so the pointer readHeader puts in
// Header::table stays valid.
const QList<Table> &all()
{
    // The last two members of an entry are positions in its own column list: hardware has key 1
    // (型号) and identity {0, 1} (种类 and 型号). Inserting or moving a column means shifting them too.
    static const QList<Table> tables = {
        {QStringLiteral("all1"), QStringLiteral("硬件型号"), QStringLiteral("hardware.csv"),
         {{QStringLiteral("zl"), QStringLiteral("种类"), Type::Category, true},
          {QStringLiteral("xh"), QStringLiteral("型号"), Type::Text, true},
          {QStringLiteral("sj"), QStringLiteral("实价"), Type::Price, true},
          {QStringLiteral("bj"), QStringLiteral("报价"), Type::Price, true},
          {QStringLiteral("sl"), QStringLiteral("数量"), Type::Whole, true}},
         1, {0, 1}},
        {QStringLiteral("software"), QStringLiteral("软件"), QStringLiteral("software.csv"),
         {{QStringLiteral("mc"), QStringLiteral("名称"), Type::Text, true},
          {QStringLiteral("sj"), QStringLiteral("实价"), Type::Price, true},
          {QStringLiteral("bj"), QStringLiteral("报价"), Type::Price, true},
          {QStringLiteral("sl"), QStringLiteral("数量"), Type::Whole, true}},
         0, {0}},
        {QStringLiteral("client"), QStringLiteral("客户"), QStringLiteral("customers.csv"),
         {{QStringLiteral("xm"), QStringLiteral("客户姓名"), Type::Text, true},
          {QStringLiteral("dh"), QStringLiteral("电话"), Type::Text, false},
          {QStringLiteral("shj"), QStringLiteral("手机"), Type::Text, false},
          {QStringLiteral("email"), QStringLiteral("E-mail"), Type::Text, false},
          {QStringLiteral("dz"), QStringLiteral("地址"), Type::Text, false},
          {QStringLiteral("gzdw"), QStringLiteral("工作单位"), Type::Text, false}},
         -1, {}},
    };
    return tables;
}

namespace {

// A heading as a spreadsheet may carry it: blanks and the form's colon do not count.
QString heading(const QByteArray &text)
{
    QString h = QString::fromUtf8(text).trimmed();
    // Trimming happens on both sides of this loop because a blank may stand before the colon: "型号
    // ：" loses the colon here and the blank at the return.
    while (h.endsWith(QLatin1Char(':')) || h.endsWith(QChar(0xFF1A)))
        h.chop(1);
    return h.trimmed();
}

// Caption and database code both count, in any letter case: "型号", "xh" and "XH" find the same
// column. -1 means that no column has this heading.
int columnOf(const Table &t, const QString &h)
{
    for (int c = 0; c < t.columns.size(); ++c)
        if (h.compare(t.columns[c].caption, Qt::CaseInsensitive) == 0 || h.compare(t.columns[c].code, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

// A field's text as the refusal quotes it.
QString shown(const QByteArray &text)
{
    QString s = QString::fromUtf8(text);
    if (s.size() > 40)
        s = s.left(40) + QStringLiteral("…");
    return s;
}

QString categoryChoices()
{
    QStringList list;
    for (const auto &c : hardwareCategories())
        list << QStringLiteral("%1（%2）").arg(c.label, c.code);
    return list.join(QStringLiteral("、"));
}

// The code of a category named by its code (any case) or its label (with or without the colon).
QByteArray categoryCode(const QByteArray &text)
{
    // most lines name it exactly as the program writes it
    static const auto exact = [] {
        // Filled once, on the first call, with two entries per category (label and code), both
        // leading to the code. The usual spelling is then found by comparing bytes, without
        // decoding each line to a QString.
        QList<std::pair<QByteArray, QByteArray>> names;
        for (const auto &c : hardwareCategories()) {
            names.append({c.label.toUtf8(), c.code.toUtf8()});
            names.append({c.code.toUtf8(), c.code.toUtf8()});
        }
        return names;
    }();
    for (const auto &[name, code] : exact)
        if (text == name)
            return code;
    // The slower path, for another letter case, surrounding blanks or a trailing colon.
    const QString t = heading(text);
    for (const auto &c : hardwareCategories())
        if (t == c.label || t.compare(c.code, Qt::CaseInsensitive) == 0)
            return c.code.toUtf8();
    // Empty stands for "no such category"; checkRow tests for exactly that.
    return QByteArray();
}

// Characters, not bytes: every byte of UTF-8 but the continuation bytes begins one.
qsizetype characters(const QByteArray &utf8)
{
    qsizetype n = 0;
    // Continuation bytes have the top bits 10: 型 is E5 9E 8B, of which only E5 is counted, so "型A"
    // is four bytes but two characters.
    for (const char c : utf8)
        if ((uchar(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

// A plain decimal (sign, digits, at most one point): what a price cell holds.
bool parsePrice(const QByteArray &t, double *out)
{
    qsizetype i = (t.startsWith('-') || t.startsWith('+')) ? 1 : 0;
    int digits = 0, points = 0;
    // This scan is stricter than from_chars, which would also take "1e5", "inf" or "nan". A second
    // point is refused here as well.
    for (qsizetype j = i; j < t.size(); ++j) {
        if (t[j] >= '0' && t[j] <= '9')
            ++digits;
        else if (t[j] != '.' || ++points > 1)
            return false;
    }
    // Catches an empty text, a lone sign and a lone point.
    if (digits == 0)
        return false;
    // from_chars accepts a leading minus but no plus, so a plus is stepped over.
    const char *from = t.constData() + (t.startsWith('+') ? 1 : 0);
    const auto r = std::from_chars(from, t.constData() + t.size(), *out);
    return r.ec == std::errc() && r.ptr == t.constData() + t.size() && std::isfinite(*out);
}

// A whole number of 64 bits, with its sign.
bool parseWhole(const QByteArray &t, qint64 *out)
{
    const char *from = t.constData() + (t.startsWith('+') ? 1 : 0);
    // Refuses an empty text, a lone plus, and a second sign after the plus: without the last test
    // "+-5" would be read as -5.
    if (from == t.constData() + t.size() || (from != t.constData() && (*from == '-' || *from == '+')))
        return false;
    long long v = 0;
    const auto r = std::from_chars(from, t.constData() + t.size(), v);
    // Both halves matter: the error code catches overflow, as with 9223372036854775808, and the
    // end pointer catches leftovers, as in "12a".
    if (r.ec != std::errc() || r.ptr != t.constData() + t.size())
        return false;
    *out = v;
    return true;
}

// Asked after parseWhole has failed, to choose the message: "99999999999999999999" is a number out
// of range, "12a" is no whole number.
bool allDigits(const QByteArray &t)
{
    qsizetype i = (t.startsWith('-') || t.startsWith('+')) ? 1 : 0;
    if (i == t.size())
        return false;
    for (; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9')
            return false;
    return true;
}

// "12.00" as a spreadsheet writes a whole number in a cell with decimals: 12
QByteArray wholePart(const QByteArray &t)
{
    const qsizetype point = t.indexOf('.');
    if (point < 0)
        return t;
    // Only zeros may be dropped. "12.50" is returned unchanged, so that parseWhole refuses it
    // instead of losing the half.
    for (qsizetype i = point + 1; i < t.size(); ++i)
        if (t[i] != '0')
            return t;
    return t.left(point);
}

} // namespace

bool readHeader(const Csv::Record &record, Header *header, QString *refusal)
{
    // which table: the heading that names its rows (型号, 名称, 客户姓名), in that order
    const Table *table = nullptr;
    // The first match wins, so a file with both 型号 and 名称 is taken as hardware. Customers have key
    // -1, which qMax turns into column 0, 客户姓名.
    for (const Table &t : all())
        for (const Csv::Field &f : record.fields)
            if (!table && columnOf(t, heading(f.text)) == qMax(t.key, 0))
                table = &t;
    if (!table) {
        *refusal = QStringLiteral("第 %1 行：第一行要写各列的标题：硬件是“种类,型号,实价,报价,数量”，"
                                  "软件是“名称,实价,报价,数量”，客户是“客户姓名,电话,手机,E-mail,地址,工作单位”")
                       .arg(record.line);
        return false;
    }
    header->table = table;
    header->width = int(record.fields.size());
    // -1 marks a column whose heading has not been met yet; the checks for repeated and missing
    // headings both rest on it.
    header->fieldOf = QList<int>(table->columns.size(), -1);
    header->ignored.clear();
    for (int i = 0; i < record.fields.size(); ++i) {
        const QString h = heading(record.fields[i].text);
        const int c = columnOf(*table, h);
        if (c < 0) {
            // Blank headings are passed over without a word; others are kept so that the caller
            // can name them.
            if (!h.isEmpty())
                header->ignored << h;
            continue;
        }
        // Compares columns, not spellings: "实价" and "sj" in one header both mean column 2 of the
        // hardware table and are refused.
        if (header->fieldOf[c] >= 0) {
            *refusal = QStringLiteral("第 %1 行：标题「%2」出现了两次").arg(record.line).arg(table->columns[c].caption);
            return false;
        }
        header->fieldOf[c] = i;
    }
    // Optional columns must have a heading too, since Column::required concerns only the cells.
    // After success every entry of fieldOf is therefore a real field index, which checkRow relies
    // on.
    QStringList missing;
    for (int c = 0; c < table->columns.size(); ++c)
        if (header->fieldOf[c] < 0)
            missing << table->columns[c].caption;
    if (!missing.isEmpty()) {
        *refusal = QStringLiteral("第 %1 行：%2的文件缺少这几列：%3")
                       .arg(record.line)
                       .arg(table->what, missing.join(QStringLiteral("、")));
        return false;
    }
    return true;
}

bool checkRow(const Header &header, const Csv::Record &record, bool semicolons, Row *row, QStringList *refusals)
{
    const Table &t = *header.table;
    // The list may already hold refusals of earlier lines, so the result depends on whether it
    // grew during this call.
    const int before = int(refusals->size());
    row->line = record.line;
    row->values.resize(t.columns.size());
    const qsizetype headings = header.width;
    // Empty unquoted fields past the header's width are tolerated, as trailing separators leave
    // them. Anything else suggests a separator inside a name, which shifts the later fields, so
    // the columns are not checked at all.
    for (qsizetype i = headings; i < record.fields.size(); ++i)
        if (!record.fields[i].text.isEmpty() || record.fields[i].quoted) {
            *refusals << QStringLiteral("这一行有 %1 项，标题行只有 %2 项（名称里的逗号或分号要放在引号里）")
                             .arg(record.fields.size())
                             .arg(headings);
            return false;
        }
    for (int c = 0; c < t.columns.size(); ++c) {
        const Column &col = t.columns[c];
        const int f = header.fieldOf[c];
        // A line shorter than the header reads as empty in its last columns, and value(f) below
        // likewise yields a default field instead of going out of range.
        QByteArray text = f < record.fields.size() ? record.fields[f].text : QByteArray();
        if (col.type != Type::Text && record.fields.value(f).quoted)
            text = text.trimmed();  // a number or category in quotes, blanks and all
        Value &v = row->values[c];
        const auto name = [&col] { return QStringLiteral("「%1」：").arg(col.caption); };
        // An empty optional field ends as empty text, and the loop goes on so that one pass
        // reports the other columns too.
        if (text.isEmpty()) {
            if (col.required)
                *refusals << name() + QStringLiteral("缺少这一项");
            v.text.clear();
            continue;
        }
        switch (col.type) {
        case Type::Category:
            v.text = categoryCode(text);
            if (v.text.isEmpty())
                *refusals << name() + QStringLiteral("不认识「%1」，种类是这 17 个之一：%2").arg(shown(text), categoryChoices());
            break;
        case Type::Text: {
            const qsizetype n = characters(text);
            if (n > MaxText)
                *refusals << name() + QStringLiteral("太长，有 %1 个字，最多 %2 个").arg(n).arg(MaxText);
            v.text = text;
            break;
        }
        // With semicolons "12,5" becomes "12.5". "1.234,5" and "1,234,5" are left as they are and
        // fail in parsePrice, because the role of their marks is not clear.
        case Type::Price: {
            QByteArray number = text;
            // a decimal comma, as a spreadsheet writes it where the separator is a semicolon
            if (semicolons && number.count(',') == 1 && !number.contains('.'))
                number.replace(',', '.');
            if (!parsePrice(number, &v.price))
                *refusals << name() + QStringLiteral("「%1」不是数字").arg(shown(text));
            break;
        }
        case Type::Whole:
            if (!parseWhole(wholePart(text), &v.whole)) {
                if (allDigits(text))
                    *refusals << name() + QStringLiteral("「%1」超出了 64 位整数的范围（%2 到 %3）")
                                            .arg(shown(text))
                                            .arg(std::numeric_limits<qint64>::min())
                                            .arg(std::numeric_limits<qint64>::max());
                else
                    *refusals << name() + QStringLiteral("「%1」不是整数").arg(shown(text));
            }
            break;
        }
    }
    return refusals->size() == before;
}

// Needs a table whose key is not -1, since the key is used as an index unchecked.
QString keyText(const Header &header, const Row &row)
{
    return QString::fromUtf8(row.values[header.table->key].text);
}

QByteArray identityOf(const Table &t, const Row &row)
{
    QByteArray out;
    // The separator after each value keeps the pairs "ab", "c" and "a", "bc" apart. A table
    // without identity columns gives an empty result for every row.
    for (int c : t.identity)
        out += row.values[c].text + '\x1f';
    return out;
}

QByteArray priceText(double value)
{
    // Format 'f' keeps exponents out, which parsePrice would refuse; 12.50 comes out as "12.5".
    return QByteArray::number(value, 'f', QLocale::FloatingPointShortest);
}

} // namespace Tables
