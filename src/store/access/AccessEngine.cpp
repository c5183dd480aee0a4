/*
 * Builds an ODBC connection text from the program's folder and opens it as a named Qt connection,
 * which stays registered under that name for later queries.
 */
#include "store/access/AccessEngine.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>

QString AccessEngine::connectionText(const QString &folder)
{
    // The folder goes in three times: C:\shop gives DBQ=C:\shop\data\shujuku.mdb,
    // DefaultDir=C:\shop\data and FILEDSN=C:\shop\data\data.dsn.
    return QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=DBQ=")
        + folder + QStringLiteral("\\data\\shujuku.mdb;DefaultDir=") + folder
        + QStringLiteral("\\data;Driver={Microsoft Access Driver (*.mdb)};DriverId=281;FIL=MS Access;FILEDSN=")
        + folder
        + QStringLiteral("\\data\\data.dsn;MaxBufferSize=2048;MaxScanRows=8;PageTimeout=5;"
                         "SafeTransactions=0;Threads=3;UID=admin;UserCommitSync=Yes;");
}

Outcome AccessEngine::open(const QString &folder, const QString &connection)
{
    // Only the error text outlives the block; the local handle ends with it, since Qt wants no
    // handle left when a connection is removed.
    QString msg;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connection);
        db.setDatabaseName(connectionText(folder));
        if (!db.open(QString(), QString()))
            msg = db.lastError().text();
    }
    if (!msg.isEmpty())
        return Outcome::failure(
            QStringLiteral("无法打开数据库 %1：%2").arg(QDir(folder).filePath(QStringLiteral("data/shujuku.mdb")), msg));
    return Outcome::success();
}
