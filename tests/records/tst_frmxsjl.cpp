#include "records/frmxsjl.h"
#include "shell/MDIfrm.h"
#include "store/Mod.h"
#include "support/MessageBoxAnswerer.h"
#include "support/TestFolder.h"

#include <QHeaderView>
#include <QtTest>

namespace {

QStringList headings(const frmxsjl &f)
{
    QStringList out;
    const QAbstractItemModel *m = f.dgd->model();
    for (int c = 0; c < m->columnCount(); ++c)
        out << m->headerData(c, Qt::Horizontal).toString();
    return out;
}

QStringList cells(const frmxsjl &f)
{
    QStringList out;
    const QAbstractItemModel *m = f.dgd->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < m->columnCount(); ++c)
            row << m->index(r, c).data().toString();
        out << row.join(QLatin1Char('|'));
    }
    return out;
}

const QStringList Headings = {"商品名称", "实价", "报价", "数量", "总金额", "利润"};

} // namespace

class tst_frmxsjl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        MDIfrm::setProgramEnder([] {});
    }

    void grid_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("empty table") << QString() << Headings << QStringList();
        QTest::newRow("rows as stored, in query order")
            << "insert into selldata values ('内存',150,180.5,2,361,61),('软件',NULL,99,1,99,0);" << Headings
            << QStringList{"内存|150|180.5|2|361|61", "软件||99|1|99|0"};
        QTest::newRow("an extra column under its field name")
            << "alter table selldata add column rq text; insert into selldata values ('鼠标',20,30,1,30,10,'2003-5-1');"
            << Headings + QStringList{"rq"} << QStringList{"鼠标|20|30|1|30|10|2003-5-1"};
    }
    void grid()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, headings);
        QFETCH(QStringList, cells);
        TestFolder t(sql);
        QVERIFY(t.ok());
        frmxsjl f;
        f.Load();
        QCOMPARE(::headings(f), headings);
        QCOMPARE(::cells(f), cells);
        QCOMPARE(f.dgd->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    // The grid keeps its rows while other windows replace rs and the table changes.
    void keepsItsResult()
    {
        TestFolder t("insert into selldata values ('内存',150,180,2,360,60);");
        frmxsjl f;
        f.Load();
        Outcome o;
        Mod::rs = Recordset::open(QStringLiteral("select * from client"), &o);
        QVERIFY(t.exec("insert into selldata values ('硬盘',500,600,1,600,100)"));
        QCOMPARE(cells(f), QStringList({"内存|150|180|2|360|60"}));
        QCOMPARE(headings(f), Headings);
    }

    void missingTableShowsTheMessage()
    {
        TestFolder t;
        QVERIFY(t.exec("drop table selldata"));
        MessageBoxAnswerer a;
        frmxsjl f;
        f.Load();
        QCOMPARE(a.count(), 1);
        QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
        QVERIFY(a.last().text.contains(QStringLiteral("selldata")));
        QCOMPARE(f.dgd->model()->rowCount(), 0);
    }

    void okAsksTheExitQuestionAndKeysDoNothing()
    {
        TestFolder t("insert into selldata values ('内存',150,180,2,360,60);");
        MDIfrm main;
        main.show();
        main.action("mnu_ckgl_xshjl")->trigger();
        frmxsjl *f = main.openWindow<frmxsjl>();
        QVERIFY(f);
        QCOMPARE(f->windowTitle(), QStringLiteral("销售记录"));
        QCOMPARE(f->size(), QSize(609, 213));
        QCOMPARE(f->subWindow()->pos(), QPoint(0, 0));
        QCOMPARE(f->dgd->geometry(), QRect(8, 0, 585, 145));
        QCOMPARE(f->cmdqd->text(), QStringLiteral("确 定"));
        QCOMPARE(f->cmdqd->geometry(), QRect(512, 168, 73, 33));
        QVERIFY(!f->cmdqd->isDefault());

        {
            MessageBoxAnswerer a(QMessageBox::No);
            for (QWidget *w : {static_cast<QWidget *>(f->dgd), static_cast<QWidget *>(f)}) {
                QTest::keyClick(w, Qt::Key_Return);
                QTest::keyClick(w, Qt::Key_Enter);
                QTest::keyClick(w, Qt::Key_Escape);
            }
            QTest::qWait(30);
            QCOMPARE(a.count(), 0);
            QVERIFY(main.openWindow<frmxsjl>());

            QTest::mouseClick(f->cmdqd, Qt::LeftButton);
            QCOMPARE(a.count(), 1);
            QVERIFY(isExitQuestion(a.last()));
            QVERIFY(main.openWindow<frmxsjl>());
        }

        MessageBoxAnswerer yes(QMessageBox::Yes);
        QTest::mouseClick(f->cmdqd, Qt::LeftButton);
        QCOMPARE(yes.count(), 1);
        QTRY_VERIFY(!main.openWindow<frmxsjl>());

        // the title bar's close box asks nothing
        main.action("mnu_ckgl_xshjl")->trigger();
        main.openWindow<frmxsjl>()->subWindow()->close();
        QTRY_VERIFY(!main.openWindow<frmxsjl>());
        QCOMPARE(yes.count(), 1);
    }
};

QTEST_MAIN(tst_frmxsjl)
#include "tst_frmxsjl.moc"
