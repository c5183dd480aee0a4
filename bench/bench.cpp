// The speed of the real windows at shop-chain scale, each figure beside the
// same reads done with SQLite's own C API, or with libpq on a server.
//
//   vandrel_bench                 one run at the full size: figures, baselines, ratios
//   vandrel_bench --server        the same on a PostgreSQL server (VANDREL_TEST_PG)
//   vandrel_bench --growth        the same at 1,000, 10,000 and 100,000 models
//   vandrel_bench --help          sizes, runs, and --only for profiling one group
#include "Baseline.h"
#include "Generator.h"
#include "Measure.h"
#include "../tests/support/Named.h"
#include "Pg.h"
#include "ServerCopy.h"

#include "assembly/frmdiy.h"
#include "hardware_stock/frmjgsdyj.h"
#include "hardware_stock/frmjh.h"
#include "hardware_stock/frmxcspyj.h"
#include "records/frmkhxx.h"
#include "records/frmxsjl.h"
#include "shell/MDIfrm.h"
#include "software_stock/frmjgsdrj.h"
#include "software_stock/frmjhrj.h"
#include "software_stock/frmscrj.h"
#include "software_stock/frmxcsprj.h"
#include "store/Mod.h"
#include "store/Offline.h"
#include "widgets/ProgramStyle.h"
#include "widgets/DataGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int Box = 13;     // the largest category, where the hardware stock view opens
constexpr int Memory = 3;   // the second largest, picked in the stock view
// chosen beside the cases in the assembly form's pick, each on its last entry
constexpr int OtherChosen[] = {3, 4, 0, 1, 8};

int g_failures = 0;

void fail(const QString &what)
{
    ++g_failures;
    std::fprintf(stderr, "FAILED: %s\n", qPrintable(what));
}

// A message box would wait for an operator: count it as a failure and close it.
void watchForMessageBoxes(QObject *parent)
{
    auto *t = new QTimer(parent);
    QObject::connect(t, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            fail(QStringLiteral("message box “%1”: %2").arg(box->windowTitle(), box->text()));
            box->reject();
        }
    });
    t->start(50);
}

// What the operator waits for: the action, then the event queue drained (layout, paint).
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// As a click on an entry: the index changes, then activated().
void pick(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// The README's targets: every figure within this many times the plain API's.
double ratioTarget();

struct Figure {
    std::string name;
    double window = 0;     // ms, or MiB for the memory
    double baseline = -1;  // ms, < 0 when there is none
    double limit = 0;      // the ratio it must stay within, 0 for none
    bool memory = false;
    bool reference = false;  // the baseline is the window's own yardstick, not the plain API
    double ceilingMs = 0;    // what the operator may wait at most (a frame: 16 ms), 0 for none
    double kept = -1;        // the baseline with its statements kept prepared, ms; < 0 when not timed
    double keptRatio = 0;    // the window's beside it, timed in turns with it
};

// Posts a left click at the widget's centre, as the operator's would arrive.
void click(QWidget *w)
{
    const QPointF at = QRectF(w->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

// Runs `action`, then handles events until `w` has painted (on a real display the
// exposure comes back from the X server), at most a second.
void untilPainted(QWidget *w, const std::function<void()> &action)
{
    struct Watch : QObject {
        bool painted = false;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                painted = true;
            return false;
        }
    } watch;
    w->installEventFilter(&watch);
    action();
    QElapsedTimer t;
    t.start();
    settle();
    while (!watch.painted && t.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    w->removeEventFilter(&watch);
}

// Opened as a counter runs most of its day: the copy checked and caught up, which the start
// leaves to the event loop after the window shows, is done before anything is timed.
Outcome openSteady()
{
    const Outcome o = Mod::OpenDatabase();
    while (o && !Offline::copyCaughtUp())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return o;
}

class Suite
{
public:
    Suite(MDIfrm *main, int runs, QStringList only, QString server)
        : m_main(main), m_runs(runs), m_only(std::move(only)), m_server(std::move(server))
    {
    }

    std::vector<Figure> run(const DatabaseSize &size);

private:
    void startUp();
    void assembly();
    void stockIn();
    void stockViews();
    void customers();
    void memory();

    bool want(const char *group) const { return m_only.isEmpty() || m_only.contains(QLatin1String(group)); }
    void closeAll()
    {
        named<QMdiArea>(m_main, "MDIClient")->closeAllSubWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
    Measure::Pair measure(const std::function<void()> &window, const std::function<void()> &baseline = {},
                          const std::function<void()> &setUp = {}, const std::function<void()> &tidyUp = {})
    {
        return Measure::medians(m_runs, window, baseline, setUp, tidyUp);
    }
    // every figure beside the plain API is held to the README's ratio
    void add(const std::string &name, const Measure::Pair &p, double ceilingMs = 0)
    {
        Figure f{name, p.window, p.baseline, p.baseline > 0 ? ratioTarget() : 0, false};
        f.ceilingMs = ceilingMs;
        m_out.push_back(f);
    }
    // Beside the last figure, timed in turns with the window once more: its baseline with each
    // statement kept prepared, as the file's engine keeps its own. Shown beside the ratio; the
    // target stays the plain baseline's.
    void keptYardstick(const std::function<void()> &window, const std::function<void()> &baseline,
                       const std::function<void()> &tidyUp = {})
    {
        if (!m_server.isEmpty())
            return;
        m_base->keepStatements(true);
        baseline();  // prepared once, untimed
        const Measure::Pair p = measure(window, baseline, {}, tidyUp);
        m_base->keepStatements(false);
        m_out.back().kept = p.baseline;
        m_out.back().keptRatio = p.baseline > 0 ? p.window / p.baseline : 0;
    }
    int last(int category) const { return m_counts[category]; }  // the list position of its last model

    MDIfrm *m_main;
    int m_runs;
    QStringList m_only;  // groups to run; all when empty
    QString m_server;    // libpq connection string of the server to run on; the file when empty
    QString m_folder;    // the program folder the windows use

    Baseline *m_base = nullptr;
    std::array<int, 17> m_counts{};
    int m_customers = 0;
    std::vector<Figure> m_out;
};

std::vector<Figure> Suite::run(const DatabaseSize &size)
{
    m_out.clear();
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("data"));
    const std::string path = QDir(folder.path()).filePath(QStringLiteral("data/shujuku.db")).toStdString();

    const double made = Measure::timeMs([&] {
        const std::string e = generateDatabase(path, VANDREL_SCHEMA, size);
        if (!e.empty())
            fail(QString::fromStdString("database: " + e));
    });
    std::printf("database: %d models, %d software titles, %d customers, %d sales records, made in %.0f ms\n",
                size.models, size.software, size.customers, size.sales, made);
    std::fflush(stdout);

    // on a server: the same rows moved there, in a database of their own
    QTemporaryDir serverFolder;
    std::unique_ptr<ServerCopy> copy;
    std::unique_ptr<Baseline> base;
    m_folder = folder.path();
    if (!m_server.isEmpty()) {
        QElapsedTimer moving;
        moving.start();
        copy = std::make_unique<ServerCopy>(m_server, QString::fromStdString(path), serverFolder.path());
        if (!copy->ok()) {
            fail(QStringLiteral("server: ") + copy->error());
            return m_out;
        }
        std::printf("moved to the server in %.0f ms\n", double(moving.elapsed()));
        m_folder = serverFolder.path();
        base = Baseline::onServer(copy->conninfo().toStdString());
    } else {
        base = std::make_unique<Baseline>(path);
    }
    Mod::setProgramFolder(m_folder);
    const Outcome opened = openSteady();
    if (!opened) {
        fail(opened.message);
        return m_out;
    }
    if (!base->ok()) {
        fail(QString::fromStdString("baseline: " + base->error()));
        return m_out;
    }
    m_base = base.get();
    m_counts = modelsPerCategory(size.models);
    m_customers = size.customers;

    if (want("start"))
        startUp();
    if (want("diy"))
        assembly();
    if (want("jh"))
        stockIn();
    if (want("views"))
        stockViews();
    if (want("khxx"))
        customers();
    if (want("peak"))
        memory();

    m_base = nullptr;
    Mod::closeDatabase();
    return m_out;
}

// The file's opening at 100,000 models (commit 992fa13): a first start on a server may take
// half a second more.
constexpr double FileOpeningMs = 2.3;

// 0: start-up, the database opened and the main window shown
void Suite::startUp()
{
    Baseline &base = *m_base;
    // on a server the counter has its copy from an earlier run, made after that start
    if (!m_server.isEmpty()) {
        const Outcome o = openSteady();
        if (!o)
            fail(o.message);
        Mod::closeDatabase();
    }
    // opened and closed again, with no other connection of the program's, as the baseline
    // does it: each switches the file to its log and back to a plain file at rest
    add("0  start-up: the database opens (and closes)",
        measure(
            [&] {
                const Outcome o = Mod::OpenDatabase();
                if (!o)
                    fail(o.message);
                Mod::closeDatabase();
            },
            [&] {
                if (!base.openAndClose())
                    fail(QStringLiteral("the baseline could not open the database"));
            },
            [&] { Mod::closeDatabase(); }));
    // a counter's first start on a server: no offline copy yet, so the copy is made
    if (!m_server.isEmpty()) {
        const QDir data(QDir(m_folder).filePath(QStringLiteral("data")));
        const auto noCopy = [&] {
            Mod::closeDatabase();
            for (const QString &f : data.entryList({QStringLiteral("offline-copy.db*")}, QDir::Files))
                QFile::remove(data.filePath(f));
        };
        const auto open = [&] {
            const Outcome o = Mod::OpenDatabase();
            if (!o)
                fail(o.message);
        };
        add("   start-up, the first (no offline copy yet)",
            measure(
                [&] {
                    open();
                    Mod::closeDatabase();
                },
                {}, noCopy),
            FileOpeningMs + 500);
        // what the start leaves to the event loop after the window shows: the operator may
        // work meanwhile, and no turn may hold the window longer than a frame or two
        std::vector<double> longest;
        const auto caughtUp = [&] {
            QElapsedTimer turn;
            double most = 0;
            while (!Offline::copyCaughtUp()) {
                turn.start();
                QCoreApplication::processEvents();
                most = std::max(most, turn.nsecsElapsed() / 1e6);
            }
            longest.push_back(most);
        };
        add("   the first copy, made after it (until whole)",
            measure(caughtUp, {}, [&] {
                noCopy();
                open();
            }, [&] { Mod::closeDatabase(); }));
        add("   the first copy's longest turn", {Measure::median(longest), -1});
        longest.clear();
        add("   the copy checked and caught up after a start",
            measure(caughtUp, {}, open, [&] { Mod::closeDatabase(); }));
        add("   the catch-up's longest turn", {Measure::median(longest), -1});
    }
    const Outcome reopened = openSteady();
    if (!reopened)
        fail(reopened.message);
    MDIfrm *shown = nullptr;
    add("   start-up: the main window shows",
        measure([&] {
            shown = new MDIfrm;
            shown->showMaximized();
            settle();
        }, {}, {}, [&] {
            delete shown;
            settle();
        }));
}

// 1 to 3: the assembly form opens, one pick, the sale
void Suite::assembly()
{
    Baseline &base = *m_base;
    const auto lists = [&] { base.readModelLists(); };
    add("1  assembly form opens (create, Load, show)",
        measure([&] { m_main->openChild<frmdiy>(); settle(); }, lists, {}, [&] { closeAll(); }));
    // closing it gives back its 17 lists' rows
    add("   the assembly form closes", measure([&] { closeAll(); }, {}, [&] { m_main->openChild<frmdiy>(); settle(); }),
        16);

    frmdiy *diy = m_main->openChild<frmdiy>();
    settle();
    auto combo = [&](int c) { return named<QComboBox>(diy, "Combo", c); };
    QComboBox *cases = combo(Box);
    if (cases->count() != last(Box) + 1)
        fail(QStringLiteral("the cases list holds %1 entries").arg(cases->count()));
    add("   its Load alone (refill)", measure([&] { diy->onDiyCommandClick(3); settle(); }, lists));

    // the last case, five other categories chosen on their last models
    std::vector<int> chosen;
    for (int c : OtherChosen)
        if (m_counts[c] > 0) {
            pick(combo(c), last(c));
            chosen.push_back(c);
        }
    chosen.push_back(Box);
    settle();
    // between the last two cases in turns, so that every pick changes what the form shows
    int turn = 0, baseTurn = 0;
    const auto pickCase = [&] { pick(cases, last(Box) - (turn++ % 2)); };
    std::map<int, std::array<int64_t, 2>> keys;  // the identities a list keeps beside its last two entries
    for (int c : chosen)
        keys[c] = {base.keyAt(c, last(c) - 1), base.keyAt(c, std::max(0, last(c) - 2))};
    const auto readCase = [&] {
        for (int c : chosen)
            base.readRowByKey(c, keys[c][c == Box ? baseTurn++ % 2 : 0]);
    };
    // What the operator waits for, repaint included: within 2 ms. No plain API paints, so the
    // C API's read stands beside the pick without its repaint, and the repaint beside a frame.
    add("2  assembly pick (17 lists, addlist, addjg)", measure([&] { pickCase(); settle(); }), 2);
    add("   the pick, its repaint left out", measure(pickCase, readCase, {}, [&] { settle(); }));
    keptYardstick(pickCase, readCase, [&] { settle(); });
    add("   the pick's repaint (layout and paint)", measure([&] { settle(); }, {}, pickCase), 16);
    // what the operator waits for after the click on the list: the popup drawn
    QWidget *viewport = cases->view()->viewport();
    add("   the cases list's popup opens (click, drawn)",
        measure([&] { untilPainted(viewport, [&] { click(cases); }); }, {}, {}, [&] { cases->hidePopup(); settle(); }),
        16);
    click(cases);
    settle();
    if (!cases->view()->isVisible())
        fail(QStringLiteral("the cases list's popup did not open"));
    cases->hidePopup();
    settle();
    pick(cases, last(Box));
    settle();
    if (m_counts[Box] > 0 && (named<QLineEdit>(diy, "DiyText", Box)->text() == QLatin1String("0")
                              || named<QLineEdit>(diy, "DiyText", 20)->text() == QLatin1String("0")))
        fail(QStringLiteral("the pick showed no price"));

    std::vector<std::string> models;
    for (int c : chosen)
        models.push_back(combo(c)->currentText().toStdString());
    QPushButton *sell = named<QPushButton>(diy, "DiyCommand", 1);
    add("3  sell the quotation", measure([&] { sell->click(); settle(); }, [&] { base.sell(models, 1); }));
    keptYardstick([&] { sell->click(); settle(); }, [&] { base.sell(models, 1); });
    // a stock change is held to 1.5 x on a server too, the identifier's insert on both sides
    m_out.back().limit = 1.5;
    closeAll();
}

// 4: hardware stock-in opens, then one pick on the last case
void Suite::stockIn()
{
    Baseline &base = *m_base;
    const int64_t lastCase = base.keyAt(Box, last(Box) - 1);
    add("4  stock-in opens and one pick",
        measure(
            [&] {
                auto *jh = m_main->openChild<frmjh>();
                settle();
                pick(named<QComboBox>(jh, "Combo", Box), last(Box));
                settle();
            },
            [&] {
                base.readModelLists();
                base.readRowByKey(Box, lastCase);
            },
            {}, [&] { closeAll(); }));
    auto *jh = m_main->openChild<frmjh>();
    settle();
    QComboBox *cases = named<QComboBox>(jh, "Combo", Box);
    // a pick reads its row by the identity kept beside the entry: 2 ms at any size, repaint
    // included; beside the C API's read without it, and its repaint beside a frame
    const auto pickCase = [&] { pick(cases, last(Box)); };
    add("   its pick alone", measure([&] { pickCase(); settle(); }), 2);
    add("   its pick, the repaint left out",
        measure(pickCase, [&] { base.readRowByKey(Box, lastCase); }, {}, [&] { settle(); }));
    keptYardstick(pickCase, [&] { base.readRowByKey(Box, lastCase); }, [&] { settle(); });
    add("   its pick's repaint (layout and paint)", measure([&] { settle(); }, {}, pickCase), 16);
    const QLineEdit *txtsl = named<QLineEdit>(jh, "txtsl");
    if (m_counts[Box] > 0 && (txtsl->text().isEmpty() || !txtsl->isEnabled()))
        fail(QStringLiteral("the stock-in pick showed no stock"));
    closeAll();
}

// 5: the stock views, on the largest category and on all software
void Suite::stockViews()
{
    Baseline &base = *m_base;
    add("5  hardware stock view opens (on the cases)",
        measure([&] { m_main->openChild<frmxcspyj>(); settle(); },
                [&] { base.readAllRows("all1", Box); }, {}, [&] { closeAll(); }));
    auto *view = m_main->openChild<frmxcspyj>();
    settle();
    const DataGrid *dgd = named<DataGrid>(view, "dgd");
    if (dgd->model()->rowCount() != m_counts[Box])
        fail(QStringLiteral("the stock view shows %1 rows").arg(dgd->model()->rowCount()));
    QComboBox *cbozl = named<QComboBox>(view, "cbozl");
    add("   pick of memory in it",
        measure([&] { pick(cbozl, Memory); settle(); },
                [&] { base.readAllRows("all1", Memory); }));
    if (dgd->model()->rowCount() != m_counts[Memory])
        fail(QStringLiteral("memory shows %1 rows").arg(dgd->model()->rowCount()));
    closeAll();
    add("   software stock view opens",
        measure([&] { m_main->openChild<frmxcsprj>(); settle(); },
                [&] { base.readAllRows("software"); }, {}, [&] { closeAll(); }));
}

// 6: the customer form opens, then goes to the last customer
void Suite::customers()
{
    Baseline &base = *m_base;
    add("6  customer form opens",
        measure([&] { m_main->openChild<frmkhxx>(); settle(); }, [&] { base.readAllRows("client"); },
                {}, [&] { closeAll(); }));
    auto *kh = m_main->openChild<frmkhxx>();
    settle();
    // The yardstick is one step to the next customer: going to the last must
    // cost no more, however many customers there are.
    QPushButton *cmdtop = named<QPushButton>(kh, "cmdtop");
    QPushButton *cmdnext = named<QPushButton>(kh, "cmdnext");
    QPushButton *cmdend = named<QPushButton>(kh, "cmdend");
    const auto back = [&] { cmdtop->click(); settle(); };
    const double step = measure([&] { cmdnext->click(); settle(); }, {}, back).window;
    Measure::Pair toLast = measure([&] { cmdend->click(); settle(); }, {}, back);
    toLast.baseline = step;
    add("   to the last customer (beside one step)", toLast);
    m_out.back().reference = true;
    cmdend->click();
    const QString lastMail = QStringLiteral("kehu%1@example.com").arg(m_customers, 6, 10, QLatin1Char('0'));
    const QLineEdit *mail = named<QLineEdit>(kh, "txtkh", 3);
    if (m_customers > 0 && mail->text() != lastMail)
        fail(QStringLiteral("the last customer is not shown: %1").arg(mail->text()));
    closeAll();
}

// 7: every window with a list or a grid open at once, in a process of its own
// (this one's peak holds every figure before), which reports its peak, and its peak
// once the database has closed with them still open
void Suite::memory()
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // VANDREL_BENCH_PEAK_UNDER runs that process under a profiler (heaptrack, valgrind --tool=massif)
    QStringList command = qEnvironmentVariable("VANDREL_BENCH_PEAK_UNDER").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    command << QCoreApplication::applicationFilePath() << QStringLiteral("--peak-of") << m_folder;
    p.start(command.takeFirst(), command);
    double peak = 0, closed = 0;
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        fail(QStringLiteral("the peak memory process failed"));
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("peak "))
            peak = line.mid(5).toDouble();
        else if (line.startsWith("closed "))
            closed = line.mid(7).toDouble();
    }
    m_out.push_back({"7  peak memory (all ten list and grid windows open)", peak, -1, 0, true});
    m_out.push_back({"   and as the database closes under them", closed, -1, 0, true});
}

// The ten windows open in `main` on the database of `folder`; what the process needed at its peak.
int peakOf(MDIfrm *m_main, const QString &folder)
{
    Mod::setProgramFolder(folder);
    const Outcome opened = openSteady();
    if (!opened) {
        fail(opened.message);
        return 1;
    }
    m_main->openChild<frmdiy>();
    m_main->openChild<frmjh>();
    m_main->openChild<frmjgsdyj>();
    m_main->openChild<frmxcspyj>();
    m_main->openChild<frmxcsprj>();
    m_main->openChild<frmjhrj>();
    m_main->openChild<frmscrj>();
    m_main->openChild<frmjgsdrj>();
    m_main->openChild<frmxsjl>();
    m_main->openChild<frmkhxx>();
    settle();
    std::printf("peak %.1f\n", Measure::peakMemoryMiB());
    // what a window still holds must not be turned into more at that moment
    Mod::closeDatabase();
    std::printf("closed %.1f\n", Measure::peakMemoryMiB());
    return g_failures ? 1 : 0;
}

// The targets are set for the full size; below it a window's fixed cost of
// being made and painted outweighs the reads.
bool g_fullSize = false;

std::string verdict(const Figure &f)
{
    if (!g_fullSize)
        return "";
    if (f.memory)
        return f.window < 200 ? "< 200 MiB: met" : "< 200 MiB: MISSED";
    std::string out;
    char s[64];
    if (f.limit > 0 && f.baseline > 0) {
        std::snprintf(s, sizeof s, "<= %gx: %s", f.limit, f.window <= f.limit * f.baseline ? "met" : "MISSED");
        out = s;
    }
    if (f.ceilingMs > 0) {
        std::snprintf(s, sizeof s, "%s<= %g ms: %s", out.empty() ? "" : "; ", f.ceilingMs,
                      f.window <= f.ceilingMs ? "met" : "MISSED");
        out += s;
    }
    return out;
}

bool g_server = false;

double ratioTarget()
{
    return g_server ? 2.0 : 1.5;
}

// A figure with no plain-API equivalent shows "none" there and its own yardstick beside.
void printFigures(const std::vector<Figure> &figures, const DatabaseSize &size)
{
    const DatabaseSize full;
    g_fullSize = size.models >= full.models && size.software >= full.software && size.customers >= full.customers
        && size.sales >= full.sales;
    std::printf("\n%-52s %12s %12s %8s %22s  %s\n", "figure (median)", "window", g_server ? "libpq" : "C API", "ratio",
                "other yardstick", g_fullSize ? "target" : "(targets: at the full size)");
    for (const Figure &f : figures) {
        if (f.memory) {
            std::printf("%-52s %8.1f MiB %12s %8s %22s  %s\n", f.name.c_str(), f.window, "none", "", "",
                        verdict(f).c_str());
            continue;
        }
        char base[32] = "none", ratio[32] = "", other[48] = "";
        if (!f.reference && f.baseline >= 0)
            std::snprintf(base, sizeof base, "%9.2f ms", f.baseline);
        if (!f.reference && f.baseline > 0)
            std::snprintf(ratio, sizeof ratio, "%7.2fx", f.window / f.baseline);
        if (f.reference && f.baseline > 0)
            std::snprintf(other, sizeof other, "one step %.2f ms, %.2fx", f.baseline, f.window / f.baseline);
        if (f.kept > 0)
            std::snprintf(other, sizeof other, "kept %.3f ms, %.2fx", f.kept, f.keptRatio);
        std::printf("%-52s %9.2f ms %12s %8s %22s  %s\n", f.name.c_str(), f.window, base, ratio, other,
                    verdict(f).c_str());
    }
}

void printGrowth(const std::vector<int> &sizes, const std::vector<std::vector<Figure>> &all)
{
    std::printf("\nGrowth: window ms (baseline ms) at each number of models; xN = growth from the size before\n");
    std::printf("%-52s", "figure (median)");
    for (int s : sizes)
        std::printf(" %24d", s);
    std::printf("\n");
    for (size_t k = 0; k < all.front().size(); ++k) {
        std::printf("%-52s", all.front()[k].name.c_str());
        for (size_t s = 0; s < all.size(); ++s) {
            const Figure &f = all[s][k];
            char cell[64];
            if (f.memory)
                std::snprintf(cell, sizeof cell, "%.1f MiB", f.window);
            else if (f.baseline >= 0)
                std::snprintf(cell, sizeof cell, "%.2f (%.2f)", f.window, f.baseline);
            else
                std::snprintf(cell, sizeof cell, "%.2f", f.window);
            if (s > 0 && !f.memory && all[s - 1][k].window > 0)
                std::printf(" %17s x%-5.1f", cell, f.window / all[s - 1][k].window);
            else
                std::printf(" %24s", cell);
        }
        std::printf("\n");
    }
}

QString processorName()
{
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("model name"))
                return QString::fromUtf8(line.mid(line.indexOf(':') + 1)).simplified();
    return QStringLiteral("processor unknown");
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vandrel"));
    QApplication::setStyle(programStyle());
    if (argc == 3 && QByteArray(argv[1]) == "--peak-of") {
        auto *main = new MDIfrm;
        main->showMaximized();
        watchForMessageBoxes(main);
        settle();
        const int rc = peakOf(main, QString::fromLocal8Bit(argv[2]));
        delete main;
        return rc;
    }

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Vandrel's windows at shop-chain scale beside SQLite's C API."));
    cli.addHelpOption();
    const QCommandLineOption growth(QStringLiteral("growth"),
                                    QStringLiteral("Run at 1,000, 10,000 and 100,000 models, the other tables in step "
                                                   "(as many software titles and sales records, a tenth as many customers)."));
    const QCommandLineOption models(QStringLiteral("models"), QStringLiteral("Hardware models (100000)."),
                                    QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption software(QStringLiteral("software"), QStringLiteral("Software titles (100000)."),
                                      QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption customers(QStringLiteral("customers"), QStringLiteral("Customers (10000)."),
                                       QStringLiteral("n"), QStringLiteral("10000"));
    const QCommandLineOption sales(QStringLiteral("sales"), QStringLiteral("Sales records (100000)."),
                                   QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Timed runs per figure; the median counts (15)."),
                                  QStringLiteral("n"), QStringLiteral("15"));
    const QCommandLineOption only(QStringLiteral("only"),
                                  QStringLiteral("Only these groups, for profiling: start, diy, jh, views, khxx, peak."),
                                  QStringLiteral("groups"));
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("On a PostgreSQL server (VANDREL_TEST_PG names it; a database of its own "
                                                   "is made there and dropped), beside libpq."));
    cli.addOptions({growth, models, software, customers, sales, runs, only, server});
    cli.process(app);

    auto number = [&](const QCommandLineOption &o) {
        bool ok = false;
        const int v = cli.value(o).toInt(&ok);
        if (!ok || v < 0) {
            std::fprintf(stderr, "--%s needs a whole number\n", qPrintable(o.names().first()));
            std::exit(2);
        }
        return v;
    };
    const int runCount = std::max(1, number(runs));
    g_server = cli.isSet(server);
    if (g_server && qEnvironmentVariableIsEmpty("VANDREL_TEST_PG")) {
        std::fprintf(stderr, "--server needs VANDREL_TEST_PG (scripts/pg-test-server.sh start DIR gives a server)\n");
        return 2;
    }

    std::printf("Vandrel speed benchmark: %d cores (%s), Qt %s, SQLite %s, libpq %s, %d runs per figure, %s\n",
                QThread::idealThreadCount(), qPrintable(processorName()), qVersion(), Baseline::sqliteVersion(),
                Pg::version(), runCount, g_server ? "on a PostgreSQL server" : "on the SQLite file");
    std::printf("window: the real window in an offscreen MDIfrm, until its events are done; baseline: the same "
                "statements with %s\n", g_server ? "libpq, one round trip each" : "SQLite's C API");

    auto *main = new MDIfrm;
    main->showMaximized();
    watchForMessageBoxes(main);
    settle();
    Suite suite(main, runCount, cli.value(only).split(QLatin1Char(','), Qt::SkipEmptyParts),
                g_server ? qEnvironmentVariable("VANDREL_TEST_PG") : QString());

    if (cli.isSet(growth)) {
        const std::vector<int> sizes = {1000, 10000, 100000};
        std::vector<std::vector<Figure>> all;
        for (int n : sizes) {
            DatabaseSize s;
            s.models = n;
            s.software = n;
            s.customers = n / 10;
            s.sales = n;
            all.push_back(suite.run(s));
            printFigures(all.back(), s);
            std::printf("\n");
            std::fflush(stdout);
        }
        if (!all.front().empty())
            printGrowth(sizes, all);
    } else {
        DatabaseSize s;
        s.models = number(models);
        s.software = number(software);
        s.customers = number(customers);
        s.sales = number(sales);
        printFigures(suite.run(s), s);
    }
    delete main;
    if (g_failures)
        std::fprintf(stderr, "%d failure(s)\n", g_failures);
    return g_failures ? 1 : 0;
}
