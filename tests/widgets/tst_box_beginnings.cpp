#include "shell/MDIfrm.h"
#include "support/Drive.h"
#include "support/TestFolder.h"
#include "widgets/ChildForm.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest>

// Every box whose text the program sets shows the text's beginning: a figure wider than
// its box reads from its first digit, in every window that fills boxes.
namespace {

const QString Rows = QStringLiteral(
    "insert into all1 values ('chip','处理器型号很长很长的一款 1234567',1234567.89,2345678.91,1234567),"
    "('mainboard','B',5894.999,0,5);"
    "insert into software values ('一套名字很长很长的软件 1234567',7654321.25,8765432.5,7654321);"
    "insert into client values ('客户的名字很长很长很长很长很长','010-12345678-1234567','13912345678901234',"
    "'someone.with.a.long.name@example.com','很长很长很长很长很长很长的地址','很长很长很长很长的单位');");

ChildForm *activeForm(const MDIfrm &main)
{
    QMdiSubWindow *sw = main.findChild<QMdiArea *>()->activeSubWindow();
    return sw ? qobject_cast<ChildForm *>(sw->widget()) : nullptr;
}

// Picks entry 1 in each list of the window that has one, in order (a pick may fill the next).
void pickFirstRows(ChildForm *form)
{
    for (QComboBox *combo : form->findChildren<QComboBox *>())
        if (combo->isVisible() && combo->isEnabled() && combo->count() > 1)
            pick(combo, 1);
}

} // namespace

class tst_box_beginnings : public QObject
{
    Q_OBJECT
private slots:
    void programSetTextsShowTheirBeginning_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("box");   // one box that must hold a long figure
        QTest::addColumn<QString>("text");
        QTest::newRow("assembly: deal price") << "mnu_gn_diy" << "DiyText(20)" << "1240462.889";
        QTest::newRow("assembly: price") << "mnu_gn_diy" << "DiyText(0)" << "1234567.89";
        QTest::newRow("hardware stock-in") << "mnu_ckgl_jh_yj" << "txtsl" << "1234567";
        QTest::newRow("hardware prices") << "mnu_gn_jgshd_yj" << "txtjj" << "2345678.91";
        QTest::newRow("software stock-in") << "mnu_ckgl_jh_rj" << "txtsl" << "7654321";
        QTest::newRow("software sale") << "mnu_ckgl_sch_rj" << "txtsl" << "7654321";
        QTest::newRow("software prices") << "mnu_gn_jgshd_rj" << "txtbj" << "8765432.5";
        QTest::newRow("customers") << "mnu_help_khxx" << "txtkh(3)" << "someone.with.a.long.name@example.com";
    }

    void programSetTextsShowTheirBeginning()
    {
        QFETCH(QString, command);
        QFETCH(QString, box);
        QFETCH(QString, text);
        TestFolder f(Rows);
        QVERIFY2(f.ok(), qPrintable(f.error()));
        MDIfrm main;
        main.show();
        named<QAction>(&main, command)->trigger();
        ChildForm *form = activeForm(main);
        QVERIFY(form);
        pickFirstRows(form);

        auto *chosen = form->findChild<QLineEdit *>(box);
        QVERIFY(chosen);
        QCOMPARE(chosen->text(), text);
        int filled = 0;
        for (QLineEdit *b : form->findChildren<QLineEdit *>()) {
            if (b->text().isEmpty())
                continue;
            ++filled;
            QVERIFY2(b->cursorPosition() == 0,
                     qPrintable(QStringLiteral("%1 \"%2\": cursor at %3").arg(b->objectName(), b->text())
                                    .arg(b->cursorPosition())));
        }
        QVERIFY(filled > 0);
        // what the box shows: its first digits, at its left edge
        QVERIFY(chosen->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() <= chosen->contentsRect().left() + 4);
    }

    // The operator's typing keeps the cursor where the typing put it.
    void typingKeepsTheCursor()
    {
        TestFolder f(Rows);
        MDIfrm main;
        main.show();
        named<QAction>(&main, QStringLiteral("mnu_gn_diy"))->trigger();
        ChildForm *form = activeForm(main);
        pickFirstRows(form);
        auto *txtsl = form->findChild<QLineEdit *>(QStringLiteral("txtsl"));
        retype(txtsl, QStringLiteral("23"));
        QCOMPARE(txtsl->text(), QStringLiteral("23"));
        QCOMPARE(txtsl->cursorPosition(), 2);
        auto *deal = form->findChild<QLineEdit *>(QStringLiteral("DiyText(20)"));
        QCOMPARE(deal->text(), QStringLiteral("28530646.447"));
        QCOMPARE(deal->cursorPosition(), 0);
    }
};

QTEST_MAIN(tst_box_beginnings)
#include "tst_box_beginnings.moc"
