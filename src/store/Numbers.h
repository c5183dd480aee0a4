#pragma once
#include <QString>
#include <QVariant>

// Number conventions shared by every window that shows or computes a price.
namespace Numbers {

// The number a text begins with ("." as decimal point); 0 when it begins with none.
double numericValue(const QString &text);

// Shortest plain decimal text of at most 15 significant digits: no exponent,
// no thousands separator, no trailing zeros, no point for a whole number.
QString formatNumber(double value);

// A database value as a window shows it: numbers through formatNumber,
// text as it is, NULL as empty text.
QString fieldText(const QVariant &value);

// The whole number that a text of digits spells (leading and trailing blanks
// allowed). False when it is no such number or lies outside 64-bit range.
bool parseWholeNumber(const QString &text, qint64 *out);

// The same with a leading minus sign allowed: a quantity box takes digits only,
// but a pick may show a stock that has gone below zero.
bool parseSignedWholeNumber(const QString &text, qint64 *out);

// A number text, trimmed, as a price: plain decimal, optional sign and point.
bool parsePrice(const QString &text, double *out);

} // namespace Numbers
