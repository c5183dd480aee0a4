#pragma once
#include "store/Outcome.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>
#include <memory>

// The rows of a query copied, as they stand now, into a temporary table of conn
// by SQLite itself, and read back a page at a time when they are first looked
// at. SQLite copies rows several times faster than Qt can turn them into
// values, so a grid over 100,000 rows opens in the time the copy takes and
// holds only the pages that were shown. SQLite only; the temporary table goes
// with the object (or with the connection).
class SnapshotTable
{
public:
    static constexpr int PageRows = 256;
    // The first column of a copy made with a key: the source row's rowid.
    static const QString KeyColumn;

    // Copies the rows of `select`. With `withKey` the query's first column is the
    // row identity (KeyColumn); it is kept apart from the fields. nullptr when
    // the copy could not be made (*outcome says why).
    static std::unique_ptr<SnapshotTable> copy(const QString &select, const QVariantList &params, bool withKey,
                                               Outcome *outcome);
    ~SnapshotTable();
    SnapshotTable(const SnapshotTable &) = delete;
    SnapshotTable &operator=(const SnapshotTable &) = delete;

    int rowCount() const { return m_count; }
    const QStringList &fields() const { return m_fields; }

    // Reads rows first … last (0-based, in query order) into (*rows)[first … last]
    // and, with a key, (*keys)[first … last].
    Outcome read(int first, int last, QVector<QVariantList> *rows, QVector<qint64> *keys) const;
    // Field `field` of rows first … last, as text, in query order.
    Outcome readTexts(int first, int last, int field, QStringList *texts) const;

private:
    SnapshotTable() = default;

    QString m_name;
    QStringList m_fields;
    int m_count = 0;
    bool m_withKey = false;
};
