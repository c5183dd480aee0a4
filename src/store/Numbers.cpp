/*
 * Converts between text and numbers in two manners. numericValue is lenient and takes whatever
 * number a text starts with, while the parse functions accept or refuse the whole trimmed text and
 * write *out only on success. formatNumber goes the other way, and fieldText uses it for
 * floating-point database values.
 */
#include "store/Numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Numbers {

double numericValue(const QString &text)
{
    const QByteArray s = text.toLatin1();  // non-Latin characters become '?', which ends a number
    int i = 0;
    const int n = s.size();
    while (i < n && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    const int start = i;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    int digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') { ++i; ++digits; }
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') { ++i; ++digits; }
    }
    if (digits == 0)
        return 0.0;
    // The exponent counts only if a digit follows it: "2e3kg" gives 2000, but "2e+" ends before
    // the "e" and gives 2.
    int end = i;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        int j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < n && s[j] >= '0' && s[j] <= '9') {
            while (j < n && s[j] >= '0' && s[j] <= '9')
                ++j;
            end = j;
        }
    }
    const QByteArray num = s.mid(start, end - start);
    const double v = std::strtod(num.constData(), nullptr);
    // A number too large for a double, such as "1e999", gives 0 instead of infinity.
    return std::isfinite(v) ? v : 0.0;
}

QString formatNumber(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // Also catches negative zero, which would otherwise come out as "-0".
    if (value == 0.0)
        return QStringLiteral("0");
    // 15 significant digits in scientific form, then laid out plainly.
    char buf[40];
    // Rounding to 15 digits hides binary residue: 0.1 + 0.2 prints as 0.3.
    std::snprintf(buf, sizeof buf, "%.14e", value);
    QByteArray s(buf);
    const bool negative = s.startsWith('-');
    if (negative)
        s.remove(0, 1);
    const int ePos = s.indexOf('e');
    const int exponent = std::atoi(s.constData() + ePos + 1);
    QByteArray digits = s.left(ePos);
    digits.remove(1, 1);  // the point after the first digit
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);
    QByteArray out;
    // 1234.5 has digits "12345" and exponent 3, so the point goes after 4 digits. 0.05 has digit
    // "5" and pointAt -1, giving "0." + "0" + "5". 1200 has digits "12" and pointAt 4, so two
    // zeros are added back.
    const int pointAt = exponent + 1;  // digits before the point
    if (pointAt <= 0) {
        out = "0." + QByteArray(-pointAt, '0') + digits;
    } else if (pointAt >= digits.size()) {
        out = digits + QByteArray(pointAt - digits.size(), '0');
    } else {
        out = digits.left(pointAt) + '.' + digits.mid(pointAt);
    }
    if (negative)
        out.prepend('-');
    return QString::fromLatin1(out);
}

QString fieldText(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return formatNumber(value.toDouble());
    default:
        return value.toString();
    }
}

bool parseWholeNumber(const QString &text, qint64 *out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // toLongLong alone would accept a sign; this check leaves only the digits 0 to 9.
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    // Reached by digits beyond the 64-bit range, such as 9223372036854775808.
    if (!ok)
        return false;
    *out = v;
    return true;
}

bool parseSignedWholeNumber(const QString &text, qint64 *out)
{
    const QString t = text.trimmed();
    const bool negative = t.startsWith(QLatin1Char('-'));
    const QString digits = negative ? t.mid(1) : t;
    // parseWholeNumber trims again, so without this check "- 5" would pass as -5.
    if (digits.isEmpty() || !digits.front().isDigit())
        return false;
    qint64 v = 0;
    // The magnitude must fit as a positive number, so the lowest 64-bit value,
    // -9223372036854775808, is refused.
    if (!parseWholeNumber(digits, &v))
        return false;
    *out = negative ? -v : v;
    return true;
}

bool parsePrice(const QString &text, double *out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    int i = 0;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-'))
        ++i;
    int digits = 0, points = 0;
    // A second point or an exponent ends in refusal: "1.2.3" and "1e5" both fail, while "-3.50"
    // passes.
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
        else if (c == QLatin1Char('.') && ++points == 1)
            continue;
        else
            return false;
    }
    if (digits == 0)
        return false;
    const double v = t.toDouble();
    // A long enough run of digits passes the loop and still overflows to infinity.
    if (!std::isfinite(v))
        return false;
    *out = v;
    return true;
}

} // namespace Numbers
