/*
 * Opens the Access database through Qt's ODBC driver and reports a failure as an Outcome with the
 * driver's text.
 */
#include "store/AccessEngine.h"
#include "store/Mod.h"

#include <QSqlDatabase>
#include <QSqlError>

Outcome AccessEngine::open(const QString &folder, const QString &connection)
{
    QString msg;
    {
        // Qt keeps the connection registered under its name after this local handle goes out of
        // scope.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connection);
        db.setDatabaseName(Mod::accessConnectionText(folder));
        if (!db.open(QString(), QString()))
            msg = db.lastError().text();
    }
    if (!msg.isEmpty())
        return Outcome::failure(QStringLiteral("无法打开数据库 %1：%2").arg(Mod::accessDatabasePath(), msg));
    return Outcome::success();
}
