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

// The file's bytes for these rows (three texts each). False when a text holds
// a character GBK cannot write; *unencodable then names that text.
bool encode(const QList<QStringList> &rows, QByteArray *out, QString *unencodable);

// Writes the whole file or, on any failure, leaves the old one as it was.
Outcome save(const QList<QStringList> &rows);

} // namespace QuotationFile
