// Weeks at the counter in minutes: every window opened and closed by the hundred, then
// thousands of random stock-ins and sales through the real windows, and what the process's
// resident memory does meanwhile (read after malloc_trim, so freed memory the allocator
// still holds does not count). Prints the growth per round of each window and per action.
//
//   vandrel_soak                   1,000 rounds of every window, 20,000 actions
//   vandrel_soak --rounds N --actions N --models N
#include "Generator.h"
#include "../tests/support/Named.h"

#include "assembly/frmdiy.h"
#include "hardware_stock/frmjh.h"
#include "shell/MDIfrm.h"
#include "software_stock/frmjhrj.h"
#include "software_stock/frmscrj.h"
#include "store/Mod.h"
#include "widgets/ProgramStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

// Raised only by the timer in answerMessageBoxes; a count above 0 makes the exit code 1.
int g_boxes = 0;  // message boxes met: none is expected

// Events are pumped by hand, since main never enters the application's event loop. processEvents()
// alone would leave deleteLater() requests made outside a loop pending, so they are sent by type:
// once at the start, and once more for objects given up by the events handled in between.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Resident memory in KiB, once the allocator has handed back what it holds free.
long residentKiB()
{
    // Pending deletions have to run before the trim, or closed windows would still count as memory
    // in use.
    settle();
    malloc_trim(0);
    // statm counts in pages, and its second field is the resident set. With 4,096-byte pages,
    // 25,600 of them give 102,400 KiB, or 100 MiB. If the file can't be opened or parsed, the
    // result is 0.
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A message box would wait for an operator: note it and answer it (Yes to a question).
void answerMessageBoxes(QObject *parent)
{
    // The parent owns the timer. A modal dialog's own event loop still delivers its timeouts,
    // which is how a trigger() or click() blocked by a dialog gets to return.
    auto *t = new QTimer(parent);
    QObject::connect(t, &QTimer::timeout, [] {
        QWidget *modal = QApplication::activeModalWidget();
        // This dialog is expected, so it is accepted without being counted. It is known here only
        // as a QWidget, hence the call by slot name.
        if (modal && modal->objectName() == QLatin1String("frmAbout")) {
            QMetaObject::invokeMethod(modal, "accept");
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            ++g_boxes;
            std::fprintf(stderr, "message box: %s\n", qPrintable(box->text()));
            if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->accept();
        }
    });
    t->start(5);
}

// setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user, so it
// is emitted here to run the handlers of a real choice, even if the index was already current.
void pick(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// The name is the table's label and also what --only matches. A round has to end with its windows
// closed, so that the next one starts from the same state.
struct Window {
    const char *name;
    std::function<void()> openAndClose;
};

struct Growth {
    long before = 0;  // KiB after the warm-up rounds
    long after = 0;
    int rounds = 0;
    // Growth of 500 KiB over 1,000 rounds gives 512 bytes a round. The result is negative when
    // memory shrank, and 0 when no round was measured.
    double perRoundBytes() const { return rounds > 0 ? double(after - before) * 1024 / rounds : 0; }
};

// `warmUp` rounds first (caches that fill once), then `rounds` measured ones.
Growth soak(const std::function<void()> &round, int warmUp, int rounds)
{
    for (int i = 0; i < warmUp; ++i)
        round();
    Growth g;
    // Both readings go through residentKiB(), so each is taken after the same settling and
    // trimming.
    g.before = residentKiB();
    for (int i = 0; i < rounds; ++i)
        round();
    g.after = residentKiB();
    g.rounds = rounds;
    return g;
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to be set before QApplication is constructed, which is when Qt loads its platform
    // plugin. A platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vandrel"));
    QApplication::setStyle(programStyle());

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Vandrel's memory over many windows and actions."));
    cli.addHelpOption();
    const QCommandLineOption roundsOpt(QStringLiteral("rounds"), QStringLiteral("Rounds of each window (1000)."),
                                       QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption actionsOpt(QStringLiteral("actions"), QStringLiteral("Stock-ins and sales (20000)."),
                                        QStringLiteral("n"), QStringLiteral("20000"));
    const QCommandLineOption modelsOpt(QStringLiteral("models"), QStringLiteral("Hardware models (2000)."),
                                       QStringLiteral("n"), QStringLiteral("2000"));
    const QCommandLineOption onlyOpt(QStringLiteral("only"), QStringLiteral("Only these windows (by name), or \"actions\"."),
                                     QStringLiteral("names"));
    cli.addOptions({roundsOpt, actionsOpt, modelsOpt, onlyOpt});
    cli.process(app);
    // Text that is not a number converts to 0, so it ends up as one round here; for the actions
    // below, 0 skips that part altogether.
    const int rounds = qMax(1, cli.value(roundsOpt).toInt());
    const int actions = qMax(0, cli.value(actionsOpt).toInt());
    // Without --only the list is empty and everything is wanted. Names match whole, so "frmjh"
    // does not select "frmjhrj" as well.
    const QStringList only = cli.value(onlyOpt).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const auto want = [&only](const char *name) { return only.isEmpty() || only.contains(QLatin1String(name)); };

    // The folder and the database in it are removed when this object is destroyed at the end of
    // main.
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("data"));
    DatabaseSize size;
    // The other sizes follow from the models: the default 2,000 gives 1,000 software titles, 200
    // customers and 2,000 sales. The floor of 100 keeps at least 10 customers.
    size.models = qMax(100, cli.value(modelsOpt).toInt());
    size.software = size.models / 2;
    size.customers = size.models / 10;
    size.sales = size.models;
    const std::string e = generateDatabase(QDir(folder.path()).filePath(QStringLiteral("data/shujuku.db")).toStdString(),
                                           VANDREL_SCHEMA, size);
    if (!e.empty()) {
        std::fprintf(stderr, "database: %s\n", e.c_str());
        return 1;
    }
    Mod::setProgramFolder(folder.path());
    const Outcome opened = Mod::OpenDatabase();
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.message));
        return 1;
    }

    auto *main = new MDIfrm;
    main->showMaximized();
    // Has to run before the first menu action, because a modal dialog would otherwise block this
    // thread for good.
    answerMessageBoxes(main);
    settle();
    QMdiArea *area = named<QMdiArea>(main, "MDIClient");
    // settle() completes the deletions that closing has deferred, so they are not carried into the
    // next round.
    const auto closeAll = [area] {
        area->closeAllSubWindows();
        settle();
    };
    // Returns a callable rather than triggering at once, hence the second pair of parentheses
    // where it is used. For a modal dialog the trigger comes back only after the watcher has
    // closed it.
    const auto menu = [main](const char *action) {
        return [main, action] {
            named<QAction>(main, action)->trigger();
            settle();
        };
    };

    std::printf("Vandrel soak: %d models, %d rounds of each window, %d actions; resident memory after malloc_trim\n",
                size.models, rounds, actions);
    std::printf("start: %.1f MiB\n", residentKiB() / 1024.0);

    // These rounds come on top of the measured ones: the default runs 50 + 1,000 per window, and
    // --rounds 10 runs 10 + 10.
    const int warmUp = qMin(50, rounds);
    const std::vector<Window> windows = {
        {"frmdiy", [&] { menu("mnu_gn_diy")(); closeAll(); }},
        {"frmdiy-sale", [&] { menu("mnu_ckgl_sch_yj")(); closeAll(); }},
        {"frmprn", [&] {
             menu("mnu_gn_diy")();
             // The frmdiy window must be open first, since this round starts from its button 0;
             // closeAll() then ends the round for whatever is open.
             named<QPushButton>(main->openWindow<frmdiy>(), "DiyCommand", 0)->click();
             settle();
             closeAll();
         }},
        {"frmjh", [&] { menu("mnu_ckgl_jh_yj")(); closeAll(); }},
        {"frmjgsdyj", [&] { menu("mnu_gn_jgshd_yj")(); closeAll(); }},
        {"frmxcspyj", [&] { menu("mnu_xcsp_yj")(); closeAll(); }},
        {"frmjhrj", [&] { menu("mnu_ckgl_jh_rj")(); closeAll(); }},
        {"frmscrj", [&] { menu("mnu_ckgl_sch_rj")(); closeAll(); }},
        {"frmjgsdrj", [&] { menu("mnu_gn_jgshd_rj")(); closeAll(); }},
        {"frmxcsprj", [&] { menu("mnu_xcsp_rj")(); closeAll(); }},
        {"frmjhnew", [&] { menu("mnu_ckgl_new")(); closeAll(); }},
        {"frmxsjl", [&] { menu("mnu_ckgl_xshjl")(); closeAll(); }},
        {"frmkhxx", [&] { menu("mnu_help_khxx")(); closeAll(); }},
        {"frmAbout", [&] { menu("mnu_help_about")(); }},  // modal: the watcher closes it
    };
    std::printf("\n%-14s %10s %10s %16s\n", "window", "before", "after", "growth per round");
    // Starts at 0, so a window whose memory shrank does not count as growth.
    long worstWindow = 0;
    for (const Window &w : windows) {
        if (!want(w.name))
            continue;
        const Growth g = soak(w.openAndClose, warmUp, rounds);
        worstWindow = qMax(worstWindow, g.after - g.before);
        std::printf("%-14s %6.1f MiB %6.1f MiB %13.0f B\n", w.name, g.before / 1024.0, g.after / 1024.0,
                    g.perRoundBytes());
        // Shows each result as soon as its window is done, even when the output goes to a pipe or
        // a file.
        std::fflush(stdout);
    }

    std::printf("largest growth of one window over its %d rounds: %.2f MiB\n", rounds, worstWindow / 1024.0);

    if (actions > 0 && want("actions")) {
        // The fixed seed repeats the same draws from run to run, which keeps runs comparable. It
        // is not reset between the two passes below, so the second goes on with the sequence.
        QRandomGenerator random(32);
        // Entry 0 is picked only when there is nothing else: with 5 entries, bounded(4) yields 0
        // to 3, so the index is 1 to 4.
        const auto anyEntry = [&random](QComboBox *c) { return c->count() > 1 ? 1 + int(random.bounded(c->count() - 1)) : 0; };
        // bounded(3) yields 0 to 2, so the quantity is 1 to 3.
        const auto quantity = [&random] { return QString::number(1 + random.bounded(3)); };
        // One random stock-in or sale in the window of its kind: open already, or opened
        // from the menu for it and closed after it.
        const auto action = [&](bool openEach) {
            // An index from 0 to 16 into the "Combo" controls of frmjh and frmdiy. It is drawn for
            // software actions too, which don't use it.
            const int category = int(random.bounded(17));
            // Does nothing in the kept-open pass, where the openChild or openWindow call after it
            // has to supply the window.
            const auto fromMenu = [&](const char *menuAction) {
                if (openEach)
                    menu(menuAction)();
            };
            // Draws 0 to 3, so each kind gets about a quarter of the actions; 3 falls to the
            // default.
            switch (random.bounded(4)) {
            case 0: {  // hardware stock-in
                fromMenu("mnu_ckgl_jh_yj");
                frmjh *jh = main->openChild<frmjh>();
                QComboBox *c = named<QComboBox>(jh, "Combo", category);
                pick(c, anyEntry(c));
                named<QLineEdit>(jh, "txtsl")->setText(quantity());
                named<QPushButton>(jh, "cmdok")->click();
                break;
            }
            case 1: {  // software stock-in
                fromMenu("mnu_ckgl_jh_rj");
                frmjhrj *jhrj = main->openChild<frmjhrj>();
                QComboBox *c = named<QComboBox>(jhrj, "cbomc");
                pick(c, anyEntry(c));
                named<QLineEdit>(jhrj, "txtsl")->setText(quantity());
                named<QPushButton>(jhrj, "cmdok")->click();
                break;
            }
            case 2: {  // software sale
                fromMenu("mnu_ckgl_sch_rj");
                frmscrj *scrj = main->openChild<frmscrj>();
                QComboBox *c = named<QComboBox>(scrj, "cbomc");
                pick(c, anyEntry(c));
                named<QLineEdit>(scrj, "txtsl")->setText(QStringLiteral("1"));
                named<QPushButton>(scrj, "cmdok")->click();
                break;
            }
            default: {  // a PC of one model sold in sale mode
                fromMenu("mnu_ckgl_sch_yj");
                // Called for each of these sales, also when the menu has just opened the window,
                // so the clicks below are made in sale mode.
                main->openSaleMode();
                frmdiy *diy = main->openWindow<frmdiy>();
                QComboBox *c = named<QComboBox>(diy, "Combo", category);
                pick(c, anyEntry(c));
                named<QPushButton>(diy, "DiyCommand", 1)->click();
                named<QPushButton>(diy, "DiyCommand", 3)->click();  // refill
                break;
            }
            }
            settle();
            if (openEach)
                closeAll();
        };
        // Each pass starts with no window open. The first then leaves open the windows its actions
        // bring up, and the second closes them after each action.
        for (const bool openEach : {false, true}) {
            closeAll();
            QElapsedTimer t;
            t.start();
            // Unlike the window rounds, the warm-up is part of the total: 20,000 actions are 500
            // unmeasured and 19,500 measured. With 500 or fewer nothing is left to measure, and
            // the growth is 0. The time printed covers both parts.
            const int warm = qMin(500, actions);
            const Growth g = soak([&] { action(openEach); }, warm, actions - warm);
            std::printf("\n%d actions (random stock-ins and sales), %s, in %.1f s: %.1f MiB after the first %d, "
                        "%.1f MiB at the end, %.0f B per action\n",
                        actions, openEach ? "each in a window opened for it" : "in the four windows kept open",
                        t.elapsed() / 1000.0, g.before / 1024.0, warm, g.after / 1024.0, g.perRoundBytes());
            std::fflush(stdout);
        }
    }
    std::printf("\nmessage boxes met: %d\n", g_boxes);
    // The main window, and with it the watcher's timer, goes while the database is still open.
    delete main;
    Mod::closeDatabase();
    // Only message boxes decide the exit code; memory growth is printed but never fails the run.
    return g_boxes == 0 ? 0 : 1;
}
