#include "support/TestFolder.h"
#include "store/DatabaseFile.h"
#include "store/Mod.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtDebug>

static QString readSource(const QString &relative)
{
    QFile f(QStringLiteral(VANDREL_SOURCE_DIR "/") + relative);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(f.fileName()));
    return QString::fromUtf8(f.readAll());
}

QString TestFolder::schemaSql() { return readSource(QStringLiteral("data/schema.sql")); }
QString TestFolder::demoSql() { return readSource(QStringLiteral("data/demo.sql")); }

TestFolder::TestFolder(const QString &extraSql, bool withSchema)
{
    QStringList scripts;
    if (withSchema)
        scripts << schemaSql();
    if (!extraSql.isEmpty())
        scripts << extraSql;
    m_outcome = DatabaseFile::create(dbPath(), scripts);
    Mod::setProgramFolder(m_dir.path());
    if (m_outcome)
        m_outcome = Mod::OpenDatabase();
}

TestFolder::~TestFolder()
{
    Mod::closeDatabase();
}

QString TestFolder::dbPath() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("data/shujuku.db"));
}

QList<QVariantList> TestFolder::rows(const QString &sql, const QVariantList &params) const
{
    QList<QVariantList> out;
    QSqlQuery q(Mod::conn());
    if (!q.prepare(sql)) {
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
    return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
}

bool TestFolder::exec(const QString &sql) const
{
    QSqlQuery q(Mod::conn());
    for (const QString &stmt : DatabaseFile::splitStatements(sql)) {
        if (!q.exec(stmt)) {
            qWarning() << "exec failed:" << stmt << q.lastError().text();
            return false;
        }
    }
    return true;
}
