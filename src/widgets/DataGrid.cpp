/*
 * Shows a Recordset in a read-only table. DataGrid passes each result to its SnapshotModel, which
 * shares ownership of it and turns values into text only when the view asks for them. Headings
 * belong to one result: bind drops them, so setHeadings has to come after it, as showQuery and
 * showRead do.
 */
#include "widgets/DataGrid.h"
#include "store/Numbers.h"

#include <QHeaderView>

void SnapshotModel::bind(std::shared_ptr<Recordset> result)
{
    beginResetModel();
    // A null result becomes an empty Recordset, so m_result is never null and the other methods
    // use it unchecked.
    m_result = result ? std::move(result) : std::make_shared<Recordset>();
    m_headings.clear();
    endResetModel();
}

void SnapshotModel::setHeadings(const QStringList &headings)
{
    m_headings = headings;
    // With no columns the last section would be -1, so nothing is announced.
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int SnapshotModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : m_result->RecordCount();
}

int SnapshotModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_result->fieldCount();
}

QVariant SnapshotModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return Numbers::fieldText(m_result->valueAt(index.row(), index.column()));
}

QVariant SnapshotModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return QString();
    // With two headings over five columns, sections 0 and 1 take the headings and 2 to 4 their
    // field names.
    if (section < m_headings.size())
        return m_headings[section];
    return m_result->fieldName(section);
}

Qt::ItemFlags SnapshotModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

DataGrid::DataGrid(QWidget *parent)
    : QTableView(parent)
    , m_model(new SnapshotModel(this))
{
    setObjectName(QStringLiteral("dgd"));
    setModel(m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(14);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    setWordWrap(false);
}

void DataGrid::bind(std::shared_ptr<Recordset> result)
{
    m_model->bind(std::move(result));
    // The view keeps hidden columns by position, so one hidden for the previous result would stay
    // hidden in this one.
    for (int c = 0; c < m_model->columnCount(); ++c)
        setColumnHidden(c, false);
}

void DataGrid::setHeadings(const QStringList &headings)
{
    m_model->setHeadings(headings);
}

Outcome DataGrid::showQuery(const QString &sql, const QStringList &headings)
{
    Outcome o;
    auto result = Recordset::open(sql, &o);
    // Leaving before bind keeps the previous rows and headings on screen.
    if (!o)
        return o;
    bind(result);
    setHeadings(headings);
    return o;
}

Outcome DataGrid::showRead(Outcome (*read)(std::shared_ptr<Recordset> *rows), const QStringList &headings)
{
    std::shared_ptr<Recordset> result;
    const Outcome o = read(&result);
    if (!o)
        return o;
    bind(result);
    setHeadings(headings);
    return o;
}
