#include "assembly/QuotationFile.h"
#include "store/Mod.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <QStringEncoder>
#include <sys/stat.h>
#include <unistd.h>

namespace QuotationFile {

namespace {

// Only blanks (code 32) go; tabs and other spaces are part of the text.
QString trimBlanks(const QString &s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && s[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && s[end - 1] == QLatin1Char(' '))
        --end;
    return s.mid(begin, end - begin);
}

// A line break, a NUL or another control character in a name (put there by hand) would break
// the file's lines: each is written as a blank.
QString withoutControls(QString s)
{
    for (QChar &c : s)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return s;
}

// One character at a time, so that each one GBK lacks (a lone surrogate too) is one "?".
QByteArray toGbk(const QString &text)
{
    QByteArray out;
    QStringEncoder gbk("GBK");
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QByteArray one = gbk.encode(QStringView(text).mid(i, n));
        if (gbk.hasError() || one.isEmpty()) {
            out += '?';
            gbk = QStringEncoder("GBK");
        } else {
            out += one;
        }
        i += n;
    }
    return out;
}

} // namespace

QString path()
{
    return QDir(Mod::programFolder()).filePath(QStringLiteral("diy.txt"));
}

QByteArray encode(const QList<QStringList> &rows)
{
    QByteArray bytes;
    for (const QStringList &row : rows) {
        bytes += '"';
        for (int c = 0; c < 3; ++c) {
            if (c > 0)
                bytes += "  ";
            bytes += toGbk(trimBlanks(withoutControls(row.value(c))));
        }
        bytes += "\"\r\n";
    }
    return bytes;
}

Outcome save(const QList<QStringList> &rows)
{
    const QString file = QDir::toNativeSeparators(path());
    if (!QStringEncoder("GBK").isValid())
        return Outcome::failure(QStringLiteral("这台电脑上不能使用 GBK 编码，报价单没有保存到 %1。").arg(file));
    const QByteArray bytes = encode(rows);
    // written beside the old file and renamed over it: whole or not at all
    QSaveFile out(path());
    QString why;
    if (!out.open(QIODevice::WriteOnly)) {
        why = out.errorString();
    } else {
        // a failed flush does not stop commit() from renaming a short file over the
        // old one: the file's own size says what reached it, whatever the calls said
        const bool reported = out.write(bytes) == bytes.size() && out.flush();
        struct stat st {};
        const qint64 written = ::fstat(out.handle(), &st) == 0 ? qint64(st.st_size) : -1;
        if (!reported || written != bytes.size() || ::fsync(out.handle()) != 0) {
            out.cancelWriting();
            if (QStorageInfo(QFileInfo(path()).absolutePath()).bytesAvailable() < bytes.size())
                why = QStringLiteral("磁盘已满");
            else
                why = QStringLiteral("只写进了 %1 字节，应有 %2 字节").arg(qMax<qint64>(written, 0)).arg(bytes.size());
        }
    }
    if (why.isEmpty() && !out.commit())
        why = out.errorString();
    if (!why.isEmpty())
        return Outcome::failure(QStringLiteral("报价单没有保存到 %1：%2。原来的文件没有改动。").arg(file, why));
    return Outcome::success();
}

} // namespace QuotationFile
