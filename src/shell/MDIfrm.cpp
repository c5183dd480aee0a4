/*
 * Runs the main window: a workspace with child windows, the menu bar and the popup menu. One table
 * describes both menus; buildMenus turns it into actions kept by name, and connectCommands then
 * looks them up to attach the handlers, so it must run second. Menu commands mainly open child
 * windows, which host wraps in sub-windows of fixed size. Notices from the offline monitor are
 * shown one box after another. Leaving by menu goes through mnu_exit_Click, which asks first and
 * then calls a replaceable function that ends the program.
 */
#include "shell/MDIfrm.h"
#include "shell/Artwork.h"
#include "shell/frmAbout.h"
#include "store/Offline.h"
#include "widgets/FormLook.h"
#include "widgets/Messages.h"

#include "assembly/frmdiy.h"
#include "assembly/frmprn.h"
#include "hardware_stock/frmjgsdyj.h"
#include "hardware_stock/frmjh.h"
#include "hardware_stock/frmxcspyj.h"
#include "records/frmkhxx.h"
#include "records/frmxsjl.h"
#include "software_stock/frmjgsdrj.h"
#include "software_stock/frmjhnew.h"
#include "software_stock/frmjhrj.h"
#include "software_stock/frmscrj.h"
#include "software_stock/frmxcsprj.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace {

QPointer<MDIfrm> g_instance;
// Ends the event loop with code 0 unless setProgramEnder has put another function here.
std::function<void()> g_ender = [] { QCoreApplication::exit(0); };

// The client area: the workspace colour with the picture of a computer on a desk.
class Workspace : public QMdiArea
{
public:
    explicit Workspace(QWidget *parent) : QMdiArea(parent), m_picture(Artwork::background()) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QMdiArea::paintEvent(event);
        QPainter p(viewport());
        QRect r(QPoint(), m_picture.size());
        // In a viewport 1280 wide and 900 high the picture starts at (128, 66); in a smaller one
        // the corner turns negative and the edges are cut off evenly.
        r.moveCenter(viewport()->rect().center());
        p.drawPixmap(r.topLeft(), m_picture);
    }

private:
    QPixmap m_picture;
};

struct MenuItem {
    const char *name;
    const char *caption;  // "-" is a separator
    const char *parent;   // "" for the menu bar, "mnu_pop" for the popup
};

// In menu order; an item that other items name as parent is a submenu.
const MenuItem MenuTable[] = {
    {"mnu_gn", "功能", ""},
    {"mnu_gn_diy", "电脑组装...", "mnu_gn"},
    {"mnu_gn_jgshd", "价格设定", "mnu_gn"},
    {"mnu_gn_jgshd_yj", "硬件...", "mnu_gn_jgshd"},
    {"mnu_gn_jgshd_rj", "软件...", "mnu_gn_jgshd"},
    {"mnu_gn_line", "-", "mnu_gn"},
    {"mnu_gn_tch", "退出", "mnu_gn"},
    {"mnu_ckgl", "仓库管理", ""},
    {"mnu_ckgl_jh", "进货", "mnu_ckgl"},
    {"mnu_ckgl_jh_yj", "硬件...", "mnu_ckgl_jh"},
    {"mnu_ckgl_jh_rj", "软件...", "mnu_ckgl_jh"},
    {"mnu_ckgl_sch", "售出...", "mnu_ckgl"},
    {"mnu_ckgl_sch_yj", "硬件...", "mnu_ckgl_sch"},
    {"mnu_ckgl_sch_rj", "软件...", "mnu_ckgl_sch"},
    {"mnu_ckgl_new", "新产品...", "mnu_ckgl"},
    {"mnu_ckgl_line", "-", "mnu_ckgl"},
    {"mnu_ckgl_xshjl", "销售记录...", "mnu_ckgl"},
    {"mnu_xcsp", "现存商品", ""},
    {"mnu_xcsp_yj", "硬件...", "mnu_xcsp"},
    {"mnu_xcsp_rj", "软件...", "mnu_xcsp"},
    {"mnu_help", "帮助", ""},
    {"mnu_help_khxx", "客户信息...", "mnu_help"},
    {"mnu_help_about", "关于...", "mnu_help"},
    {"mnu_exit", "退出", ""},
    {"mnu_pop_diy", "电脑组装...", "mnu_pop"},
    {"mnu_pop_jgsd", "价格设定", "mnu_pop"},
    {"mnu_pop_jgsd_yj", "硬件...", "mnu_pop_jgsd"},
    {"mnu_pop_jgsd_rj", "软件...", "mnu_pop_jgsd"},
    {"mnu_pop_line1", "-", "mnu_pop"},
    {"mnu_pop_jh", "进货", "mnu_pop"},
    {"mnu_pop_jh_yj", "硬件...", "mnu_pop_jh"},
    {"mnu_pop_jh_rj", "软件...", "mnu_pop_jh"},
    {"mnu_pop_sc", "售出", "mnu_pop"},
    {"mnu_pop_sc_yj", "硬件...", "mnu_pop_sc"},
    {"mnu_pop_sc_rj", "软件...", "mnu_pop_sc"},
    {"mnu_pop_line2", "-", "mnu_pop"},
    {"mnu_pop_about", "关于...", "mnu_pop"},
    {"mnu_pop_exit", "退出", "mnu_pop"},
};

// Popup items do what these menu-bar commands do.
const char *const PopupForwards[][2] = {
    {"mnu_pop_diy", "mnu_gn_diy"},       {"mnu_pop_jgsd_yj", "mnu_gn_jgshd_yj"},
    {"mnu_pop_jgsd_rj", "mnu_gn_jgshd_rj"}, {"mnu_pop_jh_yj", "mnu_ckgl_jh_yj"},
    {"mnu_pop_jh_rj", "mnu_ckgl_jh_rj"},   {"mnu_pop_sc_yj", "mnu_ckgl_sch_yj"},
    {"mnu_pop_sc_rj", "mnu_ckgl_sch_rj"},  {"mnu_pop_about", "mnu_help_about"},
    {"mnu_pop_exit", "mnu_exit"},
};

// A name is a submenu if some entry names it as parent, so giving an item its first child in the
// table is enough to turn it into one.
bool isParent(const char *name)
{
    for (const auto &item : MenuTable)
        if (qstrcmp(item.parent, name) == 0)
            return true;
    return false;
}

} // namespace

MDIfrm::MDIfrm(QWidget *parent)
    : QMainWindow(parent)
    , m_area(new Workspace(this))
{
    g_instance = this;
    setObjectName(QStringLiteral("MDIfrm"));
    setWindowTitle(QStringLiteral("Vandrel"));
    setWindowIcon(Artwork::windowIcon());
    setAttribute(Qt::WA_DeleteOnClose);
    m_area->setObjectName(QStringLiteral("MDIClient"));
    setCentralWidget(m_area);
    // Mouse events of the empty area go to the viewport and not to the main window, so eventFilter
    // has to watch it there.
    m_area->viewport()->installEventFilter(this);

    // the normal size, never in use while the window stays maximised
    resize(tw(9915), tw(6165));
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    buildMenus();
    connectCommands();

    // server mode: the caption says while the counter works offline, and what the
    // store has to tell is shown once the window is up
    connect(Offline::monitor(), &Offline::Monitor::stateChanged, this, &MDIfrm::showOffline);
    // Queued, so a box is not opened from inside the code that emits the signal.
    connect(Offline::monitor(), &Offline::Monitor::noticed, this, &MDIfrm::showOfflineNotices, Qt::QueuedConnection);
    // Sets the caption for a state that began before the signal was connected.
    showOffline(Offline::isOffline());
    // Waits for the event loop, then shows notices that came in before this window was listening.
    QTimer::singleShot(0, this, &MDIfrm::showOfflineNotices);
}

void MDIfrm::showOffline(bool offline)
{
    setWindowTitle(offline ? QStringLiteral("Vandrel（离线）") : QStringLiteral("Vandrel"));
}

void MDIfrm::showOfflineNotices()
{
    // each box runs an event loop of its own: a notice arriving meanwhile waits its turn
    if (m_showingNotices)
        return;
    m_showingNotices = true;
    // Asks again after every batch, so a notice that came in while a box was open, and whose own
    // call returned at the check above, is still shown.
    for (QStringList notices = Offline::takeNotices(); !notices.isEmpty(); notices = Offline::takeNotices())
        for (const QString &n : notices)
            showNotice(this, n);
    m_showingNotices = false;
}

MDIfrm::~MDIfrm()
{
    // Only the current instance is withdrawn, so destroying an older window cannot hide a newer
    // one. Done here, since the guarded pointer would turn null only later, in the base
    // destructors.
    if (g_instance == this)
        g_instance = nullptr;
}

MDIfrm *MDIfrm::instance()
{
    return g_instance;
}

void MDIfrm::buildMenus()
{
    QHash<QString, QMenu *> menus;
    m_pop = new QMenu(this);
    m_pop->setObjectName(QStringLiteral("mnu_pop"));
    menus.insert(QStringLiteral("mnu_pop"), m_pop);

    // A parent must stand above its children in the table, because its menu has to be in the map
    // when they look for it; otherwise a child command would land on the menu bar.
    for (const auto &item : MenuTable) {
        const QString name = QString::fromLatin1(item.name);
        const QString caption = QString::fromUtf8(item.caption);
        const QString parent = QString::fromLatin1(item.parent);
        QMenu *into = parent.isEmpty() ? nullptr : menus.value(parent);
        QAction *action = nullptr;
        if (caption == QLatin1String("-")) {
            // A separator needs a parent menu, since into is null for the menu bar.
            action = into->addSeparator();
        } else if (isParent(item.name)) {
            QMenu *menu = into ? into->addMenu(caption) : menuBar()->addMenu(caption);
            menu->setObjectName(name);
            menus.insert(name, menu);
            action = menu->menuAction();
        } else {
            action = into ? into->addAction(caption) : menuBar()->addAction(caption);
        }
        action->setObjectName(name);
        m_actions.insert(name, action);
    }
}

void MDIfrm::connectCommands()
{
    // The window is the context object, so the connections end with it. A name that is not in the
    // table gives a null action, and connect then only prints a warning.
    auto on = [this](const char *name, auto slot) {
        connect(m_actions.value(QString::fromLatin1(name)), &QAction::triggered, this, slot);
    };
    on("mnu_gn_diy", [this] { openChild<frmdiy>(); });
    on("mnu_gn_jgshd_yj", [this] { openChild<frmjgsdyj>(); });
    on("mnu_gn_jgshd_rj", [this] { openChild<frmjgsdrj>(); });
    on("mnu_gn_tch", [this] { mnu_exit_Click(); });
    on("mnu_ckgl_jh_yj", [this] { openChild<frmjh>(); });
    on("mnu_ckgl_jh_rj", [this] { openChild<frmjhrj>(); });
    on("mnu_ckgl_sch_yj", [this] { openSaleMode(); });
    on("mnu_ckgl_sch_rj", [this] { openChild<frmscrj>(); });
    on("mnu_ckgl_new", [this] { openChild<frmjhnew>(); });
    on("mnu_ckgl_xshjl", [this] { openChild<frmxsjl>(); });
    on("mnu_xcsp_yj", [this] { openChild<frmxcspyj>(); });
    on("mnu_xcsp_rj", [this] { openChild<frmxcsprj>(); });
    on("mnu_help_khxx", [this] { openChild<frmkhxx>(); });
    on("mnu_help_about", [this] { showAbout(); });
    on("mnu_exit", [this] { mnu_exit_Click(); });
    for (const auto &pair : PopupForwards) {
        // The popup item triggers the menu-bar action itself, so a handler is changed in one place
        // for both.
        QAction *target = m_actions.value(QString::fromLatin1(pair[1]));
        connect(m_actions.value(QString::fromLatin1(pair[0])), &QAction::triggered, target, &QAction::trigger);
    }
}

QMdiSubWindow *MDIfrm::findHost(const QMetaObject &kind) const
{
    // Compares the exact class: two windows that share a base class, such as the hardware forms,
    // are told apart, but each form needs its own Q_OBJECT.
    for (QMdiSubWindow *sw : m_area->subWindowList())
        if (sw->widget() && sw->widget()->metaObject() == &kind)
            return sw;
    return nullptr;
}

QMdiSubWindow *MDIfrm::host(ChildForm *form)
{
    Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (form->hasCloseBox())  // the title bar draws its close box only with the system menu
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    QMdiSubWindow *sw = m_area->addSubWindow(form, flags);
    // Closing deletes the sub-window and, with it, the form it contains.
    sw->setAttribute(Qt::WA_DeleteOnClose);
    sw->setObjectName(form->objectName() + QStringLiteral("Window"));
    sw->setWindowTitle(form->windowTitle());
    sw->setWindowIcon(Artwork::windowIcon());
    sw->adjustSize();
    sw->setFixedSize(sw->sizeHint());
    if (auto *diy = qobject_cast<frmdiy *>(form))
        connect(diy, &frmdiy::printRequested, this, [this, diy] { openPrintSheet(*diy); });
    return sw;
}

void MDIfrm::openPrintSheet(const frmdiy &diy)
{
    // an open sheet is only brought to the front, as it shows what it was given
    const bool open = openWindow<frmprn>() != nullptr;
    // The line above must run first: after this call a sheet is open in either case.
    frmprn *sheet = openChild<frmprn>();
    if (!open)
        sheet->FillPrintSheet(*diy.lvwdiy);
}

void MDIfrm::openSaleMode()
{
    // Selling hardware uses the assembly window, switched to its sale mode.
    openChild<frmdiy>()->enterSaleMode();
}

void MDIfrm::showAbout()
{
    frmAbout about(this);
    about.exec();
}

void MDIfrm::mnu_exit_Click()
{
    if (!askExitQuestion(this))
        return;
    // Emitted before the ender runs, so directly connected slots finish while the program is still
    // alive.
    emit ending();
    g_ender();
}

void MDIfrm::setProgramEnder(std::function<void()> ender)
{
    // Must hold a callable function: an empty std::function would throw when the user leaves.
    g_ender = std::move(ender);
}

void MDIfrm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isVisible()
        && (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
               != Qt::WindowMaximized) {
        // the main window always comes back maximised
        QTimer::singleShot(0, this, [this] {
            // Checked again after the delay, because the state may have become maximised in the
            // meantime; full screen does not count here.
            if ((windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) != Qt::WindowMaximized)
                showMaximized();
        });
    }
}

bool MDIfrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        // only the empty client area, not a child window
        if (me->button() == Qt::RightButton && !m_area->viewport()->childAt(me->position().toPoint())) {
            // popup returns at once, so the filter does not block while the menu is open.
            m_pop->popup(me->globalPosition().toPoint());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
