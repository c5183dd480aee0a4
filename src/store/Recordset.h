#pragma once
#include "store/Outcome.h"

#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>

class SnapshotTable;

// A complete, scrollable snapshot of a query's rows, held in memory.
// The cursor is an index: -1 is before the first row (BOF), RecordCount()
// is past the last row (EOF). A snapshot of "select * from <table>" also
// knows each row's identity (SQLite's rowid; on a server the hidden column
// vandrel_row), so its row edits are written at once and touch exactly that row,
// and only while it still holds what was read; otherwise nothing is written.
// On SQLite a "select * from <table>[ where …]" snapshot is held by SQLite in a
// temporary table and its rows are read a page at a time when first looked at
// (SnapshotTable); what the snapshot shows is the same either way.
class Recordset
{
public:
    Recordset();
    ~Recordset();
    Recordset(const Recordset &) = delete;
    Recordset &operator=(const Recordset &) = delete;

    // Runs the query on conn. On failure the outcome says why and the result is empty.
    static std::shared_ptr<Recordset> open(const QString &sql, Outcome *outcome,
                                           const QVariantList &params = {});

    int RecordCount() const { return int(m_rows.size()); }
    bool isEOF() const { return m_rows.isEmpty() || m_pos >= m_rows.size(); }
    bool isBOF() const { return m_rows.isEmpty() || m_pos < 0; }
    int position() const { return m_pos; }

    void MoveFirst() { m_pos = 0; }
    void MoveLast() { m_pos = m_rows.isEmpty() ? 0 : int(m_rows.size()) - 1; }
    void MoveNext() { if (m_pos < m_rows.size()) ++m_pos; }
    void MovePrevious() { if (m_pos >= 0) --m_pos; }
    void Move(int n);

    int fieldCount() const { return int(m_fields.size()); }
    QString fieldName(int pos) const { return m_fields.value(pos); }
    const QStringList &fieldNames() const { return m_fields; }

    // The value at column position p of the current row (invalid outside the rows).
    QVariant value(int p) const;
    QVariant valueAt(int row, int p) const
    {
        load(row);
        return m_rows.value(row).value(p);
    }
    bool setValue(int p, const QVariant &v);

    bool isEditable() const { return !m_table.isEmpty(); }
    // Starts a new row after all others; the cursor stands on it.
    void AddNew();
    // Writes the new or changed current row to the table at once.
    Outcome Update();
    // Drops pending changes of the current row (a new row is removed).
    void CancelUpdate();
    // Deletes the current row from the table at once.
    Outcome Delete();

    const QVector<QVariantList> &rows() const
    {
        loadAll();
        return m_rows;
    }

private:
    // The filter of a row edit: the row's identity and every column as it was read.
    QString stillAsRead() const;
    static QString changedMeanwhile(const QString &notDone);
    // Reads the page that holds `row` from the snapshot table, once.
    void load(int row) const;
    // Reads every page not read yet; the snapshot table is then given up.
    void loadAll() const;

    QString m_table;
    QStringList m_fields;
    mutable QVector<QVariantList> m_rows;
    mutable QVector<qint64> m_keys;  // row identity per row, when editable
    mutable std::unique_ptr<SnapshotTable> m_snapshot;  // rows not read yet, while there are any
    mutable QVector<bool> m_pageRead;
    QString m_key = QStringLiteral("rowid");  // its column: SQLite's rowid, a server's vandrel_row
    int m_pos = 0;

    enum class Edit { None, Changed, Added };
    Edit m_edit = Edit::None;
    QVariantList m_saved;  // the row as it stood before the pending change
};
