// Two counters on one customer: counter A shows customer X while counter B, a
// process of its own with its own connection and window, deletes or changes X
// (and adds Y, which on the file gets X's freed rowid). A's Save or Delete then
// touches nothing and says so; where B left X alone, A's change goes through.
#include "records/frmkhxx.h"
#include "store/Mod.h"
#include "support/CounterProcess.h"
#include "support/Drive.h"
#include "support/MessageBoxAnswerer.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <cstdio>

namespace {

// X is the last customer, with empty columns (NULL) and a number kept as text.
const char *const Customers =
    "insert into client values ('甲','1','11','a@x','路1','厂1'),('乙','2','22','b@x','路2','厂2'),"
    "('X',NULL,'13912345678',NULL,'2.5','');";

const QString Refused = QStringLiteral(
    "这条记录在窗口读出之后已被另一个柜台修改或删除，%1。\n关闭窗口再打开，就能看到记录现在的内容。");

void click(QPushButton *b)
{
    QTest::mouseClick(b, Qt::LeftButton);
}

QString state(const frmkhxx &f)
{
    QString s;
    for (const char *b : {"cmdadd", "cmdedit", "cmddel", "cmdsave", "cmdtop", "cmdpro", "cmdnext", "cmdend"})
        s += named<QPushButton>(&f, b)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    int readOnly = 0;
    for (int i = 0; i < frmkhxx::DetailCount; ++i)
        readOnly += named<QLineEdit>(&f, "txtkh", i)->isReadOnly();
    return s + (readOnly == 6 ? QStringLiteral(" ro") : QStringLiteral(" rw"));
}

QStringList boxes(const frmkhxx &f)
{
    QStringList out;
    for (int i = 0; i < frmkhxx::DetailCount; ++i)
        out << named<QLineEdit>(&f, "txtkh", i)->text();
    return out;
}

// Steps to the customer named `name`: back to the first, then forward.
bool showCustomer(frmkhxx &f, const QString &name)
{
    while (named<QPushButton>(&f, "cmdpro")->isEnabled())
        click(named<QPushButton>(&f, "cmdpro"));
    while (named<QLineEdit>(&f, "txtkh", 0)->text() != name && named<QPushButton>(&f, "cmdnext")->isEnabled())
        click(named<QPushButton>(&f, "cmdnext"));
    return named<QLineEdit>(&f, "txtkh", 0)->text() == name;
}

// Counter B: its own window on its own connection, driven through its buttons.
// Actions: "delete-add:T" (delete T, add Y), "delete:T", "change:T" (T's e-mail).
int runCounter(const QString &folder, const QString &action)
{
    Mod::setProgramFolder(folder);
    const Outcome opened = Mod::OpenDatabase();
    if (!opened) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(opened.message));
        return 1;
    }
    const QString what = action.section(QLatin1Char(':'), 0, 0);
    const QString target = action.section(QLatin1Char(':'), 1);
    MessageBoxAnswerer yes(QMessageBox::Yes);
    frmkhxx f;
    f.Load();
    f.show();
    if (what == QLatin1String("change")) {
        // 修改 opens after a first save
        click(named<QPushButton>(&f, "cmdadd"));
        named<QLineEdit>(&f, "txtkh", 0)->setText(QStringLiteral("丙"));
        click(named<QPushButton>(&f, "cmdsave"));
    }
    if (!showCustomer(f, target)) {
        std::fprintf(stderr, "no customer %s\n", qPrintable(target));
        return 1;
    }
    if (what == QLatin1String("change")) {
        click(named<QPushButton>(&f, "cmdedit"));
        named<QLineEdit>(&f, "txtkh", 3)->setText(QStringLiteral("b@changed"));
        click(named<QPushButton>(&f, "cmdsave"));
    } else {
        click(named<QPushButton>(&f, "cmddel"));
        if (what == QLatin1String("delete-add")) {
            click(named<QPushButton>(&f, "cmdadd"));
            named<QLineEdit>(&f, "txtkh", 0)->setText(QStringLiteral("Y"));
            named<QLineEdit>(&f, "txtkh", 1)->setText(QStringLiteral("新号"));
            click(named<QPushButton>(&f, "cmdsave"));
        }
    }
    QCoreApplication::processEvents();
    if (yes.count() != (what == QLatin1String("change") ? 0 : 1)) {
        std::fprintf(stderr, "unexpected message: %s\n", qPrintable(yes.lastText()));
        return 1;
    }
    std::printf("done\n");
    return 0;
}

bool runCounterB(const QString &folder, const QString &action)
{
    QProcess b;
    b.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--counter"), folder, action});
    if (!b.waitForFinished(60000))
        return false;
    const QByteArray err = b.readAllStandardError();
    if (b.exitCode() != 0 || b.readAllStandardOutput().trimmed() != "done") {
        qWarning("counter B: %s", err.constData());
        return false;
    }
    return true;
}

QList<QVariantList> clientRows(const TestFolder &t)
{
    return t.rows(QStringLiteral("select xm, dh, shj, email, dz, gzdw from client order by rowid"));
}

} // namespace

class tst_customer_counters : public QObject
{
    Q_OBJECT
private slots:
    void onlyTheRowOnDisplay_data()
    {
        QTest::addColumn<QString>("mine");    // what A does: "delete" X, or "save" an edit
        QTest::addColumn<QString>("target");  // the customer A shows: X, or 丁 that A added
        QTest::addColumn<QString>("other");   // what counter B does meanwhile
        QTest::addColumn<bool>("refused");
        const QList<std::pair<const char *, const char *>> mines = {{"delete", "X"}, {"save", "丁"}};
        for (const auto &[mine, target] : mines) {
            const QString t = QString::fromUtf8(target);
            QTest::addRow("B deletes %s and adds Y, A %s", target, mine) << mine << t << "delete-add:" + t << true;
            QTest::addRow("B deletes %s, A %s", target, mine) << mine << t << "delete:" + t << true;
            QTest::addRow("B changes %s, A %s", target, mine) << mine << t << "change:" + t << true;
            QTest::addRow("B changes another, A %s", mine) << mine << t << QStringLiteral("change:甲") << false;
            QTest::addRow("B does nothing, A %s %s", mine, target) << mine << t << QString() << false;
        }
        // the empty (NULL) columns and the number kept as text still count as what was read
        QTest::newRow("B does nothing, A save X") << "save" << "X" << QString() << false;
    }
    void onlyTheRowOnDisplay()
    {
        QFETCH(QString, mine);
        QFETCH(QString, target);
        QFETCH(QString, other);
        QFETCH(bool, refused);
        TestFolder t(QString::fromUtf8(Customers));
        QVERIFY2(t.ok(), qPrintable(t.error()));

        frmkhxx f;
        f.Load();
        f.show();
        click(named<QPushButton>(&f, "cmdend"));
        QCOMPARE(boxes(f), QStringList({"X", "", "13912345678", "", "2.5", ""}));
        if (mine == QLatin1String("save")) {
            // 修改 opens after a first save: a new customer 丁, the last one
            click(named<QPushButton>(&f, "cmdadd"));
            named<QLineEdit>(&f, "txtkh", 0)->setText(QStringLiteral("丁"));
            click(named<QPushButton>(&f, "cmdsave"));
            QVERIFY(showCustomer(f, target));
        }
        const QStringList shown = boxes(f);
        const qint64 rowOfTarget = t.value(QStringLiteral("select rowid from client where xm = ?"), {target}).toLongLong();

        if (!other.isEmpty())
            QVERIFY(runCounterB(t.path(), other));
        const QList<QVariantList> afterB = clientRows(t);
        if (other.startsWith(QLatin1String("delete-add")) && !TestFolder::onServer()) {
            // the fault this guards against: Y now has the rowid of the row on display
            QCOMPARE(t.value(QStringLiteral("select rowid from client where xm = 'Y'")).toLongLong(), rowOfTarget);
        }

        const QString before = state(f);
        MessageBoxAnswerer a({QMessageBox::Yes, QMessageBox::Ok});
        if (mine == QLatin1String("delete")) {
            click(named<QPushButton>(&f, "cmddel"));
        } else {
            click(named<QPushButton>(&f, "cmdedit"));
            retype(named<QLineEdit>(&f, "txtkh", 1), QStringLiteral("555"));
            click(named<QPushButton>(&f, "cmdsave"));
        }
        QCoreApplication::processEvents();

        const bool deleting = mine == QLatin1String("delete");
        if (refused) {
            QCOMPARE(a.count(), deleting ? 2 : 1);
            QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
            QCOMPARE(a.last().icon, QMessageBox::Warning);
            QCOMPARE(a.lastText(), Refused.arg(deleting ? QStringLiteral("这次没有删除") : QStringLiteral("这次修改没有保存")));
            QCOMPARE(clientRows(t), afterB);  // nothing written
            if (deleting) {
                QCOMPARE(state(f), before);
                QCOMPARE(boxes(f), shown);
            } else {
                // still Editing, with what was typed
                QCOMPARE(state(f), QStringLiteral("00010000 rw"));
                QStringList typed = shown;
                typed[1] = QStringLiteral("555");
                QCOMPARE(boxes(f), typed);
            }
            // reopening shows the rows as they now stand
            f.Load();
            QCOMPARE(f.rows().RecordCount(), afterB.size());
            click(named<QPushButton>(&f, "cmdend"));
            QCOMPARE(named<QLineEdit>(&f, "txtkh", 0)->text(), afterB.last().value(0).toString());
        } else {
            QCOMPARE(a.count(), deleting ? 1 : 0);
            QList<QVariantList> expected = afterB;
            qsizetype at = -1;
            for (qsizetype i = 0; i < expected.size(); ++i)
                if (expected[i].value(0).toString() == target)
                    at = i;
            QVERIFY(at >= 0);
            if (deleting) {
                expected.removeAt(at);
            } else {
                // every box is written back: the empty columns become empty texts
                for (int c = 0; c < 6; ++c)
                    expected[at][c] = c == 1 ? QStringLiteral("555") : shown[c];
            }
            QCOMPARE(clientRows(t), expected);
        }
    }
};

int main(int argc, char *argv[])
{
    return counterTestMain<tst_customer_counters>(argc, argv, runCounter);
}

#include "tst_customer_counters.moc"
