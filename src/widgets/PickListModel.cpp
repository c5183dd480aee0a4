#include "widgets/PickListModel.h"
#include "store/Mod.h"
#include "store/QueryShape.h"
#include "store/SnapshotTable.h"
#include "widgets/PickList.h"

#include <QtDebug>

PickListModel::PickListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

PickListModel::~PickListModel() = default;

Outcome PickListModel::load(const QString &sql, int column)
{
    beginResetModel();
    m_table.reset();
    m_pages.clear();
    m_entries.clear();
    m_count = 0;
    Outcome o;
    if (Mod::isSqlite()) {
        // the asked column alone where SQLite gives it in the same order; else every column
        const QString single = QueryShape::singleColumn(sql, column);
        Outcome copied;
        m_table = SnapshotTable::copy(single.isEmpty() ? sql : single, {}, false, &copied);
        if (m_table) {
            m_field = single.isEmpty() ? column : 0;
            m_count = m_table->rowCount();
        }
    }
    if (!m_table) {
        o = Mod::readColumn(sql, column, &m_entries);
        m_count = int(m_entries.size());
    }
    endResetModel();
    return o;
}

void PickListModel::setEntries(const QStringList &entries)
{
    beginResetModel();
    m_table.reset();
    m_pages.clear();
    m_entries = entries;
    m_count = int(entries.size());
    endResetModel();
}

int PickListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count + 1;
}

QString PickListModel::entry(int k) const
{
    if (!m_table)
        return m_entries.value(k);
    const int page = k / SnapshotTable::PageRows;
    auto it = m_pages.find(page);
    if (it == m_pages.end()) {
        QStringList texts;
        const int first = page * SnapshotTable::PageRows;
        const Outcome o = m_table->readTexts(first, qMin(first + SnapshotTable::PageRows, m_count) - 1, m_field, &texts);
        if (!o)
            qWarning("pick list: %s", qPrintable(o.message));
        it = m_pages.insert(page, texts);
    }
    return it->value(k % SnapshotTable::PageRows);
}

QVariant PickListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return index.row() == 0 ? PickList::None : entry(index.row() - 1);
}
