#pragma once
#include "store/Outcome.h"

#include <QAbstractListModel>
#include <QHash>
#include <QStringList>
#include <memory>

class SnapshotTable;

// A pick list's entries, "无" first, over a snapshot of the query's rows that
// SQLite made itself: the list knows its length at once and reads its texts a
// page at a time when they are first shown, so a list of 40,000 models opens
// without turning 40,000 rows into strings. Where no snapshot can be made the
// entries are read in full.
class PickListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit PickListModel(QObject *parent = nullptr);
    ~PickListModel() override;

    // Takes column `column` of the query's rows, as they stand now.
    Outcome load(const QString &sql, int column);
    void setEntries(const QStringList &entries);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QString entry(int k) const;  // k from 0: the k+1-th row

    std::unique_ptr<SnapshotTable> m_table;
    int m_field = 0;
    int m_count = 0;
    QStringList m_entries;                  // when read in full
    mutable QHash<int, QStringList> m_pages;  // pages read from the snapshot
};
