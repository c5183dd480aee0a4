/*
 * Writes checked rows to the database through one of two writers chosen by forEngine: FileWriter
 * runs prepared SQLite statements row by row, ServerWriter streams rows through PostgreSQL's COPY.
 * For each file the calls go start, row for every line, then finish, and begin comes before the
 * first start. All of it belongs to a transaction that the caller opens and ends; nothing here
 * commits. Both writers build their SQL from the column codes and identity positions in
 * Tables::Table, so a change there reaches every statement below.
 */
#include "shop/Writer.h"
#include "shop/Shop.h"
#include "store/Connection.h"
#include "store/Mod.h"
#include "store/server/Server.h"
#include "store/server/ServerEngine.h"
#include "store/sqlite/SqliteEngine.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstring>

namespace {

QStringList codes(const Tables::Table &t)
{
    QStringList out;
    for (const Tables::Column &c : t.columns)
        out << c.code;
    return out;
}

// The columns a replacement sets: all but those that tell the row (category, name).
QList<int> replaced(const Tables::Table &t)
{
    // For hardware, with identity {0, 1}, this gives 2, 3 and 4: both prices and the stock.
    QList<int> out;
    for (int c = 0; c < t.columns.size(); ++c)
        if (!t.identity.contains(c))
            out << c;
    return out;
}

// "zl = ? and xh = ?", or with `a` and `b` the same columns of two tables compared
QString matching(const Tables::Table &t, const QString &a = QString(), const QString &b = QString())
{
    QStringList terms;
    // A table without identity columns yields an empty string and thus a where clause with no
    // condition, so replacing needs a table that has some. For software with `a` "software" and
    // `b` "i" the result is "software.mc = i.mc".
    for (int c : t.identity) {
        const QString col = t.columns[c].code;
        terms << (a.isEmpty() ? col + QStringLiteral(" = ?") : QStringLiteral("%1.%3 = %2.%3").arg(a, b, col));
    }
    return terms.join(QStringLiteral(" and "));
}

// Keeps up to two prepared statements between start and finish. Whether m_update exists is also
// the flag that tells row to try a replacement first.
class FileWriter : public Writer
{
public:
    // An import broken off between start and finish still has its statements finalized here.
    ~FileWriter() override { close(); }

    Outcome lock() override { return Outcome::success(); }

    Outcome eachIdentity(const Tables::Table &t, const std::function<bool(const QByteArray *values)> &each) override
    {
        Outcome o = handle();
        sqlite3_stmt *s = nullptr;
        QStringList columns;
        for (int c : t.identity)
            columns << t.columns[c].code;
        if (o)
            o = prepare(QStringLiteral("select %1 from %2").arg(columns.join(QLatin1Char(',')), t.name), &s);
        // Room for four identity columns; a table with more would write past the end.
        QByteArray values[4];
        int rc = SQLITE_DONE;
        // The arrays passed on point straight into SQLite's memory and hold only until the next
        // step, so `each` must make a deep copy of what it wants to keep.
        while (o && (rc = sqlite3_step(s)) == SQLITE_ROW) {
            for (int i = 0; i < int(columns.size()); ++i)
                values[i] = QByteArray::fromRawData(reinterpret_cast<const char *>(sqlite3_column_text(s, i)), sqlite3_column_bytes(s, i));
            // The empty failure ends the loop and also skips the check of rc below, which is still
            // SQLITE_ROW at this point.
            if (!each(values))
                o = Outcome::failure(QString());
        }
        if (o && rc != SQLITE_DONE)
            o = fault(rc);
        sqlite3_finalize(s);
        return o;
    }

    // The identifier has no use here, as settle never looks for one. What counts is handle(),
    // which sets the m_db that start needs for preparing.
    Outcome begin(const QString &) override
    {
        // SQLite's own page cache (2 MB): what a large import has written beyond it goes to the
        // log before the commit, so the tool's memory stays the same whatever the file's size
        return handle();
    }

    Outcome start(const Tables::Table &t, bool replace) override
    {
        // Drops what an unfinished file may have left. A leftover m_update would make row replace
        // in a file that asked only for new rows.
        close();
        m_table = &t;
        const QStringList cols = codes(t);
        QStringList marks;
        for (int i = 0; i < cols.size(); ++i)
            marks << QStringLiteral("?");
        // For software: "insert into software (mc,sj,bj,sl) values (?,?,?,?)".
        Outcome o = prepare(QStringLiteral("insert into %1 (%2) values (%3)").arg(t.name, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                            &m_insert);
        if (!o || !replace)
            return o;
        QStringList sets;
        for (int c : replaced(t))
            sets << t.columns[c].code + QStringLiteral(" = ?");
        // For hardware: "update all1 set sj = ?, bj = ?, sl = ? where zl = ? and xh = ?". The
        // replaced columns come first and the identity last, and row binds in the same order.
        return prepare(QStringLiteral("update %1 set %2 where %3").arg(t.name, sets.join(QStringLiteral(", ")), matching(t)), &m_update);
    }

    Outcome row(const Tables::Row &row) override
    {
        if (m_update) {
            int at = 1;
            for (int c : replaced(*m_table))
                bind(m_update, at++, c, row);
            for (int c : m_table->identity)
                bind(m_update, at++, c, row);
            const int rc = sqlite3_step(m_update);
            sqlite3_reset(m_update);
            if (rc != SQLITE_DONE)
                return fault(rc);
            // One line counts as one replacement even if it changed several stored rows. With no
            // row changed the model is not there yet, and the insert below takes over.
            if (sqlite3_changes(m_db) > 0) {
                ++m_updated;
                return Outcome::success();
            }
        }
        // Parameters are numbered from 1, columns from 0.
        for (int c = 0; c < m_table->columns.size(); ++c)
            bind(m_insert, c + 1, c, row);
        const int rc = sqlite3_step(m_insert);
        sqlite3_reset(m_insert);
        if (rc != SQLITE_DONE)
            return fault(rc);
        ++m_added;
        return Outcome::success();
    }

    Outcome finish(qint64 *added, qint64 *updated) override
    {
        *added = m_added;
        *updated = m_updated;
        // The counts start again at zero for the next file.
        m_added = m_updated = 0;
        close();
        return Outcome::success();
    }

    // Always "cannot be known"; `applied` is left untouched.
    bool settle(const QString &, bool *) override { return false; }

private:
    // Fetches the connection's own SQLite handle, so the statements run inside the transaction
    // open on it. The handle stays the engine's property and is not closed here.
    Outcome handle()
    {
        SqliteEngine *file = Mod::connection().file();
        m_db = file ? file->source() : nullptr;
        return m_db ? Outcome::success() : Outcome::failure(QStringLiteral("数据库没有打开。"));
    }

    void bind(sqlite3_stmt *s, int at, int column, const Tables::Row &row)
    {
        const Tables::Value &v = row.values[column];
        switch (m_table->columns[column].type) {
        case Tables::Type::Category:
        case Tables::Type::Text:
            // SQLITE_STATIC makes SQLite keep the pointer instead of a copy. The row must live
            // until the step is done; before the next step every parameter is bound anew.
            sqlite3_bind_text(s, at, v.text.constData(), int(v.text.size()), SQLITE_STATIC);
            break;
        case Tables::Type::Price:
            sqlite3_bind_double(s, at, v.price);
            break;
        case Tables::Type::Whole:
            sqlite3_bind_int64(s, at, v.whole);
            break;
        }
    }

    Outcome prepare(const QString &sql, sqlite3_stmt **out)
    {
        return fault(sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, out, nullptr));
    }

    // SQLite's result in the store's words (a full disk, a read-only file, …)
    Outcome fault(int rc) const
    {
        if (rc == SQLITE_OK || rc == SQLITE_DONE)
            return Outcome::success();
        // The message and extended code belong to the connection's latest call, so fault has to
        // run before another call on m_db replaces them.
        const QSqlError e(QStringLiteral("SQLite"), QString::fromUtf8(sqlite3_errmsg(m_db)), QSqlError::StatementError,
                          QString::number(sqlite3_extended_errcode(m_db)));
        return Outcome::failure(Mod::describeError(e));
    }

    // May be called repeatedly: sqlite3_finalize ignores null, and clearing the pointers prevents
    // a second finalize of the same statement.
    void close()
    {
        sqlite3_finalize(m_insert);
        sqlite3_finalize(m_update);
        m_insert = m_update = nullptr;
    }

    sqlite3 *m_db = nullptr;
    const Tables::Table *m_table = nullptr;
    sqlite3_stmt *m_insert = nullptr;
    sqlite3_stmt *m_update = nullptr;
    qint64 m_added = 0, m_updated = 0;
};

// COPY's text format: tab between fields, backslash escapes
void copyField(QByteArray *out, const QByteArray &text)
{
    // Without the escapes a tab or line feed inside a name would end the field or the row.
    // Doubling the backslash also keeps a name that reads \N from arriving as NULL.
    for (const char c : text) {
        switch (c) {
        case '\\': *out += "\\\\"; break;
        case '\t': *out += "\\t"; break;
        case '\n': *out += "\\n"; break;
        case '\r': *out += "\\r"; break;
        default: *out += c;
        }
    }
}

// COPY's text format back: \N for NULL (read as empty, as the windows show it), backslash escapes
QByteArray fromCopyField(const char *p, qsizetype n)
{
    // A stored text of backslash and N arrives with its backslash doubled, three bytes long, so it
    // is not mistaken for NULL.
    if (n == 2 && p[0] == '\\' && p[1] == 'N')
        return QByteArray();
    // Most of the work ends here with a plain copy, which also outlives the libpq buffer it came
    // from.
    if (!std::memchr(p, '\\', size_t(n)))
        return QByteArray(p, n);
    QByteArray out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (p[i] != '\\' || i + 1 == n) {
            out += p[i];
            continue;
        }
        // ++i consumes the escaped character together with its backslash. Those without a special
        // meaning, the backslash among them, stand for themselves.
        switch (const char c = p[++i]) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        default: out += c;
        }
    }
    return out;
}

// The imports' own lock on a server, held to the end of the transaction: a number of our own
// ("vandrel" in ASCII) among the advisory locks.
constexpr qint64 ImportLock = 0x76616e6472656cLL;

// Between start and finish the connection is in COPY mode and can take no other SQL. Replacing
// therefore goes in two stages: the rows are copied to a temporary table, and finish merges them
// once the COPY has ended.
class ServerWriter : public Writer
{
public:
    Outcome lock() override
    {
        // Tries without waiting first, so that the message about another import appears only when
        // there is one. The same query fetches lock_timeout, which has to be put back after the
        // wait.
        QSqlQuery q(Mod::conn());
        Outcome o = Mod::connection().read(q, QStringLiteral("select pg_try_advisory_xact_lock(?), current_setting('lock_timeout')"),
                                           {ImportLock}, Access::Change);
        if (!o || !q.next())
            return o ? Outcome::failure(QStringLiteral("数据库没有回答。")) : o;
        if (q.value(0).toBool())
            return o;
        const QString timeout = q.value(1).toString();
        q.finish();
        Shop::say(QStringLiteral("另一个导入正在写入%1，等它做完……").arg(Server::place()));
        // an import of a million rows takes longer than a counter's five seconds: wait for it
        for (const auto &[sql, value] : {std::pair{"select set_config('lock_timeout', '0', true)", QVariant()},
                                          std::pair{"select pg_advisory_xact_lock(?)", QVariant(ImportLock)},
                                          std::pair{"select set_config('lock_timeout', ?, true)", QVariant(timeout)}}) {
            // Once a step fails the others are skipped. The settings are local to the transaction
            // (the `true` in set_config), so a rollback restores the timeout in that case.
            if (o)
                o = Mod::connection().read(q, QString::fromLatin1(sql), value.isValid() ? QVariantList{value} : QVariantList{},
                                           Access::Change);
            q.finish();
        }
        return o;
    }

    Outcome eachIdentity(const Tables::Table &t, const std::function<bool(const QByteArray *values)> &each) override
    {
        QStringList columns;
        for (int c : t.identity)
            columns << t.columns[c].code;
        m_conn = ServerEngine::handle(Mod::conn());
        if (!m_conn)
            return Outcome::failure(QStringLiteral("数据库没有打开。"));
        // On success PQexec returns as soon as the server is ready to send; the rows are then
        // fetched one by one below, so memory does not grow with the table.
        PGresult *r = PQexec(m_conn, QStringLiteral("copy (select %1 from %2) to stdout").arg(columns.join(QLatin1Char(',')), t.name).toUtf8().constData());
        Outcome o = PQresultStatus(r) == PGRES_COPY_OUT ? Outcome::success() : fault(r);
        PQclear(r);
        if (!o)
            return o;
        QByteArray values[4];
        char *line = nullptr;
        int n = 0;
        bool stopped = false;
        while ((n = PQgetCopyData(m_conn, &line, 0)) > 0) {
            // one row: fields between tabs, a line feed at the end
            const char *p = line, *end = line + n - (n > 0 && line[n - 1] == '\n');
            // Raw tabs are always separators, since COPY escapes those inside values. For "A",
            // tab, "B1", line feed, `end` stops before the line feed, values[0] becomes "A" and
            // values[1], with no further tab, runs to `end` as "B1".
            for (int i = 0; i < int(columns.size()); ++i) {
                const char *tab = static_cast<const char *>(std::memchr(p, '\t', size_t(end - p)));
                const char *stop = tab ? tab : end;
                values[i] = fromCopyField(p, stop - p);
                p = tab ? tab + 1 : end;
            }
            // fromCopyField has copied the values, so the line can go before `each` sees them.
            PQfreemem(line);
            // the rest is read to its end all the same: the connection is then ready again
            stopped = stopped || !each(values);
        }
        // -1 is the normal end of the data, -2 a failed read.
        if (n == -2)
            return lost();
        // Results must be taken until null comes, or the connection stays busy and refuses the
        // next command. An error raised halfway through the COPY shows up here, and the first one
        // is kept.
        while ((r = PQgetResult(m_conn))) {
            if (o && PQresultStatus(r) != PGRES_COMMAND_OK)
                o = fault(r);
            PQclear(r);
        }
        // A server error takes precedence over a stop asked for by `each`.
        return o && stopped ? Outcome::failure(QString()) : o;
    }

    // Written in the import's own transaction, so the identifier is stored exactly when the
    // imported rows are. That is what settle relies on.
    Outcome begin(const QString &id) override
    {
        return Mod::execute(QStringLiteral("insert into vandrel_applied (id) values (?)"), {id});
    }

    Outcome start(const Tables::Table &t, bool replace) override
    {
        m_table = &t;
        m_replace = replace;
        QStringList cols = codes(t);
        QString target = QStringLiteral("%1 (%2)").arg(t.name, cols.join(QLatin1Char(',')));
        if (replace) {
            // The line number goes along because finish counts the replaced lines by it and
            // inserts the new ones in its order.
            QStringList defs{QStringLiteral("line bigint")};
            for (const Tables::Column &c : t.columns)
                defs << c.code + (c.type == Tables::Type::Price ? QStringLiteral(" double precision")
                                  : c.type == Tables::Type::Whole ? QStringLiteral(" bigint")
                                                                  : QStringLiteral(" text"));
            const Outcome o = Mod::execute(QStringLiteral("create temp table vandrel_import (%1) on commit drop").arg(defs.join(QStringLiteral(", "))));
            if (!o)
                return o;
            target = QStringLiteral("vandrel_import (line,%1)").arg(cols.join(QLatin1Char(',')));
        }
        // Set before the COPY starts, because fault and lost read the connection's state through
        // m_conn.
        m_conn = ServerEngine::handle(Mod::conn());
        if (!m_conn)
            return Outcome::failure(QStringLiteral("数据库没有打开。"));
        PGresult *r = PQexec(m_conn, QStringLiteral("copy %1 from stdin").arg(target).toUtf8().constData());
        const bool copying = PQresultStatus(r) == PGRES_COPY_IN;
        const Outcome o = copying ? Outcome::success() : fault(r);
        PQclear(r);
        return o;
    }

    Outcome row(const Tables::Row &row) override
    {
        if (m_replace) {
            m_buffer += QByteArray::number(row.line);
            m_buffer += '\t';
        }
        for (int c = 0; c < m_table->columns.size(); ++c) {
            if (c > 0)
                m_buffer += '\t';
            const Tables::Value &v = row.values[c];
            switch (m_table->columns[c].type) {
            case Tables::Type::Category:
            case Tables::Type::Text:
                copyField(&m_buffer, v.text);
                break;
            case Tables::Type::Price:
                m_buffer += Tables::priceText(v.price);
                break;
            case Tables::Type::Whole:
                m_buffer += QByteArray::number(v.whole);
                break;
            }
        }
        m_buffer += '\n';
        ++m_rows;
        // Sends in pieces of about 256 KB: fewer calls than one per row, without holding the whole
        // file.
        return m_buffer.size() >= (1 << 18) ? flush() : Outcome::success();
    }

    Outcome finish(qint64 *added, qint64 *updated) override
    {
        *added = *updated = 0;
        Outcome o = flush();
        if (!o)
            return o;
        // A null message ends the COPY normally; a text there would make the server abandon it.
        if (PQputCopyEnd(m_conn, nullptr) != 1)
            return lost();
        PGresult *r = PQgetResult(m_conn);
        o = PQresultStatus(r) == PGRES_COMMAND_OK ? Outcome::success() : fault(r);
        PQclear(r);
        // Empties the connection's results, so that the statements below can run on it.
        while ((r = PQgetResult(m_conn)))
            PQclear(r);
        const qint64 rows = m_rows;
        m_rows = 0;
        if (!o)
            return o;
        // COPY takes all rows or none, so the number sent is the number added.
        if (!m_replace) {
            *added = rows;
            return o;
        }
        const Tables::Table &t = *m_table;
        // a table nobody has looked at: the planner needs its size to join it well
        o = Mod::execute(QStringLiteral("analyze vandrel_import"));
        if (!o)
            return o;
        QStringList sets, cols = codes(t);
        for (int c : replaced(t))
            sets << QStringLiteral("%1 = i.%1").arg(t.columns[c].code);
        QSqlQuery q(Mod::conn());
        // Runs before the insert: the other way round, the new rows would match as well and be
        // counted as replaced. `distinct` is there because a line that matches two stored rows is
        // returned twice but counts once.
        o = Mod::connection().write(q, QStringLiteral("with u as (update %1 set %2 from vandrel_import i where %3 returning i.line) "
                                                  "select count(distinct line) from u")
                                       .arg(t.name, sets.join(QStringLiteral(", ")), matching(t, t.name, QStringLiteral("i"))),
                                {});
        if (!o)
            return o;
        *updated = q.next() ? q.value(0).toLongLong() : 0;
        q.finish();
        // the new ones in the file's order: vandrel_row follows it
        o = Mod::connection().write(q, QStringLiteral("insert into %1 (%2) select %2 from vandrel_import i where not exists "
                                                  "(select 1 from %1 where %3) order by i.line")
                                       .arg(t.name, cols.join(QLatin1Char(',')), matching(t, t.name, QStringLiteral("i"))),
                                {});
        if (!o)
            return o;
        *added = q.numRowsAffected();
        // "on commit drop" would come too late for a second file in the same transaction, whose
        // start creates a table of this name again.
        return Mod::execute(QStringLiteral("drop table vandrel_import"));
    }

    bool settle(const QString &id, bool *applied) override
    {
        QCoreApplication::processEvents();  // the broken action ends: the store may connect again
        if (!Mod::reconnect())
            return false;
        // the import's rollback on the new connection finds nothing to roll back: no notice of it
        if (PGconn *c = ServerEngine::handle(Mod::conn()))
            PQsetNoticeProcessor(c, [](void *, const char *) {}, nullptr);
        QSqlQuery q(Mod::conn());
        // A failed query also means "cannot be known", so `applied` is set only from a real
        // answer.
        if (!Mod::connection().read(q, QStringLiteral("select count(*) from vandrel_applied where id = ?"), {id}, Access::Change) || !q.next())
            return false;
        *applied = q.value(0).toLongLong() > 0;
        return true;
    }

private:
    Outcome flush()
    {
        // An empty buffer sends nothing. The buffer is cleared only after libpq has accepted it.
        if (!m_buffer.isEmpty() && PQputCopyData(m_conn, m_buffer.constData(), int(m_buffer.size())) != 1)
            return lost();
        m_buffer.clear();
        return Outcome::success();
    }

    Outcome lost() const
    {
        return Outcome::lost(QStringLiteral("与%1的连接断开了：%2").arg(Server::place(), QString::fromUtf8(PQerrorMessage(m_conn)).trimmed()), false);
    }

    // Must be called before PQclear, as the texts belong to the result. A broken connection is
    // reported as lost rather than as an ordinary failure, because the fate of the transaction may
    // then be open.
    Outcome fault(PGresult *r) const
    {
        const QString text = QString::fromUtf8(PQresultErrorMessage(r));
        if (PQstatus(m_conn) != CONNECTION_OK)
            return lost();
        // The SQLSTATE selects an explanation; where there is none, the server's message stands
        // alone.
        const QString explained = Server::explainState(QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE)), Server::place());
        return Outcome::failure(explained.isEmpty() ? Server::plainMessage(text) : QStringLiteral("%1\n（%2）").arg(explained, Server::plainMessage(text)));
    }

    // Points to the caller's table, which must outlive the file's import; the entries of
    // Tables::all() do.
    const Tables::Table *m_table = nullptr;
    bool m_replace = false;
    pg_conn *m_conn = nullptr;
    QByteArray m_buffer;
    qint64 m_rows = 0;
};

} // namespace

// With no server the file writer is chosen, even if no database is open; its handle() then reports
// that.
std::unique_ptr<Writer> Writer::forEngine()
{
    if (Mod::connection().server())
        return std::make_unique<ServerWriter>();
    return std::make_unique<FileWriter>();
}
