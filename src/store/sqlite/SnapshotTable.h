#pragma once
#include "store/Engine.h"
#include "store/Outcome.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>
#include <memory>

class SqliteEngine;

// The rows of a query copied, as they stand now, into a temporary table of the SQLite connection
// by SQLite itself, and read back a page at a time when they are first looked
// at. SQLite copies rows several times faster than Qt can turn them into
// values, so a grid over 100,000 rows opens in the time the copy takes and
// holds only the pages that were shown. SQLite only; the temporary table goes
// with the object (or with the connection).
class SnapshotTable : public PagedRows
{
public:
    // The first column of a copy made with a key: the source row's rowid.
    static const QString KeyColumn;

    // Copies the rows of `select`. With `withKey` the query's first column is the
    // row identity (KeyColumn); it is kept apart from the fields. nullptr when
    // the copy could not be made (*outcome says why). With `field` >= 0 only
    // that field of the copy is read.
    static std::unique_ptr<SnapshotTable> copy(SqliteEngine &engine, const QString &select, const QVariantList &params,
                                               bool withKey, int field, Outcome *outcome);
    ~SnapshotTable() override;
    SnapshotTable(const SnapshotTable &) = delete;
    SnapshotTable &operator=(const SnapshotTable &) = delete;

    int rowCount() const override { return m_count; }
    const QStringList &fields() const override { return m_fields; }
    Outcome read(int first, int last, QVector<QVariantList> *rows, QVector<qint64> *keys) const override;

private:
    SnapshotTable() = default;

    std::shared_ptr<SqliteEngine *> m_engine;  // null once the engine has gone
    QString m_name;
    QStringList m_fields;
    QString m_list = QStringLiteral("*");  // what a page read selects
    int m_count = 0;
    bool m_withKey = false;
};
