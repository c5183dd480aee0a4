#pragma once
#include "store/Recordset.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>
#include <memory>

// A read-only table model over a result snapshot that the grid keeps as its own.
class SnapshotModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit SnapshotModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    void bind(std::shared_ptr<Recordset> result);
    std::shared_ptr<Recordset> result() const { return m_result; }
    void setHeadings(const QStringList &headings);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    std::shared_ptr<Recordset> m_result = std::make_shared<Recordset>();
    QStringList m_headings;
};

// The data grid of the stock and sales views: bound to a result, read-only.
class DataGrid : public QTableView
{
    Q_OBJECT
public:
    explicit DataGrid(QWidget *parent = nullptr);

    // Shows the rows of the result; the grid keeps it whatever happens to rs later.
    void bind(std::shared_ptr<Recordset> result);
    // Headings of the first columns; the others keep their field names.
    void setHeadings(const QStringList &headings);
    // Runs the query into a fresh result and shows it under these headings; on failure
    // the grid keeps what it showed. The window makes it rs.
    Outcome showQuery(const QString &sql, const QStringList &headings);
    // The same for the rows that a read of the store hands back.
    Outcome showRead(Outcome (*read)(std::shared_ptr<Recordset> *rows), const QStringList &headings);
    std::shared_ptr<Recordset> result() const { return m_model->result(); }

private:
    SnapshotModel *m_model;
};
