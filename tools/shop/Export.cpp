/*
 * Writes each table of Tables::all() to its own CSV file in one folder. exportTo opens the
 * database and calls exportTable for each table; that builds the select from the table's columns,
 * turns rows into text through fieldOf and Csv::line, and collects them in a buffer. The bytes go
 * to a .part file beside the target, which takes the final name only after it is flushed to disk.
 * A local database is read with one forward-only query, a server through a cursor in batches.
 */
#include "shop/Shop.h"
#include "shop/Tables.h"
#include "store/Categories.h"
#include "store/DatabaseFile.h"
#include "store/Connection.h"
#include "store/Mod.h"
#include "store/Query.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace Shop {

namespace {

QByteArray fieldOf(const Tables::Column &c, const QVariant &v)
{
    // A null and an empty text both become an empty field, so the file does not tell them apart.
    if (v.isNull())
        return QByteArray();
    switch (c.type) {
    case Tables::Type::Category:
        for (const auto &cat : hardwareCategories())
            if (cat.code == v.toString())
                return cat.label.toUtf8();
        return v.toString().toUtf8();  // not one of the 17: as it stands (the import refuses it)
    case Tables::Type::Price:
        // Only numbers go through priceText; a price stored as text is written just as it stands.
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            return Tables::priceText(v.toDouble());
        return v.toString().toUtf8();
    case Tables::Type::Whole:
    case Tables::Type::Text:
        break;
    }
    return v.toString().toUtf8();
}

// One table into one file, in the order the windows list the rows; the file appears whole or not at all.
Outcome exportTable(const Tables::Table &t, const QString &path, qint64 *rows)
{
    // The columns are asked for in the order of t.columns. The loop below depends on it, as it
    // pairs q.value(c) with t.columns[c] and with the caption at the same place.
    Query query = Queries::wholeTable(t.name);
    for (const Tables::Column &c : t.columns)
        query.columns << c.code;
    Select s;
    Outcome o = Mod::engine().select(query, false, -1, &s);
    if (!o)
        return o;
    // on a server through a cursor, a batch at a time: the driver would hold the whole result
    std::unique_ptr<Mod::Transaction> cursor;
    if (Mod::connection().server()) {
        // PostgreSQL keeps a cursor like this one only as long as its transaction, so the
        // transaction must live until the last fetch; the pointer holds it for the whole function.
        // It stays null for a local file, which is how the code below tells the two apart.
        cursor = std::make_unique<Mod::Transaction>();
        o = cursor->began();
        if (o)
            o = Mod::execute(QStringLiteral("declare vandrel_export no scroll cursor for ") + s.sql, s.params);
        if (!o)
            return o;
    }
    QSqlQuery q(Mod::conn());
    q.setForwardOnly(true);
    const auto batch = [&] {
        q = QSqlQuery(Mod::conn());
        q.setForwardOnly(true);
        return cursor ? Mod::connection().write(q, QStringLiteral("fetch 10000 from vandrel_export"))
                      : Mod::connection().read(q, s.sql, s.params, Access::Change);
    };
    // The first batch is fetched before any file is made, so a failing query leaves nothing in the
    // folder.
    o = batch();
    if (!o)
        return o;
    // beside its place, no more readable than the database it comes from (the customers are
    // in it), and given the name only when whole
    const QString partial = path + QStringLiteral(".part");
    // Clears away a .part file that an interrupted run may have left.
    QFile::remove(partial);
    const DatabaseFile::Access access = Mod::connection().server() ? DatabaseFile::privateIn(QFileInfo(path).absolutePath())
                                                        : DatabaseFile::accessOf(Mod::databasePath());
    o = DatabaseFile::createWith(partial, access);
    if (!o)
        return Outcome::failure(QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(partial), o.message));
    QFile file(partial);
    // ExistingOnly keeps open from creating the file itself: it must be the one createWith made,
    // with the access chosen above.
    if (!file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly)) {
        QFile::remove(partial);
        return Outcome::failure(QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(partial), file.errorString()));
    }
    const auto failed = [&](const QString &why) {
        file.close();
        QFile::remove(partial);
        return Outcome::failure(QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(path), why));
    };
    QList<QByteArray> fields;
    for (const Tables::Column &c : t.columns)
        fields << c.caption.toUtf8();
    // The captions are written even when the table has no rows, so an empty table still gives a
    // file with a header.
    QByteArray out = Csv::Bom + Csv::line(fields);
    *rows = 0;
    for (;;) {
        if (!q.next()) {
            // A local query is finished here. With a cursor this is only the end of a batch: 25000
            // rows come as 10000, 10000 and 5000, and a fourth, empty fetch ends the loop.
            if (!cursor || q.lastError().isValid())
                break;
            o = batch();  // the cursor's next batch; an empty one is the end
            if (!o)
                return o;
            if (!q.next())
                break;
        }
        fields.clear();
        for (int c = 0; c < t.columns.size(); ++c)
            fields << fieldOf(t.columns[c], q.value(c));
        out += Csv::line(fields);
        ++*rows;
        // Rows are gathered to 256 KiB before a write, which keeps memory small and the number of
        // writes low.
        if (out.size() >= (1 << 18)) {
            if (file.write(out) != out.size())
                return failed(file.errorString());
            out.clear();
        }
    }
    // next gives false for an error as well as for the end, so a broken read must be told apart
    // before the file gets its name. failed is called only to remove the .part file; the message
    // comes from the database.
    if (q.lastError().isValid()) {
        failed(QString());
        return Outcome::failure(Mod::describeError(q.lastError()));
    }
    // flush hands Qt's buffer to the system and fsync puts it on the disk. Both come before the
    // rename, so the final name does not stand for data still on its way.
    if (file.write(out) != out.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return failed(file.errorString());
    file.close();
    // The system's rename replaces an existing file in one step, while QFile::rename refuses when
    // the target exists. The .part file lies in the same folder, so the data is not copied.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    return Outcome::success();
}

} // namespace

int exportTo(const QString &folder)
{
    if (!QDir().mkpath(folder)) {
        complain(QStringLiteral("无法建立文件夹 %1").arg(QDir::toNativeSeparators(folder)));
        return 1;
    }
    const Outcome opened = Mod::openForTool();
    if (!opened) {
        complain(opened.message);
        return 1;
    }
    int code = 0;
    for (const Tables::Table &t : Tables::all()) {
        const QString path = QDir(folder).filePath(t.file);
        qint64 rows = 0;
        const Outcome o = exportTable(t, path, &rows);
        // One table that fails does not stop the others, but the exit code stays 1.
        if (!o) {
            complain(QStringLiteral("%1没有导出：%2").arg(t.what, o.message));
            code = 1;
            continue;
        }
        say(QStringLiteral("%1：%2 行 → %3").arg(t.what).arg(rows).arg(QDir::toNativeSeparators(path)));
    }
    Mod::closeDatabase();
    return code;
}

} // namespace Shop
