#include "store/Recordset.h"
#include "store/Mod.h"
#include "store/QueryShape.h"
#include "store/Server.h"
#include "store/SnapshotTable.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

Recordset::Recordset() = default;
Recordset::~Recordset() = default;

std::shared_ptr<Recordset> Recordset::open(const QString &sql, Outcome *outcome,
                                           const QVariantList &params)
{
    auto result = std::make_shared<Recordset>();
    static const QRegularExpression wholeTable(
        QStringLiteral("^\\s*select\\s+\\*\\s+from\\s+([A-Za-z_][A-Za-z0-9_]*)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = wholeTable.match(sql);
    bool editable = m.hasMatch() && params.isEmpty() && Mod::isSqlite();
    QString text = editable
        ? QStringLiteral("select rowid, * from %1").arg(m.captured(1))
        : sql;
    if (Mod::isServer()) {
        // a server keeps no row order of its own: read in vandrel_row order, which is
        // also the identity that the row edits use
        const bool whole = m.hasMatch() && params.isEmpty();
        Server::Rewrite r;
        const Outcome ordered = Server::inRowOrder(sql, &r, whole ? Server::WithKey : Server::NoKey);
        if (!ordered) {
            if (outcome)
                *outcome = ordered;
            return result;
        }
        text = r.sql;
        editable = whole && r.rewritten && r.wholeTable;
        if (editable)
            result->m_key = Server::RowColumn;
    }

    const QueryShape::SimpleSelect simple = QueryShape::simpleSelect(sql);
    if (Mod::isSqlite() && simple.matched && params.isEmpty()) {
        // SQLite keeps the snapshot; a copy it cannot make is read the plain way below
        const QString select = editable
            ? QStringLiteral("select rowid as %1, * from %2").arg(SnapshotTable::KeyColumn, simple.table)
            : sql;
        Outcome copied;
        if (auto table = SnapshotTable::copy(select, {}, editable, &copied)) {
            const int n = table->rowCount();
            result->m_fields = table->fields();
            result->m_rows.resize(n);
            if (editable) {
                result->m_keys.resize(n);
                result->m_table = simple.table;
            }
            result->m_pageRead.fill(false, (n + SnapshotTable::PageRows - 1) / SnapshotTable::PageRows);
            result->m_snapshot = std::move(table);
            if (n <= SnapshotTable::PageRows)
                result->loadAll();  // a few rows are simply held
            if (outcome)
                *outcome = Outcome::success();
            return result;
        }
    }

    QSqlQuery q(Mod::conn());
    q.setForwardOnly(true);
    Outcome o = Mod::prepareAndExec(q, text, params);
    if (!o) {
        if (outcome)
            *outcome = o;
        return result;
    }
    const QSqlRecord rec = q.record();
    const int first = editable ? 1 : 0;
    for (int c = first; c < rec.count(); ++c)
        result->m_fields << rec.fieldName(c);
    const int n = rec.count() - first;
    while (q.next()) {
        QVariantList row;
        row.reserve(n);
        for (int c = first; c < rec.count(); ++c)
            row << q.value(c);
        result->m_rows << row;
        if (editable)
            result->m_keys << q.value(0).toLongLong();
    }
    if (q.lastError().isValid()) {
        if (outcome)
            *outcome = Outcome::failure(Mod::describeError(q.lastError()));
        return std::make_shared<Recordset>();
    }
    if (editable)
        result->m_table = m.captured(1);
    if (outcome)
        *outcome = Outcome::success();
    return result;
}

void Recordset::load(int row) const
{
    if (!m_snapshot || row < 0 || row >= m_snapshot->rowCount())
        return;
    const int page = row / SnapshotTable::PageRows;
    if (m_pageRead[page])
        return;
    m_pageRead[page] = true;
    const int first = page * SnapshotTable::PageRows;
    const int last = qMin(first + SnapshotTable::PageRows, m_snapshot->rowCount()) - 1;
    // a page that cannot be read shows empty values rather than failing every paint
    const Outcome o = m_snapshot->read(first, last, &m_rows, &m_keys);
    if (!o)
        qWarning("rows %d to %d of a result could not be read: %s", first, last, qPrintable(o.message));
}

void Recordset::loadAll() const
{
    if (!m_snapshot)
        return;
    for (int page = 0; page < m_pageRead.size(); ++page)
        if (!m_pageRead[page])
            load(page * SnapshotTable::PageRows);
    m_snapshot.reset();
    m_pageRead.clear();
}

void Recordset::Move(int n)
{
    const long long target = (long long)m_pos + n;
    m_pos = int(qBound<long long>(-1, target, m_rows.size()));
}

QVariant Recordset::value(int p) const
{
    if (m_pos < 0 || m_pos >= m_rows.size())
        return {};
    load(m_pos);
    return m_rows[m_pos].value(p);
}

bool Recordset::setValue(int p, const QVariant &v)
{
    if (m_pos < 0 || m_pos >= m_rows.size() || p < 0 || p >= m_fields.size())
        return false;
    load(m_pos);
    if (m_edit == Edit::None) {
        m_saved = m_rows[m_pos];
        m_edit = Edit::Changed;
    }
    m_rows[m_pos][p] = v;
    return true;
}

void Recordset::AddNew()
{
    CancelUpdate();
    QVariantList row;
    for (int i = 0; i < m_fields.size(); ++i)
        row << QVariant();
    m_rows << row;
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
    if (m_edit == Edit::Added) {
        m_rows.removeLast();
        if (isEditable())
            m_keys.removeLast();
        m_pos = qMin(m_pos, int(m_rows.size()));
    } else if (m_edit == Edit::Changed && m_pos >= 0 && m_pos < m_rows.size()) {
        m_rows[m_pos] = m_saved;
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
    const QVariantList &row = m_rows[m_pos];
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
    const bool server = m_key != QLatin1String("rowid");
    if (m_edit == Edit::Added) {
        sql = QStringLiteral("insert into %1 (%2) values (%3)")
                  .arg(m_table, cols.join(','), marks.join(','));
        if (server)
            sql += QStringLiteral(" returning ") + m_key;
    } else {
        sql = QStringLiteral("update %1 set %2 where %3").arg(m_table, sets.join(','), stillAsRead());
        params << m_keys[m_pos] << m_saved;
    }
    const Outcome o = Mod::prepareAndExec(q, sql, params);
    if (!o) {
        CancelUpdate();
        return o;
    }
    if (m_edit == Edit::Changed && q.numRowsAffected() == 0) {
        CancelUpdate();
        return Outcome::failure(changedMeanwhile(QStringLiteral("这次修改没有保存")));
    }
    if (m_edit == Edit::Added)
        m_keys[m_pos] = server ? (q.next() ? q.value(0).toLongLong() : -1) : q.lastInsertId().toLongLong();
    m_edit = Edit::None;
    m_saved.clear();
    return o;
}

Outcome Recordset::Delete()
{
    CancelUpdate();
    loadAll();  // the rows after it move up by one
    if (m_pos < 0 || m_pos >= m_rows.size())
        return Outcome::failure(QStringLiteral("没有当前记录可以删除。"));
    if (!isEditable())
        return Outcome::failure(QStringLiteral("这个查询结果不能修改。"));
    QSqlQuery q(Mod::conn());
    const Outcome o = Mod::prepareAndExec(q, QStringLiteral("delete from %1 where %2").arg(m_table, stillAsRead()),
                                          QVariantList{m_keys[m_pos]} + m_rows[m_pos]);
    if (!o)
        return o;
    if (q.numRowsAffected() == 0)
        return Outcome::failure(changedMeanwhile(QStringLiteral("这次没有删除")));
    m_rows.remove(m_pos);
    m_keys.remove(m_pos);
    return o;
}
