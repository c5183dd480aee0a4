#pragma once
#include "store/Outcome.h"
#include "store/Recordset.h"

#include <QAbstractListModel>
#include <QStringList>
#include <memory>

// A pick list's entries, "无" first, over the rows of a query read through the
// store's paged reader, each row's identity kept beside its entry: the list knows its length at once and reads its texts a
// page at a time when they are first shown (where the engine keeps a copy of the
// rows), so a list of 40,000 models opens without turning 40,000 rows into strings.
class PickListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit PickListModel(QObject *parent = nullptr);
    ~PickListModel() override;

    // Takes column `column` of the query's rows, as they stand now.
    Outcome load(const QString &sql, int column);

    // The identity of the row behind the entry at `position` (1 and up); -1 where none is known.
    qint64 keyAt(int position) const;
    // The query the entries were read from.
    const Query &query() const { return m_query; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QString entry(int k) const;  // k from 0: the k+1-th row

    Query m_query;
    std::shared_ptr<Recordset> m_rows;  // the query's column, while it shows one
    int m_count = 0;
};
