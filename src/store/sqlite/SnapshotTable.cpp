#include "store/sqlite/SnapshotTable.h"
#include "store/sqlite/SqliteEngine.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

const QString SnapshotTable::KeyColumn = QStringLiteral("vandrel_key");

namespace {

// Names are never used twice in a process, so a table of an earlier
// connection can never be mistaken for one of the present connection.
int g_serial = 0;
// Tables whose drop failed (a statement still active at that moment); retried later.
QStringList g_leftOver;

bool drop(const SqliteEngine::Handle &engine, const QString &name)
{
    if (!*engine)
        return true;  // went with the connection
    QSqlQuery q((*engine)->database());
    return bool((*engine)->exec(q, Statement::Write, QStringLiteral("drop table if exists temp.%1").arg(name), {},
                                Access::Change));
}

void dropLeftOvers(const SqliteEngine::Handle &engine)
{
    QStringList still;
    for (const QString &name : std::as_const(g_leftOver))
        if (!drop(engine, name))
            still << name;
    g_leftOver = still;
}

// SQLite reads every page of a table to free it: 80 ms for the 400,000 cases of a million
// models. A large copy goes a moment after the window that held it, not while it closes.
constexpr int DropLaterRows = 10000;
constexpr int DropLaterMs = 300;

void dropSoon(const SqliteEngine::Handle &engine, const QString &name)
{
    static bool scheduled = false;
    g_leftOver << name;
    if (scheduled)
        return;
    scheduled = true;
    QTimer::singleShot(DropLaterMs, QCoreApplication::instance(), [engine] {
        scheduled = false;
        dropLeftOvers(engine);
    });
}

} // namespace

std::unique_ptr<SnapshotTable> SnapshotTable::copy(SqliteEngine &engine, const QString &select, const QVariantList &params,
                                                   bool withKey, int field, Outcome *outcome)
{
    dropLeftOvers(engine.handle());
    std::unique_ptr<SnapshotTable> t(new SnapshotTable);
    t->m_engine = engine.handle();
    t->m_name = QStringLiteral("vandrel_rows_%1").arg(++g_serial);
    t->m_withKey = withKey;
    // the rows go in in query order: their rowids 1 … n are the positions
    // a copy of rows the operator reads: what fails here is a read
    QSqlQuery made(engine.database());
    Outcome o = engine.exec(made, Statement::Write, QStringLiteral("create temp table %1 as %2").arg(t->m_name, select),
                            params, Access::Read);
    if (!o) {
        *outcome = o;
        return nullptr;  // the destructor drops whatever was made
    }
    QSqlQuery q(engine.database());
    q.setForwardOnly(true);
    o = engine.exec(q, Statement::Read, QStringLiteral("select max(_rowid_) from temp.%1").arg(t->m_name), {}, Access::Read);
    if (o && q.next())
        t->m_count = q.value(0).toInt();
    if (o) {
        QSqlQuery names(engine.database());
        names.setForwardOnly(true);
        o = engine.exec(names, Statement::Read, QStringLiteral("select * from temp.%1 limit 0").arg(t->m_name), {},
                        Access::Read);
        const QSqlRecord rec = names.record();
        for (int c = withKey ? 1 : 0; c < rec.count(); ++c)
            t->m_fields << rec.fieldName(c);
        if (field >= 0) {
            t->m_fields = QStringList{t->m_fields.value(field)};
            t->m_list = Engine::quoted(t->m_fields[0]);
            if (withKey)
                t->m_list = KeyColumn + QStringLiteral(", ") + t->m_list;
        }
    }
    if (!o) {
        *outcome = o;
        return nullptr;
    }
    *outcome = Outcome::success();
    return t;
}

SnapshotTable::~SnapshotTable()
{
    if (m_name.isEmpty())
        return;
    if (m_count > DropLaterRows && QCoreApplication::instance())
        dropSoon(m_engine, m_name);
    else if (!drop(m_engine, m_name))
        g_leftOver << m_name;
}

Outcome SnapshotTable::read(int first, int last, QVector<QVariantList> *rows, QVector<qint64> *keys) const
{
    SqliteEngine *engine = *m_engine;
    if (!engine)
        return Outcome::failure(Engine().notOpenMessage());  // the rows went with the connection
    QSqlQuery q(engine->database());
    q.setForwardOnly(true);
    const Outcome o = engine->exec(q, Statement::Read,
                                   QStringLiteral("select %1 from temp.%2 where _rowid_ between ? and ?").arg(m_list, m_name),
                                   {first + 1, last + 1}, Access::Read);
    if (!o)
        return o;
    const int from = m_withKey ? 1 : 0;
    const int n = m_fields.size();
    int row = first;
    while (row <= last && q.next()) {
        QVariantList values;
        values.reserve(n);
        for (int c = 0; c < n; ++c)
            values << q.value(from + c);
        *rows << std::move(values);
        if (m_withKey && keys)
            *keys << q.value(0).toLongLong();
        ++row;
    }
    if (q.lastError().isValid())
        return Outcome::failure(engine->describeError(q.lastError(), Access::Read));
    return o;
}
