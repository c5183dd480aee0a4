#include "store/DatabaseFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace DatabaseFile {

QStringList splitStatements(const QString &script)
{
    QStringList out;
    QString current;
    const int n = script.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = script[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // a quoted text or name; a doubled quote stays inside it
            current += c;
            for (++i; i < n; ++i) {
                current += script[i];
                if (script[i] == c) {
                    if (i + 1 < n && script[i + 1] == c) {
                        current += script[++i];
                        continue;
                    }
                    break;
                }
            }
        } else if (c == QLatin1Char('-') && i + 1 < n && script[i + 1] == QLatin1Char('-')) {
            while (i < n && script[i] != QLatin1Char('\n'))
                ++i;
            current += QLatin1Char('\n');
        } else if (c == QLatin1Char(';')) {
            if (!current.trimmed().isEmpty())
                out << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

// Runs the scripts on a new file in one transaction.
static Outcome run(const QString &path, const QStringList &scripts)
{
    const QString name = QStringLiteral("build-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    Outcome result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            result = Outcome::failure(QStringLiteral("无法建立数据库 %1：%2").arg(QDir::toNativeSeparators(path), db.lastError().text()));
        } else {
            QSqlQuery q(db);
            bool ok = q.exec(QStringLiteral("begin"));
            for (const QString &script : scripts) {
                for (const QString &stmt : splitStatements(script)) {
                    if (!ok)
                        break;
                    if (!q.exec(stmt)) {
                        result = Outcome::failure(QStringLiteral("无法建立数据库 %1：这一句没有执行：%2\n（%3）")
                                                      .arg(QDir::toNativeSeparators(path), stmt.left(200), q.lastError().text()));
                        ok = false;
                    }
                }
            }
            if (ok && !q.exec(QStringLiteral("commit"))) {
                result = Outcome::failure(QStringLiteral("无法建立数据库 %1：%2").arg(QDir::toNativeSeparators(path), q.lastError().text()));
                ok = false;
            }
            if (!ok)
                q.exec(QStringLiteral("rollback"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

Outcome create(const QString &path, const QStringList &scripts)
{
    if (QFileInfo::exists(path))
        return Outcome::failure(QStringLiteral("已经存在，不会覆盖：%1").arg(path));
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString partial = path + QStringLiteral(".part");
    QFile::remove(partial);
    Outcome o = run(partial, scripts);
    if (!o) {
        QFile::remove(partial);
        return o;
    }
    // appears whole or not at all
    if (!QFile::rename(partial, path)) {
        QFile::remove(partial);
        return Outcome::failure(QStringLiteral("无法写入：%1").arg(path));
    }
    return o;
}

} // namespace DatabaseFile
