/*
 * Exercises the form's building blocks one at a time: key filtering, the Enter and Esc buttons,
 * the exit question, the category lists, the paged pick list and the data grid. The tests that
 * need rows first build a TestFolder from an SQL script, then load the widget from it and compare
 * what it shows with the values inserted. Two of them go through state shared across the program,
 * Mod::hwQuery and Mod::rs, so the queries must be loaded or the recordset opened before a widget
 * is filled.
 */
#include "store/Mod.h"
#include "support/Drive.h"
#include "support/KeyFilterCases.h"
#include "support/MessageBoxAnswerer.h"
#include "support/TestFolder.h"
#include "widgets/CategoryLists.h"
#include "widgets/ChildForm.h"
#include "widgets/DataGrid.h"
#include "widgets/DigitKeyFilter.h"
#include "widgets/FormLook.h"
#include "widgets/Messages.h"
#include "widgets/PickList.h"

#include <QLabel>
#include <QtTest>

class tst_widgets : public QObject
{
    Q_OBJECT
private slots:
    void digitKeyFilter()
    {
        QWidget w;
        auto *box = new QLineEdit(&w);
        DigitKeyFilter::install(box);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        checkDigitBox(box);
        // moving keys and the Delete key are no characters: they work, without a beep
        box->setText(QStringLiteral("123"));
        // setText leaves the cursor at the end, where Delete has nothing to remove. From the start
        // it takes the 1, leaving "23".
        box->home(false);
        // The beep count is cumulative and the checks above may have raised it, so only the
        // difference counts.
        const int beeps = beepCount();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClick(box, Qt::Key_Right);
        QCOMPARE(box->text(), QStringLiteral("23"));
        QCOMPARE(beepCount(), beeps);
    }

    void enterAndEscPressTheRoleButtons()
    {
        ChildForm form(QStringLiteral("f"), QStringLiteral("f"), 3000, 1500);
        auto *box = new QLineEdit(&form);
        auto *ok = new QPushButton(QStringLiteral("ok"), &form);
        auto *cancel = new QPushButton(QStringLiteral("cancel"), &form);
        form.setDefaultButton(ok);
        form.setCancelButton(cancel);
        QSignalSpy okSpy(ok, &QPushButton::clicked), cancelSpy(cancel, &QPushButton::clicked);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The keys go to the line edit, not to a button, so the clicks counted below show that the
        // form passes them on. Return and keypad Enter give one click each.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Enter);
        QCOMPARE(okSpy.count(), 2);
        QTest::keyClick(box, Qt::Key_Escape);
        QCOMPARE(cancelSpy.count(), 1);
        // The constructor's 3000 by 1500 comes out as 200 by 100 pixels, fifteen units to a pixel.
        QCOMPARE(form.size(), QSize(200, 100));
    }

    void exitQuestion()
    {
        for (auto answer : {QMessageBox::Yes, QMessageBox::No}) {
            // The answerer has to exist before the question opens, because the call returns only
            // once the box is answered. A new one for each answer starts its count afresh.
            MessageBoxAnswerer a(answer);
            QCOMPARE(askExitQuestion(nullptr), answer == QMessageBox::Yes);
            QCOMPARE(a.count(), 1);
            QVERIFY(isExitQuestion(a.last()));
        }
    }

    void categoryListsFillAndResolveByPosition()
    {
        // Two chip rows share one name, so only the position in the list can tell them apart.
        TestFolder f("insert into all1 values ('chip','同名',100,1,1),('chip','同名',200,2,2),('MODEM','网',5,6,7),('xx','孤',0,0,0);");
        QVERIFY(f.ok());
        QWidget form;
        CategoryLists lists(&form, Colours::Pink);
        QVERIFY(lists.Load(false));
        QCOMPARE(lists.Combo(0)->objectName(), QStringLiteral("Combo(0)"));
        QCOMPARE(lists.DiyLabel(8)->text(), QStringLiteral("显示器:"));
        QCOMPARE(lists.DiyLabel(9)->text(), QStringLiteral("网卡:"));
        QCOMPARE(lists.Combo(0)->count(), 3);
        QCOMPARE(lists.Combo(0)->currentIndex(), -1);
        QCOMPARE(lists.Combo(9)->itemText(1), QStringLiteral("网"));
        // No row belongs to this category, which leaves just the "none" entry.
        QCOMPARE(lists.Combo(7)->count(), 1);
        QVERIFY(!lists.isChosen(0));
        QSignalSpy spy(&lists, &CategoryLists::picked);
        pick(lists.Combo(0), 2);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toInt(), 0);
        QVERIFY(lists.isChosen(0));
        QVariantList row;
        bool found = false;
        QVERIFY(lists.pickedRow(0, &row, &found));
        QVERIFY(found);
        // Entry 0 is "none", so entry 2 is the second chip row, whose price is 200. A lookup by
        // name could have returned the 100 row.
        QCOMPARE(row.value(2).toDouble(), 200.0);
        pick(lists.Combo(0), 0);
        QVERIFY(!lists.isChosen(0));
        QVERIFY(lists.Load(true));
        QCOMPARE(lists.Combo(0)->currentText(), PickList::None);
        // Still 3 after the second Load: the list is refilled, not appended to.
        QCOMPARE(lists.Combo(0)->count(), 3);
    }

    void pickListReadsPagesOfItsSnapshot_data()
    {
        QTest::addColumn<bool>("snapshot");
        QTest::newRow("snapshot by SQLite") << true;
        QTest::newRow("read in full") << false;  // no temporary table can be made
    }
    void pickListReadsPagesOfItsSnapshot()
    {
        QFETCH(bool, snapshot);
        TestFolder f("with recursive n(i) as (select 1 union all select i + 1 from n where i < 600) "
                     "insert into all1 select case when i % 3 = 0 then 'mem' else 'chip' end, 'm' || i, i, i, i from n;");
        QVERIFY(f.ok());
        if (!snapshot && TestFolder::onServer())
            QSKIP("a server's lists are always read in full");
        // This must follow the inserts, since query_only refuses writes from then on.
        if (!snapshot)
            QVERIFY(f.exec("pragma query_only=1"));
        QComboBox combo;
        PickList::prepare(&combo);
        Mod::LoadHardwareQueries();
        QVERIFY(PickList::fillFromQuery(&combo, Mod::hwQuery[0], 1));
        const QStringList expected = [&] {
            QStringList e{PickList::None};
            for (const QVariantList &r : f.rows("select xh from all1 where zl='chip' order by rowid"))
                e << r.first().toString();
            return e;
        }();
        // Of 600 rows, the 200 whose number divides by 3 are mem. The other 400 are chips, and the
        // "none" entry makes 401.
        QCOMPARE(combo.count(), 401);
        QCOMPARE(combo.currentIndex(), -1);
        // pages out of order, across their boundaries
        for (int k : {400, 1, 256, 257, 255, 0, 300})
            QCOMPARE(combo.itemText(k), expected[k]);
        if (snapshot) {
            // the list shows the rows as they stood at Load
            QVERIFY(f.exec("update all1 set xh='新' where xh='m500'"));
            QVERIFY(f.exec("delete from all1 where xh='m10'"));
            QCOMPARE(combo.count(), 401);
            for (int k = 1; k < 401; ++k)
                QCOMPARE(combo.itemText(k), expected[k]);
        }
        // Entry 7 is m10 (chips 1, 2, 4, 5, 7, 8, 10), the row deleted above in the snapshot case,
        // and it can still be picked.
        pick(&combo, 7);
        QVERIFY(PickList::isChosen(&combo));
        QCOMPARE(combo.currentText(), expected[7]);
    }

    void gridKeepsItsResult()
    {
        TestFolder f("insert into software values ('甲',1.5,2,3);");
        QVERIFY(f.ok());
        DataGrid grid;
        Outcome o;
        Mod::rs = Recordset::open(QStringLiteral("select * from software"), &o);
        grid.bind(Mod::rs);
        grid.setHeadings({QStringLiteral("名称"), QStringLiteral("实价")});
        // Reassigning the shared recordset must not disturb the bound grid, which goes on showing
        // the one software row and its four columns.
        Mod::rs = Recordset::open(QStringLiteral("select * from zhonglei"), &o);
        auto *m = grid.model();
        QCOMPARE(m->rowCount(), 1);
        QCOMPARE(m->columnCount(), 4);
        QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("名称"));
        // Only two headings were given, so the third column falls back to its field name.
        QCOMPARE(m->headerData(2, Qt::Horizontal).toString(), QStringLiteral("bj"));
        QCOMPARE(m->data(m->index(0, 1)).toString(), QStringLiteral("1.5"));
        QVERIFY(!(m->flags(m->index(0, 0)) & Qt::ItemIsEditable));
    }
};

// Supplies a main with the application object that widgets need; the moc include follows because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(tst_widgets)
#include "tst_widgets.moc"
