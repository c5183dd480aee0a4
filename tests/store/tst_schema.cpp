// The scripts that make a database (data/schema.sql, data/pg_schema.sql) make exactly the
// tables that the store's one definition gives, column for column and index for index.
#include "store/offline/AppliedIndex.h"
#include "store/server/Server.h"
#include "store/Schema.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The script's statements without its comments, each on one line with single blanks.
QStringList statementsOf(const QString &file)
{
    QFile f(QStringLiteral(VANDREL_SOURCE_DIR "/") + file);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read ") + file};
    QString text = QString::fromUtf8(f.readAll());
    text.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
    QStringList out;
    for (QString s : text.split(QLatin1Char(';'))) {
        s = s.simplified();
        s.replace(QStringLiteral("( "), QStringLiteral("("));
        s.replace(QStringLiteral(" )"), QStringLiteral(")"));
        s.replace(QStringLiteral(" ,"), QStringLiteral(","));
        if (!s.isEmpty())
            out << s;
    }
    return out;
}

} // namespace

class SchemaTest : public QObject
{
    Q_OBJECT

private slots:
    void theFileScriptIsTheDefinition()
    {
        QStringList made;
        for (const Schema::Table &t : Schema::all())
            made << Schema::sqliteStatements(t, false);
        QCOMPARE(statementsOf(QStringLiteral("data/schema.sql")), made);
    }

    // the server's script has the five tables first, then the program's own table of applied
    // changes with the index that the counters give a table made without it
    void theServerScriptIsTheDefinition()
    {
        QStringList made;
        for (const Schema::Table &t : Schema::all())
            made << Schema::serverStatements(t, Server::RowColumn);
        const QStringList script = statementsOf(QStringLiteral("data/pg_schema.sql"));
        QCOMPARE(script.mid(0, made.size()), made);
        QCOMPARE(script.mid(made.size()),
                 (QStringList{QStringLiteral("create table vandrel_applied (id text primary key, at timestamptz not null default now())"),
                              AppliedIndex::statement()}));
    }

    void theFiveTables()
    {
        QCOMPARE(Schema::names(), (QStringList{"all1", "software", "zhonglei", "client", "selldata"}));
        QCOMPARE(Schema::find("all1")->columnNames(), (QStringList{"zl", "xh", "sj", "bj", "sl"}));
        QCOMPARE(Schema::sqliteStatements(*Schema::find("software"), true),
                 (QStringList{"create table if not exists software (mc text, sj real, bj real, sl integer)",
                              "create index if not exists software_mc on software (mc)"}));
        QVERIFY(!Schema::find("vandrel_applied"));
    }
};

QTEST_GUILESS_MAIN(SchemaTest)
#include "tst_schema.moc"
