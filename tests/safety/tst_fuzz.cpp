/*
 * Drives the main window and its task windows with random keys, pastes, list picks and button
 * clicks, then compares the database with what it held before. Each step looks up the usable
 * widgets afresh, acts on one of them and checks a text box right after its input. The snapshots
 * have to be taken before the main window is built. One generator with a fixed seed serves every
 * draw, so an added or removed draw shifts the later ones.
 */
#include "shell/MDIfrm.h"
#include "support/MessageBoxAnswerer.h"
#include "support/Named.h"
#include "support/TestFolder.h"
#include "widgets/DigitKeyFilter.h"

#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>
#include <cstdio>

namespace {

// the task windows, by the menu command that opens them
const char *const Openers[] = {
    "mnu_gn_diy", "mnu_gn_jgshd_yj", "mnu_gn_jgshd_rj", "mnu_ckgl_jh_yj", "mnu_ckgl_jh_rj", "mnu_ckgl_sch_rj",
    "mnu_ckgl_new", "mnu_ckgl_xshjl", "mnu_xcsp_yj", "mnu_xcsp_rj", "mnu_help_khxx",
};

// buttons the fuzzer leaves alone: printing goes to a real printer
const QStringList Untouched = {"DiyCommand(0)"};

// Some pieces look harmless but are not: full-width digits are not '0' to '9', the emoji takes two
// UTF-16 units, and the last piece closes a quoted SQL value and drops a table of the fixture.
const QStringList Pieces = {
    "a", "Z", "-", ".", " ", "+", "e", "0", "1", "7", "9", "００", "５", "中", "'", "\"", "%", "_", "\\",
    "😀", "；", "=", ",", "\t", "'); drop table all1; --",
};

// Draws 3, 4 and 5 share the default branch, so half of the texts are one to seven pieces joined
// (the bound 8 is exclusive). The 30 digits of case 1 run past the 19 of the largest signed 64-bit
// integer.
QString randomText(QRandomGenerator &rng)
{
    switch (rng.bounded(6)) {
    case 0:
        return QString();
    case 1: {  // a long number
        QString s;
        for (int i = 0; i < 30; ++i)
            s += QChar('0' + int(rng.bounded(10)));
        return s;
    }
    case 2:
        return QString::number(rng.bounded(1000));
    default: {
        QString s;
        const int n = int(rng.bounded(1, 8));
        for (int i = 0; i < n; ++i)
            s += Pieces[int(rng.bounded(Pieces.size()))];
        return s;
    }
    }
}

// Only ASCII digits pass: "1５-" gives 2, for the full-width five and the minus.
int nonDigits(const QString &s)
{
    int n = 0;
    for (QChar c : s)
        n += (c < '0' || c > '9') ? 1 : 0;
    return n;
}

// The separator after each value keeps neighbours apart: 'ab','c' and 'a','bc' would otherwise
// give the same bytes. The query has to fix the row order itself.
QByteArray fingerprint(const TestFolder &f, const QString &sql)
{
    QByteArray out;
    for (const QVariantList &row : f.rows(sql))
        for (const QVariant &v : row)
            out += v.toString().toUtf8() + '\x1f';
    return out;
}

} // namespace

// Random keys, pastes, picks and clicks on every window: the boxes hold only
// what their filters allow, and the database changes only by valid values.
class tst_fuzz : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { MDIfrm::setProgramEnder([] {}); }

    void randomInputEverywhere()
    {
        // A doubled quote is one quote in SQL, so the title is stored as x'); drop table software;
        // -- and would end the value early if spliced unescaped into a statement.
        TestFolder f(TestFolder::demoSql()
                     + "insert into all1 values ('chip','O''Neil \"8\" 50%_off\\ 😀',1,2,3);"
                       "insert into software values ('x''); drop table software; --',1,2,3);");
        QVERIFY(f.ok());
        const QByteArray names = fingerprint(f, "select zl, xh from all1 order by rowid");
        const QByteArray titles = fingerprint(f, "select mc from software order by rowid");
        const QByteArray sales = fingerprint(f, "select * from selldata order by rowid");
        const QByteArray kinds = fingerprint(f, "select * from zhonglei order by rowid");
        const int hardware = f.value("select count(*) from all1").toInt();

        MDIfrm main;
        main.showMaximized();
        MessageBoxAnswerer answers(QMessageBox::No);
        QRandomGenerator rng(8);
        const int steps = qEnvironmentVariableIntValue("VANDREL_FUZZ_STEPS") > 0
            ? qEnvironmentVariableIntValue("VANDREL_FUZZ_STEPS") : 10000;
        int typed = 0, pasted = 0, picked = 0, clicked = 0;
        for (int step = 0; step < steps; ++step) {
            // Step 0 opens the windows; each 40th step after it triggers the commands again, for
            // windows that a click has closed.
            if (step % 40 == 0)
                for (const char *opener : Openers)
                    named<QAction>(&main, QString::fromLatin1(opener))->trigger();
            const auto windows = named<QMdiArea>(&main, "MDIClient")->subWindowList();
            if (windows.isEmpty())
                continue;
            QWidget *form = windows[int(rng.bounded(windows.size()))]->widget();
            if (!form)
                continue;
            QList<QLineEdit *> boxes;
            for (QLineEdit *b : form->findChildren<QLineEdit *>())
                if (b->isEnabled() && !b->isReadOnly() && b->isVisible())
                    boxes << b;
            QList<QComboBox *> combos;
            for (QComboBox *c : form->findChildren<QComboBox *>())
                if (c->isEnabled() && c->isVisible() && c->count() > 0)
                    combos << c;
            QList<QPushButton *> buttons;
            for (QPushButton *b : form->findChildren<QPushButton *>())
                if (b->isEnabled() && b->isVisible() && !Untouched.contains(b->objectName()))
                    buttons << b;

            // With every kind of widget at hand, 0 to 3 type, 4 and 5 paste, 6 and 7 pick, 8 and 9
            // click. A draw without its widget falls through: a 2 with no usable box becomes a
            // pick, or a click if there is no list either.
            const int what = int(rng.bounded(10));
            if (what < 6 && !boxes.isEmpty()) {
                QLineEdit *box = boxes[int(rng.bounded(boxes.size()))];
                const bool filtered = box->findChild<DigitKeyFilter *>() != nullptr;
                // The box may already hold other characters, so only an increase fails: from
                // "12.5", which counts one, the input may leave at most one.
                const int before = nonDigits(box->text());
                const QString text = randomText(rng);
                if (what < 4) {
                    for (QChar c : text) {
                        // sendEvent delivers at once and straight to the box, through its event
                        // filters. The emoji arrives as two presses, one for each surrogate half.
                        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                        QApplication::sendEvent(box, &press);
                    }
                    if (rng.bounded(4) == 0)
                        QTest::keyClick(box, rng.bounded(2) ? Qt::Key_Backspace : Qt::Key_Home);
                    ++typed;
                } else {
                    QApplication::clipboard()->setText(text);
                    box->setFocus();
                    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
                    ++pasted;
                }
                if (filtered) {
                    QVERIFY2(nonDigits(box->text()) <= before,
                             qPrintable(box->objectName() + ": " + box->text()));
                }
                QVERIFY(box->text().size() <= box->maxLength());
            } else if (what < 8 && !combos.isEmpty()) {
                QComboBox *c = combos[int(rng.bounded(combos.size()))];
                const int index = int(rng.bounded(c->count()));
                c->setCurrentIndex(index);
                // setCurrentIndex does not emit activated, the signal of a user's choice, so it is
                // emitted here, also when the index was already set.
                emit c->activated(index);
                ++picked;
            } else if (!buttons.isEmpty()) {
                buttons[int(rng.bounded(buttons.size()))]->click();
                ++clicked;
            }
        }
        // printed, not logged: the offscreen platform's warnings use up Qt Test's log limit
        std::printf("%d fuzz steps: %d typed, %d pasted, %d picks, %d clicks, %d message boxes answered\n",
                    steps, typed, pasted, picked, clicked, answers.count());

        // names, sales and kinds are never written; figures stay whole numbers and prices numbers
        QCOMPARE(fingerprint(f, "select zl, xh from all1 order by rowid"), names);
        QCOMPARE(fingerprint(f, "select mc from software order by rowid"), titles);
        QCOMPARE(fingerprint(f, "select * from selldata order by rowid"), sales);
        QCOMPARE(fingerprint(f, "select * from zhonglei order by rowid"), kinds);
        QCOMPARE(f.value("select count(*) from all1").toInt(), hardware);
        for (const char *table : {"all1", "software"}) {
            // typeof gives the storage class of each value: 1.5 in sl counts as an error but is
            // accepted in sj and bj, while text is an error in all three.
            QCOMPARE(f.value(QStringLiteral("select count(*) from %1 where typeof(sl) not in ('integer','null')").arg(table)).toInt(), 0);
            QCOMPARE(f.value(QStringLiteral("select count(*) from %1 where typeof(sj) not in ('integer','real','null') "
                                            "or typeof(bj) not in ('integer','real','null')").arg(table)).toInt(), 0);
        }
        // SQLite's trim strips only spaces, so a name of one tab would pass here; the loop below
        // catches it, as trimmed() strips tabs too.
        QCOMPARE(f.value("select count(*) from client where xm is null or trim(xm) = ''").toInt(), 0);
        for (const QVariantList &row : f.rows("select * from client"))
            for (const QVariant &v : row)
                QCOMPARE(v.toString(), v.toString().trimmed());
    }
};

QTEST_MAIN(tst_fuzz)
#include "tst_fuzz.moc"
