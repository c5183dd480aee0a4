/*
 * Gives the database engines their common behaviour: it builds select texts, runs statements and
 * words errors. In run, statementStarts may refuse a statement; otherwise it is executed directly
 * or prepared with bound values, an error is described, and statementDone has the last word on the
 * outcome and may ask for one repeat. fileMessage names the file by the path that the opening
 * connection stored in m_path.
 */
#include "store/Engine.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>

Engine::~Engine() = default;

QString Engine::statement(const Query &q, const QString &list, const QString &order)
{
    QString sql = QStringLiteral("select %1 from %2").arg(list, q.table);
    if (!q.filter.isEmpty())
        sql += QStringLiteral(" where ") + q.filter;
    if (!order.isEmpty())
        sql += QStringLiteral(" order by ") + order;
    return sql;
}

// A query that is not described, or one wanted with its key, goes out with its own text; otherwise
// the text is rebuilt from its parts, with * when it lists no columns. The params go along
// unchanged in both cases.
Outcome Engine::select(const Query &q, bool withKey, int column, Select *out)
{
    *out = Select{q.text, q.params};
    if (!q.described() || withKey)
        return Outcome::success();
    QStringList list;
    for (const QString &c : q.columns)
        list << quoted(c);
    out->sql = statement(q, list.isEmpty() ? QStringLiteral("*") : list.join(QStringLiteral(", ")), q.order);
    Q_UNUSED(column);
    return Outcome::success();
}

std::unique_ptr<PagedRows> Engine::snapshot(const Select &, int, Outcome *)
{
    return nullptr;
}

Outcome Engine::run(QSqlQuery &q, Statement kind, const QString &sql, const QVariantList &params, Access access)
{
    for (int attempt = 0;; ++attempt) {
        Outcome o = statementStarts(q, kind);
        if (!o)
            return o;
        if (!m_db.isOpen())
            return Outcome::failure(notOpenMessage());
        // the statement itself, prepared unless the engine runs it as written
        QSqlError error;
        // sent stays false when prepare fails, which tells statementDone that the statement never
        // reached exec.
        bool sent = false, done = false;
        if (params.isEmpty() && !preparesUnbound()) {
            sent = true;
            done = q.exec(sql);
        } else if (prepare(q, sql)) {
            for (const QVariant &p : params)
                q.addBindValue(p);
            sent = true;
            done = q.exec();
        }
        if (!done)
            error = q.lastError();
        o = done ? Outcome::success() : Outcome::failure(describeError(error, access));
        bool again = false;
        o = statementDone(kind, error, o, sent, &again);
        // A repeat is granted once; the second attempt's outcome stands even if again is set.
        if (!again || attempt > 0)
            return o;
        q = QSqlQuery(m_db);  // the connection was made again
    }
}

bool Engine::prepare(QSqlQuery &q, const QString &sql)
{
    return q.prepare(sql);
}

qint64 Engine::insertedKey(QSqlQuery &insert) const
{
    return insert.lastInsertId().toLongLong();
}

QString Engine::errorText(const QSqlError &error)
{
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.text();
    return text;
}

QString Engine::fileMessage(const QString &text, QString what) const
{
    // These are SQLite's wordings; an explanation passed in by the caller takes precedence.
    if (what.isEmpty() && (text.contains(QLatin1String("no such table")) || text.contains(QLatin1String("no such column"))
                           || text.contains(QLatin1String("has no column"))))
        what = QStringLiteral("数据库里缺少这个窗口需要的表或列：%1").arg(QDir::toNativeSeparators(m_path));
    if (what.isEmpty())
        return QStringLiteral("数据库错误：%1").arg(text);
    return QStringLiteral("%1\n（%2）").arg(what, text);
}

QString Engine::describeError(const QSqlError &error, Access) const
{
    return fileMessage(errorText(error), QString());
}

QString Engine::notOpenMessage() const
{
    return QStringLiteral("数据库没有打开。");
}

QString Engine::quoted(const QString &name)
{
    QString n = name;
    // Doubling keeps a quote inside the name: a"b becomes "a""b".
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}
