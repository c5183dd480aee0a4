#pragma once
#include "store/Outcome.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// diy.txt in the program's folder: the quotation's 17 rows, one line each,
// "label  model  price" between double quotes, GBK, CR LF.
namespace QuotationFile {

QString path();

// The file's bytes for these rows (three texts each). A character that GBK lacks
// becomes "?", as code page 936 writes it.
QByteArray encode(const QList<QStringList> &rows);

// Writes the whole file or, on any failure, leaves the old one as it was.
Outcome save(const QList<QStringList> &rows);

} // namespace QuotationFile
