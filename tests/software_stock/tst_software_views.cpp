/*
 * Drives the software stock window and the new product window, mostly by the main window's menu
 * commands, and compares what they show with exact strings, places and sizes. Each test that opens
 * a window first gets a test folder with a database of its own, filled by SQL, because the stock
 * form reads its table while it loads. The helpers below turn a grid's model into plain string
 * lists, so that a whole table is compared at once. The stock tests cover contents, staleness,
 * failure and size; the new product tests cover layout and the rule that confirming changes
 * nothing.
 */
#include "shell/MDIfrm.h"
#include "software_stock/frmjhnew.h"
#include "software_stock/frmxcsprj.h"
#include "store/Mod.h"
#include "support/MessageBoxAnswerer.h"
#include "support/OpenWindow.h"
#include "support/Named.h"
#include "support/Slack.h"
#include "support/TestFolder.h"
#include "widgets/Beep.h"
#include "widgets/DataGrid.h"
#include "widgets/FormLook.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Triggers the menu action and takes whatever subwindow is active afterwards. The result is null
// when no subwindow is active or when it holds a widget of another type, so callers check it
// before use.
template <class T> T *openByMenu(MDIfrm &main, const char *command)
{
    named<QAction>(&main, QString::fromLatin1(command))->trigger();
    QMdiSubWindow *sw = named<QMdiArea>(&main, "MDIClient")->activeSubWindow();
    return sw ? qobject_cast<T *>(sw->widget()) : nullptr;
}

QStringList headings(const QAbstractItemModel *m)
{
    QStringList out;
    for (int c = 0; c < m->columnCount(); ++c)
        out << m->headerData(c, Qt::Horizontal).toString();
    return out;
}

// One string per row with the cells joined by "|", so a NULL cell shows as nothing between two
// bars: ('杀毒',NULL,30,-2) becomes "杀毒||30|-2".
QStringList cells(const QAbstractItemModel *m)
{
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < m->columnCount(); ++c)
            row << m->data(m->index(r, c)).toString();
        out << row.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

class tst_software_views : public QObject
{
    Q_OBJECT
private slots:
    // An ender that does nothing, set by a static call before the first test runs, so no MDIfrm
    // has to exist yet.
    void initTestCase() { MDIfrm::setProgramEnder([] {}); }

    void stockViewShowsTheWholeTable_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<QStringList>("cells");
        const QStringList four{"名称", "实价", "报价", "数量"};
        QTest::newRow("empty table") << QString() << four << QStringList();
        // Two rows share the name 办公 and stay apart, in the order they were inserted: neither
        // sorted nor merged. The negative and the zero quantity are shown as they are.
        QTest::newRow("rows in query order")
            << "insert into software values ('办公',120,45.5,4),('杀毒',NULL,30,-2),('办公',80,99,0);"
            << four << QStringList{"办公|120|45.5|4", "杀毒||30|-2", "办公|80|99|0"};
        // The column is added to the table before the window opens. Headings are set for the four
        // known columns only, so the fifth keeps the name it has in the database.
        QTest::newRow("an extra column under its field name")
            << "alter table software add column bz text; insert into software values ('办公',1,2,3,'正版');"
            << (four + QStringList{"bz"}) << QStringList{"办公|1|2|3|正版"};
    }
    void stockViewShowsTheWholeTable()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, headings);
        QFETCH(QStringList, cells);
        OpenWindow<frmxcsprj> s(sql, QStringLiteral("mnu_xcsp_rj"));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        frmxcsprj *w = s.form;
        QCOMPARE(w->objectName(), QStringLiteral("frmxcsprj"));
        QCOMPARE(w->subWindow()->windowTitle(), QStringLiteral("软件"));
        QCOMPARE(w->subWindow()->pos(), QPoint(0, 0));
        QCOMPARE(w->size(), QSize(tw(6780), tw(2700)));
        QCOMPARE(named<DataGrid>(w, "dgd")->objectName(), QStringLiteral("dgd"));
        QCOMPARE(named<DataGrid>(w, "dgd")->geometry(), QRect(tw(360), tw(240), tw(6015), tw(1575)));
        QCOMPARE(named<QPushButton>(w, "cmdok")->geometry(), QRect(tw(5400), tw(2160), tw(975), tw(375)));
        QCOMPARE(named<QPushButton>(w, "cmdok")->text(), QStringLiteral("确 定"));
        QCOMPARE(w->defaultButton(), named<QPushButton>(w, "cmdok"));
        QVERIFY(!w->cancelButton());
        const QAbstractItemModel *m = named<DataGrid>(w, "dgd")->model();
        // The leading :: is needed: QFETCH has declared local variables named headings and cells,
        // which hide the helper functions.
        QCOMPARE(::headings(m), headings);
        QCOMPARE(::cells(m), cells);
        for (int c = 0; c < m->columnCount(); ++c)
            QVERIFY(!named<DataGrid>(w, "dgd")->isColumnHidden(c));
        // With no rows there is no cell to ask, and the flags of an invalid index would prove
        // nothing about editing.
        if (m->rowCount() > 0)
            QVERIFY(!(m->flags(m->index(0, 0)) & Qt::ItemIsEditable));
    }

    void stockViewKeepsTheRowsOfItsOpening()
    {
        OpenWindow<frmxcsprj> s(QStringLiteral("insert into software values ('办公',120,45.5,4);"), QStringLiteral("mnu_xcsp_rj"));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        const TestFolder &f = s.folder;
        frmxcsprj *w = s.form;
        // From here the table holds quantity 9 and a second row, while the open grid must go on
        // showing the 4 and the single row it read.
        QVERIFY(f.exec(QStringLiteral("update software set sl = 9; insert into software values ('新',1,1,1);")));
        Outcome o;
        // Mod::rs is shared. Pointing it at another query shows that the open grid does not draw
        // its rows from there.
        Mod::rs = Recordset::open(QStringLiteral("select * from zhonglei"), &o);
        QCOMPARE(cells(named<DataGrid>(w, "dgd")->model()), QStringList{"办公|120|45.5|4"});
        // A QPointer turns null when the subwindow is deleted, not when it is merely hidden. The
        // deletion may come only with a later turn of the event loop, hence the QTRY below.
        QPointer<QMdiSubWindow> sw = w->subWindow();
        sw->close();  // the close box: no question
        QTRY_VERIFY(!sw);
        // The first form is gone with its subwindow, so w must be set again before it is used.
        w = s.open(QStringLiteral("mnu_xcsp_rj"));
        QCOMPARE(cells(named<DataGrid>(w, "dgd")->model()), (QStringList{"办公|120|45.5|9", "新|1|1|1"}));
    }

    void stockViewReportsAFailedQuery()
    {
        TestFolder f;
        QVERIFY(f.ok());
        QVERIFY(f.exec(QStringLiteral("drop table software")));
        // Made before Load() so that it is there to answer the box which the failed query raises.
        MessageBoxAnswerer a;
        frmxcsprj w;
        w.Load();
        QCOMPARE(a.count(), 1);
        QVERIFY2(a.last().text.contains(QStringLiteral("software")), qPrintable(a.last().text));
        QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
        QCOMPARE(a.last().icon, QMessageBox::Warning);
        // Even after the failure the grid has a model, one with no rows.
        QCOMPARE(named<DataGrid>(&w, "dgd")->model()->rowCount(), 0);
    }

    void stockViewWithManyTitles()
    {
        TestFolder f(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
                                    "insert into software select 'title ' || i, i, i + 0.5, i from n;"));
        QVERIFY(f.ok());
        frmxcsprj w;
        w.show();
        // Started after show(), so that only Load() is timed. Slack stretches the limit of one
        // second.
        QElapsedTimer t;
        t.start();
        w.Load();
        QVERIFY2(t.elapsed() < 1000 * Slack, qPrintable(QString::number(t.elapsed())));
        const QAbstractItemModel *m = named<DataGrid>(&w, "dgd")->model();
        // A model that fetched its rows in batches would report fewer here until it was scrolled.
        QCOMPARE(m->rowCount(), 100000);
        // Rows count from 0, so row 99999 was made from i = 100000; column 2 is i + 0.5, which
        // gives "100000.5".
        QCOMPARE(m->data(m->index(99999, 2)).toString(), QStringLiteral("100000.5"));
    }

    void newProductLayout()
    {
        OpenWindow<frmjhnew> s(QString(), QStringLiteral("mnu_ckgl_new"));
        QVERIFY2(s.ok(), qPrintable(s.error()));
        frmjhnew *w = s.form;
        QCOMPARE(w->objectName(), QStringLiteral("frmjhnew"));
        QCOMPARE(w->subWindow()->windowTitle(), QStringLiteral("新产品"));
        QCOMPARE(w->subWindow()->pos(), QPoint(0, 0));
        QCOMPARE(w->size(), QSize(tw(6195), tw(2925)));
        // The points are kept in the form's own units and go through tw() only when compared.
        struct Box { QLineEdit *box; const char *name; const char *caption; QPoint label, at; };
        const Box boxes[] = {
            {named<QLineEdit>(w, "txtzl"), "txtzl", "货物种类：", {240, 300}, {1320, 240}},
            {named<QLineEdit>(w, "txtlx"), "txtlx", "型号：", {3240, 300}, {4320, 270}},
            {named<QLineEdit>(w, "txtpp"), "txtpp", "品牌：", {240, 960}, {1320, 912}},
            {named<QLineEdit>(w, "txtsl"), "txtsl", "数量：", {3240, 960}, {4320, 930}},
            {named<QLineEdit>(w, "txtsj"), "txtsj", "实价：", {240, 1560}, {1320, 1605}},
            {named<QLineEdit>(w, "txtbj"), "txtbj", "报价：", {3240, 1560}, {4320, 1560}},
        };
        for (const Box &b : boxes) {
            QCOMPARE(b.box->objectName(), QString::fromLatin1(b.name));
            QCOMPARE(b.box->geometry(), QRect(tw(b.at.x()), tw(b.at.y()), tw(1335), tw(300)));
            QVERIFY(b.box->text().isEmpty());
            // The label is looked up by its caption, as the test has no object name for it. If
            // none matches, the pointer stays null and the check below fails with the caption as
            // its message.
            QLabel *label = nullptr;
            for (QLabel *l : w->findChildren<QLabel *>())
                if (l->text() == QString::fromUtf8(b.caption))
                    label = l;
            QVERIFY2(label, b.caption);
            QCOMPARE(label->pos(), QPoint(tw(b.label.x()), tw(b.label.y())));
            QCOMPARE(label->font().pointSizeF(), 10.5);
            QCOMPARE(label->font().families().value(0), QStringLiteral("宋体"));
        }
        QCOMPARE(named<QPushButton>(w, "cmdok")->text(), QStringLiteral("确定（&O）"));
        QCOMPARE(named<QPushButton>(w, "cmdcancel")->text(), QStringLiteral("取消（&C）"));
        QCOMPARE(named<QPushButton>(w, "cmdcancel")->objectName(), QStringLiteral("cmdcancel"));
        QCOMPARE(named<QPushButton>(w, "cmdok")->geometry(), QRect(tw(3480), tw(2400), tw(1095), tw(375)));
        QCOMPARE(named<QPushButton>(w, "cmdcancel")->geometry(), QRect(tw(4920), tw(2400), tw(1095), tw(375)));
        QCOMPARE(w->defaultButton(), named<QPushButton>(w, "cmdok"));
        QCOMPARE(w->cancelButton(), named<QPushButton>(w, "cmdcancel"));
    }

    void newProductChangesNothing()
    {
        // Both tables get a row, so that an update or a deletion would change the digest as well
        // as an insertion.
        TestFolder f(QStringLiteral("insert into software values ('办公',1,2,3); insert into all1 values ('chip','P4',1,2,3);"));
        QVERIFY(f.ok());
        const QByteArray before = f.digest();
        QVERIFY(!before.isEmpty());
        MDIfrm main;
        main.show();
        // Key presses for the default button and for the Alt shortcut need an active window.
        QVERIFY(QTest::qWaitForWindowActive(&main));
        auto *w = openByMenu<frmjhnew>(main, "mnu_ckgl_new");
        QVERIFY(w);
        // The counter runs on through the whole program, so the test compares with its value at
        // this point rather than with zero.
        const int beeps = beepCount();
        // no key rule here: letters and signs in the quantity and price boxes too
        const QString texts[] = {"软件", "X-1", "某牌", "三套", "-12.5", "abc 9"};
        const char *const names[] = {"txtzl", "txtlx", "txtpp", "txtsl", "txtsj", "txtbj"};
        QLineEdit *boxes[6];
        for (int i = 0; i < 6; ++i)
            boxes[i] = named<QLineEdit>(w, names[i]);
        // The first character decides how a text goes in: "X-1" starts with code 88, below 128,
        // and is typed key by key; "三套" starts far above that and is inserted whole.
        for (int i = 0; i < 6; ++i) {
            if (texts[i].at(0).unicode() < 128)
                QTest::keyClicks(boxes[i], texts[i]);
            else
                boxes[i]->insert(texts[i]);  // what an input method commits
            QCOMPARE(boxes[i]->text(), texts[i]);
        }
        QCOMPARE(beepCount(), beeps);
        MessageBoxAnswerer a;
        // Three routes to the same button: the mouse, Return in the last box by way of the default
        // button, and Alt+O from the caption. A count of 3 also shows that the window stayed open
        // and usable after the first two.
        QSignalSpy ok(named<QPushButton>(w, "cmdok"), &QPushButton::clicked);
        QTest::mouseClick(named<QPushButton>(w, "cmdok"), Qt::LeftButton);
        QTest::keyClick(named<QLineEdit>(w, "txtbj"), Qt::Key_Return);
        QTest::keyClick(named<QLineEdit>(w, "txtbj"), Qt::Key_O, Qt::AltModifier);
        QTRY_COMPARE(ok.count(), 3);
        QCOMPARE(a.count(), 0);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(boxes[i]->text(), texts[i]);
        QVERIFY(w->subWindow()->isVisible());
        // Checked last, after all three confirmations: no message, no cleared box, and the
        // database just as it was before the main window was made.
        QCOMPARE(f.digest(), before);
    }
};

QTEST_MAIN(tst_software_views)
#include "tst_software_views.moc"
