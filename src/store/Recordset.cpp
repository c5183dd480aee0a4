/*
 * Holds the result of a query with a cursor and at most one pending edit. openOnce either takes a
 * snapshot from the engine, whose pages load reads when a row is first wanted, or reads all rows
 * into m_rows. loadAll turns the first form into the second, which AddNew and Delete need before
 * they change the number of rows. An edit starts with AddNew or setValue and ends with Update or
 * CancelUpdate, and the cursor must stay on its row in between. m_table is filled in for editable
 * results alone.
 */
#include "store/Recordset.h"
#include "store/Connection.h"
#include "store/Mod.h"
#include "store/Offline.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

Recordset::Recordset() = default;
Recordset::~Recordset() = default;

std::shared_ptr<Recordset> Recordset::open(const QString &sql, Outcome *outcome, const QVariantList &params)
{
    return open(Query::of(sql, params), outcome);
}

std::shared_ptr<Recordset> Recordset::open(const Query &query, Outcome *outcome, int column, Read how, Keys keys)
{
    // a server gone away: the counter goes offline and the copy answers
    Outcome o;
    auto result = openOnce(query, &o, column, how, keys);
    // The query is made again once at most, and the second outcome replaces the first.
    if (Offline::answerFromCopy(o))
        result = openOnce(query, &o, column, how, keys);
    if (outcome)
        *outcome = o;
    return result;
}

std::shared_ptr<Recordset> Recordset::openOnce(const Query &query, Outcome *outcome, int column, Read how, Keys keys)
{
    auto result = std::make_shared<Recordset>();
    Connection &connection = Mod::connection();
    Engine &engine = connection.engine();
    Select s;
    // Editing needs whole rows: stillAsRead compares every field, so a result cut to one column
    // could not be written back. Keys alone may also be asked for by the caller, for a filtered
    // query say.
    const bool editable = query.wholeRows() && column < 0 && engine.editsRows();
    const bool keyed = editable || (keys == Keys::Kept && query.described() && engine.editsRows());
    const Outcome built = engine.select(query, keyed, column, &s);
    if (!built) {
        if (outcome)
            *outcome = built;
        return result;
    }
    result->m_hasKeys = s.withKey;
    if (s.withKey)
        result->m_key = engine.keyColumn();
    // the field of the engine's rows that the result holds, when it holds one alone
    const int field = column < 0 || s.onlyColumn ? -1 : column;

    if (query.described() && how == Read::Paged) {
        // the engine keeps the snapshot; a copy it cannot make is read the plain way below
        Outcome copied;
        if (auto table = engine.snapshot(s, field, &copied)) {
            const int n = table->rowCount();
            result->m_fields = table->fields();
            result->m_count = n;
            if (editable)
                result->m_table = query.table;
            // Rounded up so that a last, partly filled page counts: with pages of 100, 250 rows
            // give (250 + 99) / 100 = 3.
            result->m_pages.resize((n + PagedRows::PageRows - 1) / PagedRows::PageRows);
            if (s.withKey)
                result->m_pageKeys.resize(result->m_pages.size());
            result->m_snapshot = std::move(table);
            // a few rows are simply held; a list's column is read when it is shown
            if (n <= PagedRows::PageRows && column < 0)
                result->loadAll();
            if (outcome)
                *outcome = Outcome::success();
            return result;
        }
    }

    QSqlQuery q(connection.database());
    q.setForwardOnly(true);
    Outcome o = connection.read(q, s.sql, s.params);
    // With Keys::None, keyed is false for a query that is not editable; the end of this recursion
    // rests on that.
    if (!o && s.withKey && !editable)
        return open(query, outcome, column, how, Keys::None);  // a view, say, has no rowid: rows without keys
    if (!o) {
        if (outcome)
            *outcome = o;
        return result;
    }
    const QSqlRecord rec = q.record();
    // The key, when selected, is column 0 and the fields start at 1, so field 2 is then read from
    // column 3.
    const int first = s.withKey ? 1 : 0;
    int from = first, to = rec.count();
    if (field >= 0) {
        from = first + field;
        to = from + 1;
    }
    for (int c = from; c < to; ++c)
        result->m_fields << rec.fieldName(c);
    const int n = to - from;
    while (q.next()) {
        QVariantList row;
        row.reserve(n);
        for (int c = from; c < to; ++c)
            row << q.value(c);
        result->m_rows << row;
        if (s.withKey)
            result->m_keys << q.value(0).toLongLong();
    }
    // next() returns false at the end and on an error alike. After an error the rows read so far
    // are dropped, so a partial result is not taken for a whole one.
    if (q.lastError().isValid()) {
        if (outcome)
            *outcome = Outcome::failure(Mod::describeError(q.lastError(), Access::Read));
        return std::make_shared<Recordset>();
    }
    connection.release(q);
    if (editable)
        result->m_table = query.table;
    if (outcome)
        *outcome = Outcome::success();
    return result;
}

// Gives -1 for a result without keys, a row out of range, a key that could not be read and a new
// row not yet saved.
qint64 Recordset::keyAt(int row) const
{
    if (!m_hasKeys || row < 0 || row >= RecordCount())
        return -1;
    if (!m_snapshot)
        return m_keys.value(row, -1);
    load(row);
    return m_pageKeys.at(row / PagedRows::PageRows).value(row % PagedRows::PageRows, -1);
}

// Null means out of range. The pointer leads into m_rows or a page, so it holds only until rows
// are added, removed or gathered by loadAll.
const QVariantList *Recordset::rowAt(int row) const
{
    if (row < 0 || row >= RecordCount())
        return nullptr;
    if (!m_snapshot)
        return &m_rows.at(row);
    load(row);
    return &m_pages.at(row / PagedRows::PageRows).at(row % PagedRows::PageRows);
}

// Does not check the range; callers must have done so, as setValue and CancelUpdate do.
QVariantList &Recordset::editRow(int row)
{
    if (!m_snapshot)
        return m_rows[row];
    load(row);
    return m_pages[row / PagedRows::PageRows][row % PagedRows::PageRows];
}

void Recordset::load(int row) const
{
    if (!m_snapshot || row < 0 || row >= m_count)
        return;
    const int page = row / PagedRows::PageRows;
    // An empty page stands for one not read yet. Pages already read are left alone, which also
    // keeps values that setValue has put into them.
    if (!m_pages[page].isEmpty())
        return;
    const int first = page * PagedRows::PageRows;
    // With pages of 100 and 250 rows, row 230 lies on page 2, which runs from 200 to min(300, 250)
    // - 1 = 249.
    const int last = qMin(first + PagedRows::PageRows, m_count) - 1;
    QVector<QVariantList> rows;
    QVector<qint64> keys;
    rows.reserve(last - first + 1);
    // a page that cannot be read shows empty values rather than failing every paint
    const Outcome o = m_snapshot->read(first, last, &rows, m_hasKeys ? &keys : nullptr);
    if (!o)
        qWarning("rows %d to %d of a result could not be read: %s", first, last, qPrintable(o.message));
    // Filled up even after a failure: the row lookups index into the page without a check, and a
    // page left empty would be read again at each access.
    while (rows.size() < last - first + 1)
        rows << QVariantList();
    if (m_hasKeys)
        m_pageKeys[page] = std::move(keys);
    m_pages[page] = std::move(rows);
}

void Recordset::loadAll() const
{
    if (!m_snapshot)
        return;
    QVector<QVariantList> all;
    QVector<qint64> keys;
    all.reserve(m_count);
    for (int page = 0; page < m_pages.size(); ++page) {
        load(page * PagedRows::PageRows);
        all << m_pages[page];
        if (m_hasKeys) {
            // a page whose keys could not be read: none known for its rows
            keys << m_pageKeys[page];
            keys.resize(all.size(), -1);
        }
    }
    m_rows = std::move(all);
    m_keys = std::move(keys);
    // Dropped only after the last page is in, since load does nothing without a snapshot. From
    // here on the row functions use m_rows and m_keys.
    m_snapshot.reset();
    m_pages.clear();
    m_pageKeys.clear();
    m_count = 0;
}

void Recordset::Move(int n)
{
    // The cursor may stand one place outside the rows on either side: of 10 rows, Move(5) from row
    // 8 stops at 10, past the last. The wider type keeps the sum from overflowing.
    const long long target = (long long)m_pos + n;
    m_pos = int(qBound<long long>(-1, target, (long long)RecordCount()));
}

QVariant Recordset::value(int p) const
{
    return valueAt(m_pos, p);
}

bool Recordset::setValue(int p, const QVariant &v)
{
    if (m_pos < 0 || m_pos >= RecordCount() || p < 0 || p >= m_fields.size())
        return false;
    QVariantList &row = editRow(m_pos);
    // The row is saved whole at its first change; later changes must not replace it, as Update
    // compares the table with these values and CancelUpdate restores them.
    if (m_edit == Edit::None) {
        m_saved = row;
        m_edit = Edit::Changed;
    }
    // Rows of a page that could not be read are empty lists and have to grow before field p
    // exists.
    while (row.size() <= p)
        row << QVariant();
    row[p] = v;
    return true;
}

void Recordset::AddNew()
{
    CancelUpdate();
    loadAll();  // the new row goes after all others
    QVariantList row;
    for (int i = 0; i < m_fields.size(); ++i)
        row << QVariant();
    m_rows << row;
    // Keeps m_keys as long as m_rows; -1 holds the place until Update knows the new row's key.
    if (isEditable())
        m_keys << -1;
    m_pos = int(m_rows.size()) - 1;
    m_edit = Edit::Added;
}

QString Recordset::stillAsRead() const
{
    // SQLite hands a freed rowid to the next new row, and another counter may have
    // changed the row meanwhile: the key alone does not make it the row that was read
    QStringList same{m_key + QStringLiteral("=?")};
    for (const QString &f : m_fields)
        same << Mod::quoteIdentifier(f) + QStringLiteral(" is not distinct from ?");
    return same.join(QStringLiteral(" and "));
}

QString Recordset::changedMeanwhile(const QString &notDone)
{
    return QStringLiteral("这条记录在窗口读出之后已被另一个柜台修改或删除，%1。\n"
                          "关闭窗口再打开，就能看到记录现在的内容。")
        .arg(notDone);
}

void Recordset::CancelUpdate()
{
    // Takes the new row out again. With 10 rows before AddNew the cursor stood on 10 and stays
    // there, now past the last row.
    if (m_edit == Edit::Added) {
        m_rows.removeLast();
        if (isEditable())
            m_keys.removeLast();
        m_pos = qMin(m_pos, int(m_rows.size()));
    } else if (m_edit == Edit::Changed && m_pos >= 0 && m_pos < RecordCount()) {
        editRow(m_pos) = m_saved;
    }
    m_edit = Edit::None;
    m_saved.clear();
}

Outcome Recordset::Update()
{
    if (m_edit == Edit::None)
        return Outcome::success();
    if (!isEditable()) {
        CancelUpdate();
        return Outcome::failure(QStringLiteral("这个查询结果不能修改。"));
    }
    const QVariantList row = *rowAt(m_pos);
    QSqlQuery q(Mod::conn());
    QStringList cols, marks, sets;
    for (const QString &f : m_fields) {
        const QString quoted = Mod::quoteIdentifier(f);
        cols << quoted;
        marks << QStringLiteral("?");
        sets << quoted + QStringLiteral("=?");
    }
    QVariantList params = row;
    QString sql;
    if (m_edit == Edit::Added) {
        // insertReturning lets the engine add what it needs for insertedKey to find the new row's
        // key in the same query below.
        sql = QStringLiteral("insert into %1 (%2) values (%3)")
                  .arg(m_table, cols.join(','), marks.join(',')) + Mod::engine().insertReturning();
    } else {
        sql = QStringLiteral("update %1 set %2 where %3").arg(m_table, sets.join(','), stillAsRead());
        // The new values are already in params for the set part; the key and the old values follow
        // for the where part. Five fields make 5 + 1 + 5 values.
        params << keyAt(m_pos) << m_saved;
    }
    const Outcome o = Mod::connection().write(q, sql, params);
    if (!o) {
        CancelUpdate();
        return o;
    }
    // The statement ran but no row matched the key and old values, so the edit is undone here and
    // reported as a failure.
    if (m_edit == Edit::Changed && q.numRowsAffected() == 0) {
        CancelUpdate();
        return Outcome::failure(changedMeanwhile(QStringLiteral("这次修改没有保存")));
    }
    // Replaces the -1 from AddNew, without which a later Update or Delete of this row would match
    // nothing.
    if (m_edit == Edit::Added)
        m_keys[m_pos] = Mod::engine().insertedKey(q);
    m_edit = Edit::None;
    m_saved.clear();
    return o;
}

Outcome Recordset::Delete()
{
    // An unsaved new row is simply dropped here; the cursor is then past the last row, and the
    // check below reports that there is no current record.
    CancelUpdate();
    loadAll();  // the rows after it move up by one
    if (m_pos < 0 || m_pos >= m_rows.size())
        return Outcome::failure(QStringLiteral("没有当前记录可以删除。"));
    if (!isEditable())
        return Outcome::failure(QStringLiteral("这个查询结果不能修改。"));
    QSqlQuery q(Mod::conn());
    const Outcome o = Mod::connection().write(q, QStringLiteral("delete from %1 where %2").arg(m_table, stillAsRead()),
                                          QVariantList{m_keys[m_pos]} + m_rows[m_pos]);
    if (!o)
        return o;
    if (q.numRowsAffected() == 0)
        return Outcome::failure(changedMeanwhile(QStringLiteral("这次没有删除")));
    // Removed here only once the database has deleted it. m_pos stays the same, so the cursor now
    // stands on the following row, or past the end if this was the last.
    m_rows.remove(m_pos);
    m_keys.remove(m_pos);
    return o;
}
