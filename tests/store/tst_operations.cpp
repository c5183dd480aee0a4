/*
 * Runs the stock, price, sale and customer operations against a database filled with known rows
 * and checks both the Outcome and what the tables hold afterwards. A failure comes in two kinds:
 * the operation's own refusal, with refused set, and an error of the database, without it; the
 * digest taken before must then still match. Other tests let another counter change a row between
 * this counter's read and its write. Stock changes must add up with the other's, while a
 * customer's row must be left alone.
 */
#include "store/Mod.h"
#include "store/Operations.h"
#include "store/StockRange.h"
#include "support/TestFolder.h"

#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>
#include <functional>

// The data operations themselves, without a window, on the file and on the server.
namespace {

// Some figures lie close to the ends of a 64-bit number: Top is 1 below the largest, Low 1 above
// the smallest and Near 3 above it, so changes of 1 or 2 decide between fitting and not. N and Nul
// have no figure at all. Changing a row here shifts the expected figures and counts in the tests
// below.
const QString Stock = QStringLiteral(
    "insert into all1 values ('01', 'A', 100, 120, 10);"
    "insert into all1 values ('02', 'B', 50, 60, 3);"
    "insert into all1 values ('03', 'A', 100, 120, 4);"  // a second row of model A
    "insert into all1 values ('04', 'N', 1, 2, null);"
    "insert into all1 values ('05', 'Top', 1, 2, 9223372036854775806);"
    "insert into all1 values ('06', 'Low', 1, 2, -9223372036854775807);"
    "insert into all1 values ('07', 'Near', 1, 2, -9223372036854775805);"
    "insert into software values ('Office', 300, 400, 5);"
    "insert into software values ('Nul', 1, 2, null);"
    "insert into software values ('Top', 1, 2, 9223372036854775806);"
    "insert into software values ('Low', 1, 2, -9223372036854775807);"
    "insert into selldata values ('Office', 300, 400, 2, 800, 200);"
    "insert into selldata values ('A', 100, 120, 1, 120, 20);"
    "insert into client values ('张三', '1', '2', 'z@s', '北京', '店');"
    "insert into client values ('李四', '3', '4', 'l@s', '上海', '厂');");

// customerRowCheck fills %1 with what was not done, the deletion or the change.
const QString ChangedMeanwhile = QStringLiteral(
    "这条记录在窗口读出之后已被另一个柜台修改或删除，%1。\n关闭窗口再打开，就能看到记录现在的内容。");

// The stock of each all1 row in the order of zl, so both rows of model A show up separately. An
// unknown figure is given as -1, which a real stock of -1 would look like too.
QList<qint64> hardware(const TestFolder &f)
{
    QList<qint64> out;
    for (const QVariantList &r : f.rows(QStringLiteral("select sl from all1 order by zl")))
        out << (r.value(0).isNull() ? -1 : r.value(0).toLongLong());
    return out;
}

using Change = std::function<Outcome()>;

} // namespace

// Each test function starts from a TestFolder filled with Stock, so the expected figures do not
// depend on what ran before.
class tst_operations : public QObject
{
    Q_OBJECT
private slots:
    // The changes are stored as functions because this table is built before stockChanges() opens
    // its database; they run there, once the rows are in place.
    void stockChanges_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QVariantList>("params");
        QTest::addColumn<qint64>("expected");
        const QString hw = QStringLiteral("select sum(sl) from all1 where xh = ?");
        const QString sw = QStringLiteral("select sl from software where mc = ?");
        // every row of the model moves (a sum over bigint on the server is a numeric: small figures only)
        QTest::newRow("raise hardware") << Change([] { return Operations::raiseHardwareStock("A", 5, "5"); })
                                        << hw << QVariantList{"A"} << qint64(24);
        // Both rows of A fall by 3, so 10 + 4 becomes 7 + 1 = 8; the raise by 5 above likewise
        // gives 15 + 9 = 24.
        QTest::newRow("lower hardware") << Change([] { return Operations::lowerHardwareStock("A", 3, "3"); })
                                        << hw << QVariantList{"A"} << qint64(8);
        // an unknown figure counts as none
        QTest::newRow("raise unknown") << Change([] { return Operations::raiseHardwareStock("N", 7, "7"); })
                                       << hw << QVariantList{"N"} << qint64(7);
        // Stock may go below zero: 3 and -5 leave -2, and this is no refusal.
        QTest::newRow("negative stock-in") << Change([] { return Operations::raiseHardwareStock("B", -5, "-5"); })
                                           << hw << QVariantList{"B"} << qint64(-2);
        // The limit itself can still be saved: 9223372036854775806 + 1 is the largest figure. It
        // is read without sum(), which is kept for small figures.
        QTest::newRow("up to the top") << Change([] { return Operations::raiseHardwareStock("Top", 1, "1"); })
                                       << "select sl from all1 where xh = ?" << QVariantList{"Top"}
                                       << StockRange::Max;
        QTest::newRow("down to the bottom")
            << Change([] { return Operations::lowerSoftwareStock("Low", 1, "1"); }) << sw << QVariantList{"Low"}
            << StockRange::Min;
        QTest::newRow("raise software") << Change([] { return Operations::raiseSoftwareStock("Office", 4, "4"); })
                                        << sw << QVariantList{"Office"} << qint64(9);
        QTest::newRow("sell software") << Change([] { return Operations::lowerSoftwareStock("Office", 2, "2"); })
                                       << sw << QVariantList{"Office"} << qint64(3);
        // The unknown figure counts as 0, so selling 2 leaves -2.
        QTest::newRow("sell unknown") << Change([] { return Operations::lowerSoftwareStock("Nul", 2, "2"); })
                                      << sw << QVariantList{"Nul"} << qint64(-2);
    }

    void stockChanges()
    {
        QFETCH(Change, change);
        QFETCH(QString, check);
        QFETCH(QVariantList, params);
        QFETCH(qint64, expected);
        TestFolder f(Stock);
        QVERIFY(f.ok());
        const Outcome o = change();
        QVERIFY2(o, qPrintable(o.message));
        // Read back from the database, so the check does not rest on what the operation reported.
        QCOMPARE(f.value(check, params).toLongLong(), expected);
    }

    // The last argument is the quantity as it was typed, and the message repeats it unchanged: the
    // number 2 given with the text "+2" is shown as “+2”.
    void rangeRefusalWritesNothing_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("message");
        const QString top = QStringLiteral("最大 9223372036854775807");
        const QString bottom = QStringLiteral("最小 -9223372036854775808");
        QTest::newRow("hardware past the top")
            << Change([] { return Operations::raiseHardwareStock("Top", 2, "+2"); })
            << QStringLiteral("数量“+2”无法保存：“Top”的数量加上它会超出能保存的范围（%1）。").arg(top);
        QTest::newRow("hardware below the bottom")
            << Change([] { return Operations::lowerHardwareStock("Low", 2, "2"); })
            << QStringLiteral("数量“2”无法保存：“Low”的数量减去它会超出能保存的范围（%1）。").arg(bottom);
        // Adding a negative quantity runs into the lower end: -9223372036854775807 - 2 is below
        // the smallest figure. The sentence still speaks of adding, but names the minimum.
        QTest::newRow("negative stock-in below the bottom")
            << Change([] { return Operations::raiseHardwareStock("Low", -2, "-2"); })
            << QStringLiteral("数量“-2”无法保存：“Low”的数量加上它会超出能保存的范围（%1）。").arg(bottom);
        QTest::newRow("software past the top")
            << Change([] { return Operations::raiseSoftwareStock("Top", 9, "9"); })
            << QStringLiteral("数量“9”无法保存：“Top”的数量加上它会超出能保存的范围（%1）。").arg(top);
        QTest::newRow("software sale below the bottom")
            << Change([] { return Operations::lowerSoftwareStock("Low", 5, "5"); })
            << QStringLiteral("数量“5”无法保存：“Low”的数量减去它会超出能保存的范围（%1）。").arg(bottom);
        // Selling a negative quantity raises the stock, so here the upper end is the one passed:
        // 9223372036854775806 + 3.
        QTest::newRow("negative software sale past the top")
            << Change([] { return Operations::lowerSoftwareStock("Top", -3, "-3"); })
            << QStringLiteral("数量“-3”无法保存：“Top”的数量减去它会超出能保存的范围（%1）。").arg(top);
        // one model out of range stops the whole PC: the models before it stay too
        // a model chosen in two lists falls twice: 2 fits once, not twice
        QTest::newRow("PC with a model twice")
            << Change([] { return Operations::sellPc({"A", "Near", "B", "Near"}, 2, "2"); })
            << QStringLiteral("数量“2”无法保存：“Near”的数量减去它会超出能保存的范围（%1）。").arg(bottom);
        // A and B have room for the sale, Low does not: 2 less than -9223372036854775807 is 1
        // below the smallest figure.
        QTest::newRow("PC with one model at the bottom")
            << Change([] { return Operations::sellPc({"A", "B", "Low"}, 2, "2"); })
            << QStringLiteral("数量“2”无法保存：“Low”的数量减去它会超出能保存的范围（%1）。").arg(bottom);
    }

    void rangeRefusalWritesNothing()
    {
        QFETCH(Change, change);
        QFETCH(QString, message);
        TestFolder f(Stock);
        QVERIFY(f.ok());
        // Taken after Stock is in and before the change, so an equal digest later means that the
        // refused change left nothing.
        const QByteArray before = f.digest();
        const Outcome o = change();
        QVERIFY(!o);
        // Tells the operation's own range refusal from an error of the database, for which refused
        // is false.
        QVERIFY(o.refused);
        QCOMPARE(o.message, message);
        QCOMPARE(f.digest(), before);
        // nothing was left open: the next change goes through
        QVERIFY(Operations::raiseHardwareStock("B", 1, "1"));
        // B goes from 3 to 4, so the refused attempt left no part of itself in the figure either.
        QCOMPARE(f.value("select sl from all1 where xh = 'B'").toLongLong(), qint64(4));
    }

    // A PC sale lowers several models, and they must all fall or none.
    void sellPcIsAllOrNothing()
    {
        TestFolder f(Stock);
        QVERIFY(f.ok());
        // The refusal is limited to model B, which stands between A and N in the sale: a change
        // already made to A has to be taken back.
        QVERIFY(f.refuse(QStringLiteral("update"), QStringLiteral("all1"), QStringLiteral("B 锁定"),
                         QStringLiteral("new.xh = 'B'")));
        const QByteArray before = f.digest();
        const Outcome o = Operations::sellPc({"A", "B", "N"}, 2, "2");
        QVERIFY(!o);
        QVERIFY(!o.refused);
        // The text given to refuse() reaches the operator behind the general words for a database
        // error.
        QCOMPARE(o.message, QStringLiteral("数据库错误：B 锁定"));
        QCOMPARE(f.digest(), before);
        QVERIFY(f.allow(QStringLiteral("update"), QStringLiteral("all1")));
        // The same sale again, now that updates are allowed, shows that the failed one left no
        // open transaction in its way.
        const Outcome sold = Operations::sellPc({"A", "B", "N"}, 2, "2");
        QVERIFY2(sold, qPrintable(sold.message));
        // In the order of zl: A 10 to 8, B 3 to 1, the second row of A 4 to 2, N from unknown to
        // -2. The last three models are not part of the sale and keep their figures.
        QCOMPARE(hardware(f),
                 (QList<qint64>{8, 1, 2, -2, 9223372036854775806, -9223372036854775807, -9223372036854775805}));
        // Still the two rows of Stock: sellPc adds nothing to selldata.
        QCOMPARE(f.value("select count(*) from selldata").toInt(), 2);
    }

    // Each row names the table whose updates are refused and a change that writes to it. The
    // quantities are small, so the range check lets them pass and the database is what says no.
    void refusedWriteLeavesTheDatabaseAlone_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<Change>("change");
        QTest::newRow("stock-in") << "all1" << Change([] { return Operations::raiseHardwareStock("A", 1, "1"); });
        QTest::newRow("hardware prices") << "all1" << Change([] { return Operations::setHardwarePrices("A", 1, 2); });
        QTest::newRow("software stock-in")
            << "software" << Change([] { return Operations::raiseSoftwareStock("Office", 1, "1"); });
        QTest::newRow("software sale")
            << "software" << Change([] { return Operations::lowerSoftwareStock("Office", 1, "1"); });
        QTest::newRow("software prices")
            << "software" << Change([] { return Operations::setSoftwarePrices("Office", 1, 2); });
    }

    void refusedWriteLeavesTheDatabaseAlone()
    {
        QFETCH(QString, table);
        QFETCH(Change, change);
        TestFolder f(Stock);
        QVERIFY(f.ok());
        // No condition is given here, unlike in sellPcIsAllOrNothing, so the refusal is not
        // limited to one model.
        QVERIFY(f.refuse(QStringLiteral("update"), table, QStringLiteral("已冻结")));
        const QByteArray before = f.digest();
        const Outcome o = change();
        QVERIFY(!o);
        QVERIFY(!o.refused);
        QCOMPARE(o.message, QStringLiteral("数据库错误：已冻结"));
        QCOMPARE(f.digest(), before);
    }

    void pricesGoToEveryRowOfTheName()
    {
        TestFolder f(Stock);
        QVERIFY(f.ok());
        QVERIFY(Operations::setHardwarePrices("A", 99.5, 130));
        // Both rows of A take the new prices, while their stock of 10 and 4 stays.
        QCOMPARE(f.rows("select sj, bj, sl from all1 where xh = 'A' order by zl"),
                 (QList<QVariantList>{{99.5, 130.0, 10}, {99.5, 130.0, 4}}));
        // B shows that the change is bound to the name.
        QCOMPARE(f.rows("select sj, bj from all1 where xh = 'B'"), (QList<QVariantList>{{50.0, 60.0}}));
        QVERIFY(Operations::setSoftwarePrices("Office", 310, 420.25));
        QCOMPARE(f.rows("select sj, bj, sl from software where mc = 'Office'"),
                 (QList<QVariantList>{{310.0, 420.25, 5}}));
    }

    // The other counter adds its 2 between this counter's range check and its write:
    // a write that set the figure it had read would lose them.
    void stockChangeIsOneStatement_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("check");
        QTest::addColumn<qint64>("expected");
        // 3 + 2 + 3 = 8. A write based on the 3 read before the other counter's commit would leave
        // 6.
        QTest::newRow("hardware stock-in") << "update all1 set sl = sl + 2 where xh = 'B'"
                                           << Change([] { return Operations::raiseHardwareStock("B", 3, "3"); })
                                           << "select sl from all1 where xh = 'B'" << qint64(8);
        // 3 + 2 - 1 = 4 for B; with the other counter's 2 lost it would be 2.
        QTest::newRow("PC sale") << "update all1 set sl = sl + 2 where xh = 'B'"
                                 << Change([] { return Operations::sellPc({"A", "B"}, 1, "1"); })
                                 << "select sl from all1 where xh = 'B'" << qint64(4);
        // 5 + 2 - 3 = 4; with the other counter's 2 lost it would be 2.
        QTest::newRow("software sale") << "update software set sl = sl + 2 where mc = 'Office'"
                                       << Change([] { return Operations::lowerSoftwareStock("Office", 3, "3"); })
                                       << "select sl from software where mc = 'Office'" << qint64(4);
    }

    void stockChangeIsOneStatement()
    {
        QFETCH(QString, other);
        QFETCH(Change, change);
        QFETCH(QString, check);
        QFETCH(qint64, expected);
        TestFolder f(Stock);
        QVERIFY(f.ok());
        // holding is released once the other counter's change is made but not committed, or has
        // failed; done is released after its commit was tried.
        QSemaphore holding, done;
        QString otherError;
        // the other counter holds its change uncommitted for a moment, on a connection of its own
        QThread *counter = QThread::create([&] {
            {
                // A Qt database connection belongs to the thread that opened it, so the other
                // counter opens its own in here.
                if (!f.openAnother(QStringLiteral("other"))) {
                    otherError = QStringLiteral("no connection");
                    // Released on failure as well, since the test would otherwise wait in
                    // acquire() for good.
                    holding.release();
                    return;
                }
                QSqlDatabase db = QSqlDatabase::database(QStringLiteral("other"));
                QSqlQuery q(db);
                // On SQLite begin immediate takes the write lock at once, where a plain begin
                // would wait for the first write. On the server the update itself locks the row.
                const QString begin = TestFolder::onServer() ? QStringLiteral("begin") : QStringLiteral("begin immediate");
                if (!q.exec(begin) || !q.exec(other))
                    otherError = q.lastError().text();
                holding.release();
                // Leaves the change uncommitted long enough for change() to start meanwhile, so
                // its write has to wait for this commit.
                QThread::msleep(400);
                if (otherError.isEmpty() && !q.exec(QStringLiteral("commit")))
                    otherError = q.lastError().text();
                done.release();
            }
            // Comes after the inner block, because q and db must be gone before their connection
            // is removed.
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        });
        counter->start();
        // Without this wait change() could run before the other counter has changed anything, and
        // the test would show nothing.
        holding.acquire();
        QVERIFY2(otherError.isEmpty(), qPrintable(otherError));
        const Outcome o = change();
        // Once the thread has ended, otherError can be read again and now also tells of a failed
        // commit.
        counter->wait();
        delete counter;
        QVERIFY2(otherError.isEmpty(), qPrintable(otherError));
        QVERIFY2(o, qPrintable(o.message));
        QVERIFY(done.tryAcquire());
        QCOMPARE(f.value(check).toLongLong(), expected);
    }

    void reads()
    {
        TestFolder f(Stock);
        QVERIFY(f.ok());
        std::shared_ptr<Recordset> rows;
        QVERIFY(Operations::readSalesRecord(&rows));
        QCOMPARE(rows->RecordCount(), 2);
        // The names and their order are what callers reach by column number in valueAt().
        QCOMPARE(rows->fieldNames(), (QStringList{"mc", "sj", "bj", "sl", "zje", "lr"}));
        QCOMPARE(rows->valueAt(1, 0).toString(), QStringLiteral("A"));
        QVERIFY(Operations::readSoftwareTitles(&rows));
        QCOMPARE(rows->RecordCount(), 4);
        QCOMPARE(rows->valueAt(0, 0).toString(), QStringLiteral("Office"));
        // Row and column count from 0, so this is sl of the last title, Low. The figure is too
        // large for an exact double and must come through to the last digit.
        QCOMPARE(rows->valueAt(3, 3).toLongLong(), qint64(-9223372036854775807));
        QVERIFY(Operations::readCustomers(&rows));
        QCOMPARE(rows->RecordCount(), 2);
        QVERIFY(rows->isEditable());
        // a failed read keeps the rows it had
        QVERIFY(f.exec("drop table selldata"));
        // A second owner keeps the old Recordset alive, so the comparison below cannot be met by a
        // new one at the same address.
        const std::shared_ptr<Recordset> kept = rows;
        QVERIFY(!Operations::readSalesRecord(&rows));
        // Compares the pointers: the failed read must not have put another Recordset, or none, in
        // its place.
        QCOMPARE(rows, kept);
    }

    void customers()
    {
        TestFolder f(Stock);
        QVERIFY(f.ok());
        std::shared_ptr<Recordset> rows;
        QVERIFY(Operations::readCustomers(&rows));
        const QStringList wang{"王五", "5", "6", "w@s", "广州", "校"};
        QVERIFY(Operations::addCustomer(*rows, wang));
        // The new customer is appended to the rows in memory too and becomes the current row,
        // position 2 counted from 0.
        QCOMPARE(rows->RecordCount(), 3);
        QCOMPARE(rows->position(), 2);
        // The number is the row's place in rows, not a key: 0 is 张三, and 1 below is 李四.
        QVERIFY(Operations::changeCustomer(*rows, 0, {"张三", "11", "2", "z@s", "北京", "店"}));
        QVERIFY(Operations::deleteCustomer(*rows, 1));
        QCOMPARE(f.rows("select xm, dh from client order by xm"),
                 (QList<QVariantList>{{"张三", "11"}, {"王五", "5"}}));
    }

    // Another counter has changed, deleted or replaced the customer on display.
    void customerRowCheck_data()
    {
        // What the other counter does to 李四, the customer in row 1, after this counter has read
        // the rows.
        QTest::addColumn<QString>("other");
        QTest::newRow("changed") << "update client set dh = '9' where xm = '李四'";
        QTest::newRow("deleted") << "delete from client where xm = '李四'";
        // SQLite gives the freed number of the last row to the next new row
        QTest::newRow("replaced") << "delete from client where xm = '李四';"
                                     "insert into client values ('赵六', '7', '8', 'x@s', '深圳', '司')";
    }

    void customerRowCheck()
    {
        QFETCH(QString, other);
        // Deleting and changing are both tried, each on a fresh database, since the other
        // counter's statement needs 李四 as Stock has it.
        for (const bool deleting : {false, true}) {
            TestFolder f(Stock);
            QVERIFY(f.ok());
            std::shared_ptr<Recordset> rows;
            QVERIFY(Operations::readCustomers(&rows));
            // Runs after readCustomers, so rows still holds 李四 as it was.
            QVERIFY(f.exec(other));
            // Taken after the other counter's change, so the comparison below is about this
            // counter's writing alone.
            const QByteArray before = f.digest();
            const Outcome o = deleting ? Operations::deleteCustomer(*rows, 1)
                                       : Operations::changeCustomer(*rows, 1, {"李四", "0", "0", "0", "0", "0"});
            QVERIFY(!o);
            QCOMPARE(o.message, ChangedMeanwhile.arg(deleting ? QStringLiteral("这次没有删除")
                                                               : QStringLiteral("这次修改没有保存")));
            QCOMPARE(f.digest(), before);
            // the rows still hold what was read: the operator's text is not taken for it
            QCOMPARE(rows->valueAt(1, 1).toString(), QStringLiteral("3"));
            // The refused deletion has not removed the row from the list in memory either.
            QCOMPARE(rows->RecordCount(), 2);
        }
    }
};

QTEST_GUILESS_MAIN(tst_operations)
#include "tst_operations.moc"
