/*
 * Serves a combo's entries from the recordset that load() opens: position 0 is the fixed entry, so
 * position k reads row k - 1.
 */
#include "widgets/PickListModel.h"
#include "store/Numbers.h"
#include "widgets/PickList.h"

PickListModel::PickListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

PickListModel::~PickListModel() = default;

Outcome PickListModel::load(const QString &sql, int column)
{
    // The count changes inside the reset, so views ask for everything again after it; the
    // modelReset signal also makes the popup measure its width anew.
    beginResetModel();
    Outcome o;
    m_query = Query::of(sql);
    m_rows = Recordset::open(m_query, &o, column, Recordset::Read::Paged, Recordset::Keys::Kept);
    m_count = m_rows->RecordCount();
    endResetModel();
    return o;
}

int PickListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count + 1;
}

QString PickListModel::entry(int k) const
{
    if (!m_rows)
        return QString();
    return Numbers::fieldText(m_rows->valueAt(k, 0));
}

qint64 PickListModel::keyAt(int position) const
{
    // Position 0 and the combo's -1 have no row.
    return m_rows && position >= 1 ? m_rows->keyAt(position - 1) : -1;
}

QVariant PickListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return index.row() == 0 ? PickList::None : entry(index.row() - 1);
}
