/*
 * Builds a throwaway program folder with a database for each test and opens the program's
 * connection on it. The constructor closes the earlier connection, loads the scripts into a SQLite
 * file or, with VANDREL_TEST_PG set, into this process's own PostgreSQL database, then sets the
 * program folder and opens through Mod. The server side keeps two named connections for the life
 * of the process: one creates and drops the database, the other refills it for each fixture. The
 * query helpers run the tests' SQL through Mod::conn(), rewriting it for the server first.
 */
#include "support/TestFolder.h"
#include "store/DatabaseFile.h"
#include "store/Mod.h"
#include "store/Offline.h"
#include "store/server/Server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtDebug>

// The build's source folder, or the copy that support/as-shop-user.sh names.
static QString readSource(const QString &relative)
{
    QFile f(qEnvironmentVariable("VANDREL_SOURCE_DIR", QStringLiteral(VANDREL_SOURCE_DIR)) + QLatin1Char('/') + relative);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(f.fileName()));
    return QString::fromUtf8(f.readAll());
}

QString TestFolder::schemaSql() { return readSource(QStringLiteral("data/schema.sql")); }
QString TestFolder::demoSql() { return readSource(QStringLiteral("data/demo.sql")); }

bool TestFolder::onServer()
{
    return !qEnvironmentVariableIsEmpty("VANDREL_TEST_PG");
}

namespace {

const QString AdminConnection = QStringLiteral("testfolder-admin");
const QString SetupConnection = QStringLiteral("testfolder-setup");

// "host=h port=5432 dbname='a b' user=u": libpq's key=value form
QHash<QString, QString> conninfo()
{
    QHash<QString, QString> out;
    const QString text = qEnvironmentVariable("VANDREL_TEST_PG");
    // The second capture is either a quoted value, in which a backslash takes the next character
    // with it, or a run without spaces, so dbname='a b' keeps its space.
    static const QRegularExpression pair(QStringLiteral("(\\w+)\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'|\\S*)"));
    for (auto it = pair.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        QString v = m.captured(2);
        if (v.startsWith(QLatin1Char('\'')))
            v = v.mid(1, v.size() - 2).replace(QRegularExpression(QStringLiteral("\\\\(.)")), QStringLiteral("\\1"));
        out.insert(m.captured(1).toLower(), v);
    }
    if (out.contains(QStringLiteral("password")))
        qFatal("VANDREL_TEST_PG must not carry the password: put it in the file that PGPASSFILE names");
    return out;
}

// "insert into T values ..." fills T's columns in order; on the server a column added
// later stands after vandrel_row, so name the columns that the values are meant for.
QString withColumnList(const QSqlDatabase &db, const QString &stmt)
{
    // Matches just the form without a column list; the lookahead leaves values or select in the
    // remainder, so insert into T values (1,2) becomes insert into T (a,b) values (1,2) with the
    // names quoted.
    static const QRegularExpression insert(QStringLiteral("^\\s*insert\\s+into\\s+([A-Za-z_]\\w*)\\s+(?=(values|select)\\b)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto m = insert.match(stmt);
    if (!m.hasMatch())
        return stmt;
    QSqlQuery q(db);
    // to_regclass gives null for a table that does not exist, so the list stays empty, the
    // statement goes on unchanged and the server reports the missing table itself. Positive attnum
    // leaves out system columns.
    q.prepare(QStringLiteral("select attname from pg_attribute where attrelid = to_regclass(?) "
                             "and attnum > 0 and not attisdropped and attname <> ? order by attnum"));
    q.addBindValue(m.captured(1));
    q.addBindValue(Server::RowColumn);
    QStringList columns;
    if (q.exec())
        while (q.next())
            columns << Mod::quoteIdentifier(q.value(0).toString());
    if (columns.isEmpty())
        return stmt;
    return QStringLiteral("insert into %1 (%2) ").arg(m.captured(1), columns.join(QLatin1Char(','))) + stmt.mid(m.capturedEnd());
}

QString processDatabase()
{
    // With dbname=vandrel_test, process 4711 works in vandrel_test_p4711. The name stands unquoted
    // in create and drop but is given literally when connecting, so the base must be a plain
    // lower-case identifier.
    const QString base = conninfo().value(QStringLiteral("dbname"), QStringLiteral("vandrel_test"));
    return QStringLiteral("%1_p%2").arg(base).arg(QCoreApplication::applicationPid());
}

bool connect(const QString &name, const QString &database)
{
    const auto info = conninfo();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(info.value(QStringLiteral("host")));
    db.setPort(info.value(QStringLiteral("port"), QStringLiteral("-1")).toInt());
    db.setUserName(info.value(QStringLiteral("user")));
    db.setDatabaseName(database);
    if (info.contains(QStringLiteral("sslmode")))
        db.setConnectOptions(QStringLiteral("sslmode=") + info.value(QStringLiteral("sslmode")));
    if (!db.open()) {
        qWarning() << "test server:" << db.lastError().text();
        return false;
    }
    QSqlQuery quiet(db);
    // Dropping a schema with cascade would otherwise raise notices about the objects it takes
    // along. The setting lasts for one session, so setupConnection repeats it after reopening.
    quiet.exec(QStringLiteral("set client_min_messages = warning"));
    return true;
}

void dropProcessDatabase()
{
    // The setup connection is in the database to be dropped, so it goes first; the drop itself
    // runs from the admin connection, which is in another database.
    if (QSqlDatabase::contains(SetupConnection)) {
        QSqlDatabase::database(SetupConnection, false).close();
        QSqlDatabase::removeDatabase(SetupConnection);
    }
    if (QSqlDatabase::contains(AdminConnection)) {
        {
            // The inner block ends the handle and the query before removeDatabase, which needs no
            // copy of the connection still in use.
            QSqlDatabase admin = QSqlDatabase::database(AdminConnection, false);
            QSqlQuery q(admin);
            q.exec(QStringLiteral("drop database if exists %1 with (force)").arg(processDatabase()));
            admin.close();
        }
        QSqlDatabase::removeDatabase(AdminConnection);
    }
}

// The database of this test process on the server, made at its first fixture
// and dropped when the process ends, so that test programs run side by side.
QSqlDatabase setupConnection(QString *error)
{
    if (!QSqlDatabase::contains(SetupConnection)) {
        const auto info = conninfo();
        if (!connect(AdminConnection, info.value(QStringLiteral("dbname"), QStringLiteral("vandrel_test")))) {
            *error = QStringLiteral("cannot reach the test server of VANDREL_TEST_PG");
            return {};
        }
        QSqlQuery q(QSqlDatabase::database(AdminConnection, false));
        // A process killed before its clean-up may have left a database of this name, since
        // process ids come round again.
        q.exec(QStringLiteral("drop database if exists %1 with (force)").arg(processDatabase()));
        if (!q.exec(QStringLiteral("create database %1").arg(processDatabase()))) {
            *error = q.lastError().text();
            return {};
        }
        // Runs when the application object is destroyed; registered after create succeeded, and
        // once, as later fixtures find SetupConnection registered.
        qAddPostRoutine(dropProcessDatabase);
        if (!connect(SetupConnection, processDatabase())) {
            *error = QStringLiteral("cannot reach the test database");
            return {};
        }
    }
    QSqlDatabase db = QSqlDatabase::database(SetupConnection, false);
    // a server restarted (or crashed) under the test ended the connection: made again
    if (!QSqlQuery(db).exec(QStringLiteral("select 1"))) {
        db.close();
        if (!db.open()) {
            *error = QStringLiteral("cannot reach the test database");
            return {};
        }
        QSqlQuery(db).exec(QStringLiteral("set client_min_messages = warning"));
    }
    return db;
}

Outcome loadOnServer(const QString &folder, const QStringList &scripts)
{
    const auto info = conninfo();
    QDir(folder).mkpath(QStringLiteral("data"));
    QFile dsn(QDir(folder).filePath(QStringLiteral("data/data.dsn")));
    if (!dsn.open(QIODevice::WriteOnly))
        return Outcome::failure(QStringLiteral("cannot write ") + dsn.fileName());
    // Names the process's own database, not the dbname of VANDREL_TEST_PG, so the program under
    // test works on what is loaded below.
    QString text = QStringLiteral("[ODBC]\nDRIVER=PostgreSQL Unicode\nSERVER=%1\nPORT=%2\nDATABASE=%3\nUID=%4\n")
                       .arg(info.value(QStringLiteral("host")), info.value(QStringLiteral("port")), processDatabase(),
                            info.value(QStringLiteral("user")));
    if (info.contains(QStringLiteral("sslmode")))
        text += QStringLiteral("SSLMODE=%1\n").arg(info.value(QStringLiteral("sslmode")));
    dsn.write(text.toUtf8());
    dsn.close();

    QString error;
    QSqlDatabase db = setupConnection(&error);
    if (!error.isEmpty())
        return Outcome::failure(error);
    QSqlQuery q(db);
    // a fresh start: whatever the last fixture made (tables, triggers, functions) goes
    QStringList statements = {QStringLiteral("begin"), QStringLiteral("drop schema public cascade"),
                              QStringLiteral("create schema public")};
    for (const QString &script : scripts)
        statements << DatabaseFile::splitStatements(script);
    // One transaction holds the drop, the schema and the rows: a failing statement brings back the
    // last fixture's contents, and the rollback makes the kept connection usable for the next one.
    // withColumnList looks tables up on this same connection and so sees those the script has just
    // made.
    for (const QString &stmt : statements) {
        if (!q.exec(withColumnList(db, stmt))) {
            // Read before the rollback, since that exec replaces the query's last error.
            const QString why = q.lastError().text();
            q.exec(QStringLiteral("rollback"));
            return Outcome::failure(QStringLiteral("%1\n%2").arg(why, stmt.left(200)));
        }
    }
    if (!q.exec(QStringLiteral("commit")))
        return Outcome::failure(q.lastError().text());
    return Outcome::success();
}

} // namespace

TestFolder::TestFolder(const QString &extraSql, bool withSchema)
{
    QStringList scripts;
    if (withSchema)
        scripts << (onServer() ? readSource(QStringLiteral("data/pg_schema.sql")) : schemaSql());
    if (!extraSql.isEmpty())
        scripts << extraSql;
    Mod::closeDatabase();
    m_outcome = onServer() ? loadOnServer(m_dir.path(), scripts) : DatabaseFile::create(dbPath(), scripts);
    Mod::setProgramFolder(m_dir.path());
    // The open is skipped when loading failed, so error() keeps the first reason. It takes no path
    // and relies on the folder set just before.
    if (m_outcome)
        m_outcome = Mod::OpenDatabase();
    if (m_outcome && !waitForTheCopy())
        m_outcome = Outcome::failure(QStringLiteral("the offline copy was not made within 20 s"));
}

bool TestFolder::waitForTheCopy()
{
    QElapsedTimer waited;
    waited.start();
    while (!Offline::copyCaughtUp() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return Offline::copyCaughtUp();
}

TestFolder::~TestFolder()
{
    // The connection closes before m_dir, destroyed after this body, removes the folder with the
    // database file in it.
    Mod::closeDatabase();
}

QString TestFolder::dbPath() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("data/shujuku.db"));
}

QString TestFolder::forEngine(const QString &sql)
{
    if (!onServer())
        return sql;
    static const QRegularExpression rowid(QStringLiteral("\\browid\\b"), QRegularExpression::CaseInsensitiveOption);
    // Column lists come first, on the text as the test wrote it; then rowid is replaced wherever
    // it stands as a whole word, string literals included; last, Server::inRowOrder may rewrite
    // the result.
    QString text = withColumnList(Mod::conn(), sql);
    text.replace(rowid, Server::RowColumn);
    Server::Rewrite r;
    if (!Server::inRowOrder(text, &r))
        return text;
    return r.sql;
}

QList<QVariantList> TestFolder::rows(const QString &sql, const QVariantList &params) const
{
    QList<QVariantList> out;
    QSqlQuery q(Mod::conn());
    if (!q.prepare(forEngine(sql))) {
        qWarning() << "prepare failed:" << sql << q.lastError().text();
        return out;
    }
    for (const QVariant &p : params)
        q.addBindValue(p);
    if (!q.exec()) {
        qWarning() << "exec failed:" << sql << q.lastError().text();
        return out;
    }
    while (q.next()) {
        QVariantList row;
        for (int c = 0; c < q.record().count(); ++c)
            row << q.value(c);
        out << row;
    }
    return out;
}

QVariant TestFolder::value(const QString &sql, const QVariantList &params) const
{
    const auto r = rows(sql, params);
    // An invalid QVariant stands for no row as well as for a failed query, and its toInt() is 0;
    // the warning from rows() tells the two apart.
    return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
}

bool TestFolder::exec(const QString &sql) const
{
    QSqlQuery q(Mod::conn());
    for (const QString &stmt : DatabaseFile::splitStatements(sql)) {
        // Statements run one by one without a transaction of their own, so those before a failing
        // one stay in effect.
        if (!q.exec(forEngine(stmt))) {
            qWarning() << "exec failed:" << stmt << q.lastError().text();
            return false;
        }
    }
    return true;
}

bool TestFolder::refuse(const QString &event, const QString &table, const QString &message, const QString &when,
                        const QString &sqlState) const
{
    // Quotes double once for each literal the message stands in: it's becomes it''s for SQLite and
    // it''''s on the server, where the raise text lies inside the quoted function body. There a %
    // is a placeholder to raise exception, so message must not hold one.
    QString quoted = message;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    QStringList statements;
    if (!onServer()) {
        // One arg() call fills the four markers together, so a %1 in message is not taken for a
        // marker. SQLite trigger names are unique in the database, so one refusal per event can
        // stand at a time on the file.
        statements << QStringLiteral("create trigger refuse_%1 before %1 on %2 %3 begin select raise(abort, '%4'); end")
                          .arg(event, table, when.isEmpty() ? QString() : QStringLiteral("when ") + when, quoted);
    } else {
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));  // once more: inside the function's text
        const QString state = sqlState.isEmpty() ? QString() : QStringLiteral(" using errcode = ''%1''").arg(sqlState);
        statements << QStringLiteral("create function refuse_%1_%2() returns trigger language plpgsql as "
                                     "'begin raise exception ''%3''%4; end'")
                          .arg(event, table, quoted, state)
                   << QStringLiteral("create trigger refuse_%1 before %1 on %2 for each row %3 execute function refuse_%1_%2()")
                          .arg(event, table, when.isEmpty() ? QString() : QStringLiteral("when (%1)").arg(when));
    }
    QSqlQuery q(Mod::conn());
    for (const QString &stmt : statements) {
        if (!q.exec(stmt)) {
            qWarning() << "exec failed:" << stmt << q.lastError().text();
            return false;
        }
    }
    return true;
}

bool TestFolder::allow(const QString &event, const QString &table) const
{
    QSqlQuery q(Mod::conn());
    // PostgreSQL names a trigger within its table, SQLite within the whole database, hence the
    // table in one form alone.
    const QString stmt = onServer() ? QStringLiteral("drop trigger refuse_%1 on %2").arg(event, table)
                                    : QStringLiteral("drop trigger refuse_%1").arg(event);
    if (!q.exec(stmt)) {
        qWarning() << "exec failed:" << stmt << q.lastError().text();
        return false;
    }
    return true;
}

bool TestFolder::openAnother(const QString &name) const
{
    if (onServer()) {
        const Outcome o = Server::open(Server::readDsn(Server::dsnPath()), name);
        if (!o)
            qWarning() << "another connection:" << o.message;
        return o.ok;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(dbPath());
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        qWarning() << "another connection:" << db.lastError().text();
        return false;
    }
    return true;
}

QByteArray TestFolder::digest() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!onServer()) {
        QFile f(dbPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        hash.addData(f.readAll());
        return hash.result();
    }
    QSqlQuery tables(Mod::conn());
    // Tables by name and rows by ctid, their physical place, give the same order when nothing was
    // written in between.
    if (!tables.exec(QStringLiteral("select tablename from pg_tables where schemaname = 'public' order by tablename")))
        return {};
    QStringList names;
    while (tables.next())
        names << tables.value(0).toString();
    for (const QString &t : names) {
        QSqlQuery q(Mod::conn());
        // xmin: the transaction that wrote this version of the row
        if (!q.exec(QStringLiteral("select xmin::text, * from %1 order by ctid").arg(Mod::quoteIdentifier(t))))
            return {};
        hash.addData(t.toUtf8());
        // The separator keeps neighbouring fields apart: without it ab, c and a, bc would hash
        // alike.
        while (q.next())
            for (int c = 0; c < q.record().count(); ++c)
                hash.addData((q.value(c).toString() + QLatin1Char('\x1f')).toUtf8());
    }
    return hash.result();
}
