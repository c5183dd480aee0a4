/*
 * Makes database writes fail under the sale, stock, price and customer windows and compares
 * messages, window contents and stored rows before and after. The list from windows() drives it: a
 * test prepares a window while the database still works, notes its state, installs a fault and
 * only then triggers the write. Faults are made inside the database, by triggers, a page limit or
 * a dropped table, so the windows run their ordinary code. A server adds refusals by state and
 * lost connections, and for stock changes the way through the offline queue and back.
 */
#include "assembly/frmdiy.h"
#include "hardware_stock/frmjgsdyj.h"
#include "hardware_stock/frmjh.h"
#include "records/frmkhxx.h"
#include "shell/MDIfrm.h"
#include "software_stock/frmjgsdrj.h"
#include "software_stock/frmjhrj.h"
#include "software_stock/frmscrj.h"
#include "support/Drive.h"
#include "support/MessageBoxAnswerer.h"
#include "support/TestFolder.h"
#include "software_stock/SoftwareStockForm.h"
#include "store/Mod.h"
#include "store/Offline.h"
#include "store/server/Server.h"

#include <QFile>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <functional>

namespace {

// Every stock starts at 10, which lets the sale test find a lowered model with sl <> 10. The four
// hardware models are the ones the frmdiy entry sells together.
const char *const Rows =
    "insert into all1 values ('chip','芯片甲',850,999,10),('mainboard','主板甲',599,699,10),"
    "('mem','内存甲',279,329,10),('box','机箱甲',129,159,10);"
    "insert into software values ('软件甲',100,150,10);"
    "insert into client values ('张伟','010','138','a@b','北京','公司');";

// Flattens the three tables into one value that can be compared before and after a write. The
// fixed row order keeps unchanged data equal, and the \x1f after each value keeps neighbours
// apart: 1 and 23 do not read like 12 and 3.
QByteArray everything(const TestFolder &f)
{
    QByteArray out;
    for (const char *t : {"all1", "software", "client"})
        for (const QVariantList &row : f.rows(QStringLiteral("select * from %1 order by rowid").arg(t)))
            for (const QVariant &v : row)
                out += v.toString().toUtf8() + '\x1f';
    return out;
}

// Every write of `table` from now on fails as the server's `state` says (disk full,
// read only, lock timeout).
bool refuseAll(const TestFolder &f, const QString &table, const QString &state)
{
    // The windows update, insert or delete, so each kind of write needs its own refusal.
    for (const char *event : {"update", "insert", "delete"})
        if (!f.refuse(QString::fromLatin1(event), table, QStringLiteral("服务器拒绝"), QString(), state))
            return false;
    return true;
}

// Every write of `table` from now on ends the server's side of the connection in the
// middle of the statement, before anything is committed.
bool cutEveryWrite(const TestFolder &f, const QString &table)
{
    // Terminating its own backend only sends a signal; the sleep gives the server a point at which
    // to act on it. The return is therefore not reached, and as a before trigger it stops the row
    // from being changed.
    if (!f.exec("create function cut() returns trigger language plpgsql as "
                "'begin perform pg_terminate_backend(pg_backend_pid()); perform pg_sleep(5); return new; end'"))
        return false;
    for (const char *event : {"update", "insert", "delete"})
        if (!f.exec(QStringLiteral("create trigger cut_%1 before %1 on %2 for each row execute function cut()")
                        .arg(QString::fromLatin1(event), table)))
            return false;
    return true;
}

// Every write from now on needs more room than the file may take: SQLite reports a full
// disk. The server says so with its own state.
bool fillTheDisk(const TestFolder &f, const QString &table, int room = 2)
{
    if (TestFolder::onServer())
        return refuseAll(f, table, QStringLiteral("53100"));
    // Gives the growth triggers somewhere to write, apart from the tables that everything()
    // compares.
    if (!f.exec("create table if not exists pad (x blob)"))
        return false;
    for (const char *event : {"update", "insert", "delete"}) {
        // Each changed row also stores a 20000-byte blob. With SQLite's default pages of 4096
        // bytes, a room of 2 is 8192 bytes, so the first changed row already fails.
        const Outcome o = Mod::execute(
            QStringLiteral("create trigger grow_%1_%2 after %2 on %1 begin insert into pad values (randomblob(20000)); end")
                .arg(table, QString::fromLatin1(event)));
        if (!o)
            return false;
    }
    // The page count is read last, so that pad and the triggers do not use up the room. SQLite
    // keeps this limit per connection and not in the file, so it has to be set on the connection
    // the windows write through.
    return f.exec(QStringLiteral("pragma max_page_count=%1").arg(f.value("pragma page_count").toInt() + room));
}

// One window's case, used in a fixed order: prepare, state, the fault, write, state again. The two
// states must be equal after a failed write, so state should include whatever a wrongly cleared
// form would lose.
struct Window {
    QString name;
    QString table;                                        // what its write changes
    std::function<QWidget *(MDIfrm &)> prepare;           // opens it and fills it in
    std::function<QString(QWidget *)> state;              // what the operator sees
    std::function<void(QWidget *)> write;                 // the command that writes
    // One answer for each message box expected, in order; failingWrites also takes the size of
    // this list as the exact number of boxes.
    QList<QMessageBox::StandardButton> answers{QMessageBox::Ok};
};

// The order and the names both matter. failingWrites looks an entry up by its index in a fresh
// list, diskFillsInTheMiddleOfASale takes the first entry as the sale of several models, and the
// names choose which entries get an offline row and which text a lost connection must show.
QList<Window> windows()
{
    QList<Window> w;
    w << Window{"frmdiy", "all1",
                [](MDIfrm &m) {
                    auto *d = m.openChild<frmdiy>();
                    // Four models in one sale, so a failure can fall between two updates and leave
                    // some of them lowered.
                    for (int c : {0, 1, 3, 13})
                        pick(named<QComboBox>(d, "Combo", c), 1);
                    named<QLineEdit>(d, "txtsl")->setText("2");
                    return d;
                },
                [](QWidget *w) {
                    return named<QLineEdit>(w, "txtsl")->text() + named<QComboBox>(w, "Combo", 0)->currentText()
                        + named<QLineEdit>(w, "DiyText", 20)->text();
                },
                [](QWidget *w) { named<QPushButton>(w, "DiyCommand", 1)->click(); }};
    w << Window{"frmjh", "all1",
                [](MDIfrm &m) {
                    auto *j = m.openChild<frmjh>();
                    pick(named<QComboBox>(j, "Combo", 0), 1);
                    named<QLineEdit>(j, "txtsl")->setText("5");
                    return j;
                },
                [](QWidget *w) {
                    // The second list's enabled flag is part of the state, so a form that reset
                    // itself would be noticed even where its texts stayed the same.
                    return named<QComboBox>(w, "Combo", 0)->currentText() + named<QLineEdit>(w, "txtsl")->text()
                        + QString::number(named<QComboBox>(w, "Combo", 1)->isEnabled());
                },
                [](QWidget *w) { named<QPushButton>(w, "cmdok")->click(); }};
    w << Window{"frmjgsdyj", "all1",
                [](MDIfrm &m) {
                    auto *j = m.openChild<frmjgsdyj>();
                    pick(named<QComboBox>(j, "Combo", 0), 1);
                    named<QLineEdit>(j, "txtsl")->setText("700");
                    named<QLineEdit>(j, "txtjj")->setText("800");
                    return j;
                },
                [](QWidget *w) {
                    return named<QComboBox>(w, "Combo", 0)->currentText() + named<QLineEdit>(w, "txtsl")->text()
                        + named<QLineEdit>(w, "txtjj")->text();
                },
                [](QWidget *w) { named<QPushButton>(w, "cmdok")->click(); }};
    // Both windows derive from SoftwareStockForm and use the same control names, so one entry
    // serves for both. The lambda copies sale because it is called after the loop has ended.
    for (bool sale : {false, true}) {
        w << Window{sale ? "frmscrj" : "frmjhrj", "software",
                    [sale](MDIfrm &m) -> QWidget * {
                        // The cast gives both branches a common type; pointers to two sibling
                        // classes have none.
                        SoftwareStockForm *s = sale ? static_cast<SoftwareStockForm *>(m.openChild<frmscrj>())
                                                    : m.openChild<frmjhrj>();
                        pick(named<QComboBox>(s, "cbomc"), 1);
                        named<QLineEdit>(s, "txtsl")->setText("3");
                        return s;
                    },
                    [](QWidget *w) {
                        return named<QComboBox>(w, "cbomc")->currentText() + named<QLineEdit>(w, "txtsl")->text()
                            + named<QLabel>(w, "lbljg")->text();
                    },
                    [](QWidget *w) { named<QPushButton>(w, "cmdok")->click(); }};
    }
    w << Window{"frmjgsdrj", "software",
                [](MDIfrm &m) {
                    auto *s = m.openChild<frmjgsdrj>();
                    pick(named<QComboBox>(s, "cbomc"), 1);
                    named<QLineEdit>(s, "txtsj")->setText("90");
                    named<QLineEdit>(s, "txtbj")->setText("120");
                    return s;
                },
                [](QWidget *w) {
                    return named<QComboBox>(w, "cbomc")->currentText() + named<QLineEdit>(w, "txtsj")->text()
                        + named<QLineEdit>(w, "txtbj")->text();
                },
                [](QWidget *w) { named<QPushButton>(w, "cmdok")->click(); }};
    w << Window{"frmkhxx add", "client",
                [](MDIfrm &m) {
                    auto *k = m.openChild<frmkhxx>();
                    named<QPushButton>(k, "cmdadd")->click();
                    named<QLineEdit>(k, "txtkh", 0)->setText("李娜");
                    named<QLineEdit>(k, "txtkh", 4)->setText("上海");
                    return k;
                },
                [](QWidget *w) {
                    // The mode and the enabled save button show that the window is still adding,
                    // so the operator can save the typed customer again.
                    auto *k = static_cast<frmkhxx *>(w);
                    return named<QLineEdit>(k, "txtkh", 0)->text() + named<QLineEdit>(k, "txtkh", 4)->text() + k->mode
                        + QString::number(named<QPushButton>(k, "cmdsave")->isEnabled());
                },
                [](QWidget *w) { named<QPushButton>(w, "cmdsave")->click(); }};
    // The first box asks whether to delete and gets Yes, the second reports the failure and gets
    // Ok. With any other first answer the write might not be tried at all.
    w << Window{"frmkhxx delete", "client",
                [](MDIfrm &m) { return m.openChild<frmkhxx>(); },
                [](QWidget *w) { return named<QLineEdit>(w, "txtkh", 0)->text(); },
                [](QWidget *w) { named<QPushButton>(w, "cmddel")->click(); },
                {QMessageBox::Yes, QMessageBox::Ok}};
    return w;
}

} // namespace

// A write that fails in the middle of work: the operator is told, the window
// stays as it was, and nothing is half-written.
class tst_faults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { MDIfrm::setProgramEnder([] {}); }

    void failingWrites_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said");
        const auto all = windows();
        // Only the index goes into the data row. The eight windows give 16 rows on SQLite; on a
        // server each has five, and the four stock changes a sixth, 44 in all.
        for (int i = 0; i < all.size(); ++i) {
            QTest::addRow("%s, table dropped", qPrintable(all[i].name)) << i << "drop" << QStringLiteral("缺少");
            QTest::addRow("%s, disk full", qPrintable(all[i].name)) << i << "full" << QStringLiteral("磁盘已满");
            if (!TestFolder::onServer())
                continue;
            // The fault column holds the SQLSTATE itself, which failingWrites passes on to
            // refuseAll for any name it does not know.
            QTest::addRow("%s, read only", qPrintable(all[i].name)) << i << "25006" << QStringLiteral("数据库是只读的");
            QTest::addRow("%s, lock timeout", qPrintable(all[i].name)) << i << "55P03" << QStringLiteral("另一个柜台正在修改");
            QTest::addRow("%s, connection lost", qPrintable(all[i].name)) << i << "lost" << QStringLiteral("与数据库服务器的连接断开了");
            if (QStringList{"frmdiy", "frmjh", "frmjhrj", "frmscrj"}.contains(all[i].name))
                QTest::addRow("%s, connection lost, offline", qPrintable(all[i].name)) << i << "offline" << QString();
        }
    }
    void failingWrites()
    {
        QFETCH(int, window);
        QFETCH(QString, fault);
        QFETCH(QString, said);
        const Window w = windows()[window];
        TestFolder f(QString::fromUtf8(Rows));
        QVERIFY(f.ok());
        MDIfrm main;
        main.show();
        // The window is opened and filled before the fault is installed, so its lists load
        // normally and only the write meets the failure.
        QWidget *form = w.prepare(main);
        const QString shown = w.state(form);
        if (fault == "drop")
            QVERIFY(f.exec(QStringLiteral("drop table %1").arg(w.table)));
        else if (fault == "full")
            QVERIFY(fillTheDisk(f, w.table));
        else if (fault == "lost" || fault == "offline")
            QVERIFY(cutEveryWrite(f, w.table));
        else
            QVERIFY(refuseAll(f, w.table, fault));
        // Returned directly, since takenOffline has its own checks and message answers; a failed
        // check there leaves nothing further to run here.
        if (fault == "offline")
            return takenOffline(f, main, w, form);
        // without an offline copy the counter cannot go offline: the outcome is named as it stands
        if (fault == "lost")
            QVERIFY(QFile::remove(Offline::copyPath()));
        // A dropped table cannot be read, so that fault is judged by the message and the window
        // alone.
        const QByteArray before = fault == "drop" ? QByteArray() : everything(f);

        MessageBoxAnswerer a(w.answers);
        w.write(form);
        // An exact count, so a failure that is reported twice is caught as well as one that is not
        // reported.
        QCOMPARE(a.count(), w.answers.size());
        QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
        QVERIFY2(a.lastText().contains(said), qPrintable(a.lastText()));
        // a stock change's transaction (with its identifier) died with the connection; a lone
        // price or customer write may have been applied
        if (fault == "lost")
            QVERIFY2(a.lastText().contains(w.table == "client" || w.name.startsWith("frmjgsd")
                                               ? QStringLiteral("可能已经保存，也可能没有")
                                               : QStringLiteral("这次操作没有完成，什么也没有改动。")),
                     qPrintable(a.lastText()));
        QCOMPARE(w.state(form), shown);
        // After a lost connection the rows can only be compared once it is open again. The cutting
        // triggers are still in place, but they act on writes and not on this reading.
        if (!Mod::isOpen())
            QVERIFY(Mod::reconnect());  // the window's next action would
        if (fault != "drop")
            QCOMPARE(everything(f), before);
        // The failed write must not have closed the window or opened another.
        QCOMPARE(named<QMdiArea>(&main, "MDIClient")->subWindowList().size(), 1);
    }

    // A stock change whose connection is lost, on a counter with its offline copy: the
    // counter goes offline and queues it, and says only that; the queue settles it.
    void takenOffline(const TestFolder &f, MDIfrm &main, const Window &w, QWidget *form)
    {
        // A connection of the test's own, so the server's rows can still be read while the program
        // works offline.
        QVERIFY(f.openAnother("faults-direct"));
        // The query lives only inside the lambda, so none is left using the connection when it is
        // removed at the end.
        const auto server = [] {
            QSqlQuery q(QSqlDatabase::database("faults-direct"));
            QStringList out;
            for (const char *t : {"all1", "software"})
                if (q.exec(QStringLiteral("select * from %1 order by vandrel_row").arg(t)))
                    while (q.next())
                        for (int c = 0; c < q.record().count(); ++c)
                            out << q.value(c).toString();
            return out;
        };
        const QStringList before = server();
        MessageBoxAnswerer a(w.answers);
        w.write(form);
        // Waits with the event loop running, as the message may come only after the click has
        // returned.
        QTRY_COMPARE(a.count(), w.answers.size());
        QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
        QVERIFY2(a.lastText().startsWith(QStringLiteral("与") + Server::place() + QStringLiteral("的连接断开了，现在离线工作。")),
                 qPrintable(a.lastText()));
        QVERIFY(!a.lastText().contains(QStringLiteral("可能已经保存")));
        QVERIFY(Offline::isOffline());
        QCOMPARE(main.windowTitle(), QStringLiteral("Vandrel（离线）"));
        QCOMPARE(Offline::queued().size(), 1);
        // The change exists only in the queue so far; the server must not have taken any of it.
        QCOMPARE(server(), before);
        {
            // A block of its own, so the query is gone before its connection is removed.
            QSqlQuery q(QSqlDatabase::database("faults-direct"));
            // The cascade also drops the three triggers that call cut(). Without this the queued
            // change would be cut off again when it is sent.
            QVERIFY(q.exec(QStringLiteral("drop function cut() cascade")));
        }
        Offline::tryServer();
        QVERIFY(!Offline::isOffline());
        // One more box than before: the report that the server is back and the queued operation
        // has been delivered.
        QTRY_COMPARE(a.count(), w.answers.size() + 1);
        QVERIFY2(a.lastText().startsWith(Server::place() + QStringLiteral("又连上了，不再离线工作。\n离线时记下的 1 笔操作已经送到服务器。")),
                 qPrintable(a.lastText()));
        QVERIFY(Offline::queued().isEmpty());
        // Together with the empty queue this shows that the change was applied and not merely
        // dropped.
        QVERIFY(server() != before);
        QSqlDatabase::removeDatabase("faults-direct");
    }

    void diskFillsInTheMiddleOfASale()
    {
        TestFolder f(QString::fromUtf8(Rows));
        QVERIFY(f.ok());
        MDIfrm main;
        main.show();
        const Window w = windows().first();
        QWidget *form = w.prepare(main);
        // On a server the refusal spares 芯片甲, so its update can pass before another model's fails.
        // On SQLite a room of 8 pages does the same by size: at 4096 bytes each they hold 32768
        // bytes, enough for one blob of 20000 but not for two.
        if (TestFolder::onServer())
            QVERIFY(f.refuse("update", "all1", QStringLiteral("服务器拒绝"), QStringLiteral("new.xh <> '芯片甲'"),
                             QStringLiteral("53100")));
        else
            QVERIFY(fillTheDisk(f, "all1", 8));
        if (!TestFolder::onServer()) {
            // room for the first model's update, not for all four
            Mod::Transaction t;
            // Setting sl to itself changes no stock but still fires the growth trigger, so this
            // tries out the room without altering the rows. The transaction is never committed and
            // ends with the block, before the sale starts.
            QVERIFY(Mod::execute("update all1 set sl=sl where xh=?", {QStringLiteral("芯片甲")}));
            QVERIFY(!Mod::execute("update all1 set sl=sl where xh<>?", {QStringLiteral("芯片甲")}));
        }
        const QByteArray before = everything(f);
        MessageBoxAnswerer a(QMessageBox::Ok);
        w.write(form);
        // One message for the whole sale, not one for each model.
        QCOMPARE(a.count(), 1);
        QVERIFY2(a.lastText().contains(QStringLiteral("磁盘已满")), qPrintable(a.lastText()));
        QCOMPARE(everything(f), before);  // no model was lowered
        // Does not depend on the snapshot: the sale is for 2, so a model that had been lowered
        // would stand at 8.
        QCOMPARE(f.value("select count(*) from all1 where sl <> 10").toInt(), 0);
    }
};

QTEST_MAIN(tst_faults)
#include "tst_faults.moc"
