#pragma once
#include "store/Outcome.h"
#include "store/Query.h"

#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>

class PagedRows;

// A complete, scrollable snapshot of a query's rows: the one reader of rows for
// grids, pick lists and the customer form, with one page cache.
// The cursor is an index: -1 is before the first row (BOF), RecordCount()
// is past the last row (EOF). A snapshot of every column of a whole table
// (Query::wholeRows) also knows each row's identity (SQLite's rowid; on a server
// the hidden column vandrel_row), so its row edits are written at once and touch
// exactly that row, and only while it still holds what was read; otherwise nothing
// is written. Where the engine keeps a copy of a described query's rows (SQLite's
// temporary table), they are read a page at a time when first looked at; what the
// snapshot shows is the same either way.
class Recordset
{
public:
    Recordset();
    ~Recordset();
    Recordset(const Recordset &) = delete;
    Recordset &operator=(const Recordset &) = delete;

    enum class Read { Paged, Whole };
    enum class Keys { None, Kept };
    // Runs the query on conn. On failure the outcome says why and the result is empty.
    // With column >= 0 the result holds that column alone. Whole: every row read now.
    // Kept: each row's identity is kept beside it (keyAt), where the engine has one.
    static std::shared_ptr<Recordset> open(const Query &query, Outcome *outcome, int column = -1,
                                           Read how = Read::Paged, Keys keys = Keys::None);
    // The query that the store describes for this text (Query::of).
    static std::shared_ptr<Recordset> open(const QString &sql, Outcome *outcome,
                                           const QVariantList &params = {});

private:
    static std::shared_ptr<Recordset> openOnce(const Query &query, Outcome *outcome, int column, Read how, Keys keys);

public:
    int RecordCount() const { return m_snapshot ? m_count : int(m_rows.size()); }
    bool isEOF() const { return RecordCount() == 0 || m_pos >= RecordCount(); }
    bool isBOF() const { return RecordCount() == 0 || m_pos < 0; }
    int position() const { return m_pos; }

    void MoveFirst() { m_pos = 0; }
    void MoveLast() { m_pos = RecordCount() == 0 ? 0 : RecordCount() - 1; }
    void MoveNext() { if (m_pos < RecordCount()) ++m_pos; }
    void MovePrevious() { if (m_pos >= 0) --m_pos; }
    void Move(int n);

    int fieldCount() const { return int(m_fields.size()); }
    QString fieldName(int pos) const { return m_fields.value(pos); }
    const QStringList &fieldNames() const { return m_fields; }

    // The value at column position p of the current row (invalid outside the rows).
    QVariant value(int p) const;
    QVariant valueAt(int row, int p) const
    {
        const QVariantList *r = rowAt(row);
        return r ? r->value(p) : QVariant();
    }
    bool setValue(int p, const QVariant &v);

    bool isEditable() const { return !m_table.isEmpty(); }
    // The identity of row `row` (SQLite's rowid, a server's vandrel_row); -1 where none is known.
    qint64 keyAt(int row) const;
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
    // Row `row`, its page read first; nullptr outside the rows.
    const QVariantList *rowAt(int row) const;
    QVariantList &editRow(int row);
    // Reads the page that holds `row` from the engine's copy, once.
    void load(int row) const;
    // Reads every page not read yet; the engine's copy is then given up.
    void loadAll() const;

    QString m_table;
    QStringList m_fields;
    mutable QVector<QVariantList> m_rows;  // every row, once all are read
    mutable QVector<qint64> m_keys;  // row identity per row, when kept and every row is read
    bool m_hasKeys = false;
    // While the engine's copy holds rows not read yet: its row count and the pages
    // read from it (an empty page: not read yet).
    mutable std::unique_ptr<PagedRows> m_snapshot;
    mutable int m_count = 0;
    mutable QVector<QVector<QVariantList>> m_pages;
    mutable QVector<QVector<qint64>> m_pageKeys;  // the pages' row identities, when kept
    QString m_key = QStringLiteral("rowid");  // its column: SQLite's rowid, a server's vandrel_row
    int m_pos = 0;

    enum class Edit { None, Changed, Added };
    Edit m_edit = Edit::None;
    QVariantList m_saved;  // the row as it stood before the pending change
};
