// A stand-in shop counter for the crash and two-copies tests: it drives the real
// windows through their buttons, as fast as it can, on the program folder given.
//
//   vandrel_stress FOLDER mixed SEED     sells, stock-ins, price changes, customer edits; never stops;
//                                        prints "sold" after each sale that went through
//   vandrel_stress FOLDER stockin COUNT  COUNT stock-ins of one unit of "并发型号"; exit 0 when all went in
#include "assembly/frmdiy.h"
#include "hardware_stock/frmjgsdyj.h"
#include "hardware_stock/frmjh.h"
#include "records/frmkhxx.h"
#include "shell/MDIfrm.h"
#include "store/Mod.h"
#include "support/Named.h"
#include "widgets/CategoryLists.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <cstdio>

namespace {

int g_errors = 0;

// Any message box is a fault here: note it and close it.
void watchForMessages()
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ++g_errors;
            std::fprintf(stderr, "message: %s\n", qPrintable(box->text()));
            std::fflush(stderr);
            if (QAbstractButton *b = box->button(QMessageBox::No))
                b->click();
            else
                box->done(QMessageBox::Ok);
        }
    });
    timer->start(2);
}

int indexOf(QComboBox *combo, const QString &text)
{
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i) == text)
            return i;
    return -1;
}

void pick(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

bool stockIn(frmjh *jh, int category, const QString &model, int quantity)
{
    const int k = indexOf(named<QComboBox>(jh, "Combo", category), model);
    if (k < 0)
        return false;
    pick(named<QComboBox>(jh, "Combo", category), k);
    named<QLineEdit>(jh, "txtsl")->setText(QString::number(quantity));
    named<QPushButton>(jh, "cmdok")->click();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: vandrel_stress FOLDER mixed SEED | FOLDER stockin COUNT\n");
        return 2;
    }
    Mod::setProgramFolder(QString::fromLocal8Bit(argv[1]));
    const Outcome opened = Mod::OpenDatabase();
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.message));
        return 2;
    }
    MDIfrm::setProgramEnder([] {});
    MDIfrm main;
    watchForMessages();
    const QString mode = QString::fromLatin1(argv[2]);
    const int number = QString::fromLatin1(argv[3]).toInt();

    auto *jh = main.openChild<frmjh>();
    if (mode == QLatin1String("stockin")) {
        for (int n = 0; n < number; ++n) {
            if (!stockIn(jh, 0, QStringLiteral("并发型号"), 1)) {
                std::fprintf(stderr, "model not listed\n");
                return 1;
            }
            QCoreApplication::processEvents();
        }
        std::printf("done %d errors %d\n", number, g_errors);
        return g_errors == 0 ? 0 : 1;
    }

    // mixed: one quotation of five models, each sold one at a time
    auto *diy = main.openChild<frmdiy>();
    const int quoted[] = {0, 1, 3, 4, 13};
    for (int c : quoted) {
        const int k = indexOf(named<QComboBox>(diy, "Combo", c), QStringLiteral("Q-") + hardwareCategories()[c].label);
        if (k < 0) {
            std::fprintf(stderr, "quoted model missing in list %d\n", c);
            return 1;
        }
        pick(named<QComboBox>(diy, "Combo", c), k);
    }
    auto *jg = main.openChild<frmjgsdyj>();
    auto *kh = main.openChild<frmkhxx>();
    QRandomGenerator rng{quint32(number)};
    for (quint64 step = 0;; ++step) {
        switch (rng.bounded(4)) {
        case 0: {
            // a sale that failed says so in a message box: only one without is reported
            const int errors = g_errors;
            named<QLineEdit>(diy, "txtsl")->setText(QStringLiteral("1"));
            named<QPushButton>(diy, "DiyCommand", 1)->click();
            if (g_errors == errors)
                std::printf("sold\n");
            break;
        }
        case 1:
            stockIn(jh, 2, QStringLiteral("入库型号"), int(rng.bounded(1, 5)));
            break;
        case 2: {
            const int k = indexOf(named<QComboBox>(jg, "Combo", 8), QStringLiteral("调价型号"));
            pick(named<QComboBox>(jg, "Combo", 8), k);
            named<QLineEdit>(jg, "txtsl")->setText(QString::number(rng.bounded(100, 999)));
            named<QLineEdit>(jg, "txtjj")->setText(QString::number(rng.bounded(1000, 1999)));
            named<QPushButton>(jg, "cmdok")->click();
            break;
        }
        default:
            if (rng.bounded(2) == 0 || kh->rows().RecordCount() == 0) {
                named<QPushButton>(kh, "cmdadd")->click();
                named<QLineEdit>(kh, "txtkh", 0)->setText(QStringLiteral("客户%1").arg(step));
                named<QLineEdit>(kh, "txtkh", 1)->setText(QString::number(rng.generate()));
            } else {
                named<QPushButton>(kh, "cmdend")->click();
                named<QPushButton>(kh, "cmdedit")->click();
                named<QLineEdit>(kh, "txtkh", 4)->setText(QStringLiteral("地址%1").arg(step));
            }
            named<QPushButton>(kh, "cmdsave")->click();
            break;
        }
        std::fflush(stdout);
        QCoreApplication::processEvents();
    }
}
