/*
 * Shows the start-up window, opens the database and counts up to the main window. The timer starts
 * in the constructor, while Load() opens the database and stops the count if that fails. Each tick
 * moves the bar and the text until the count passes 100, and then load1() opens the main window,
 * closes the splash and starts the daily copy.
 */
#include "shell/frmSplash.h"
#include "shell/Artwork.h"
#include "shell/MDIfrm.h"
#include "shell/Startup.h"
#include "store/Mod.h"
#include "widgets/FormLook.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

frmSplash::frmSplash(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    // Closing the splash also deletes it, so load1() needs no delete of its own.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(tw(7380), tw(4230));
    setAutoFillBackground(true);
    setBackground(this, Colours::LightBlue);

    probar = new QProgressBar(this);
    probar->setObjectName(QStringLiteral("probar"));
    placeTw(probar, 120, 3720, 7215, 375);
    probar->setTextVisible(false);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    placeTw(Label1, 120, 3240, 7215, 375);
    setTextColor(Label1, Qt::black);

    Label3 = new QLabel(QStringLiteral("V a n d r e l"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    placeTw(Label3, 960, 1440, 5535, 615);
    Label3->setFont(songti(21.75));
    Label3->setAlignment(Qt::AlignCenter);
    setTextColor(Label3, QColor(255, 0, 0));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    placeTw(Image1, 1080, 1320, 720, 720);
    Image1->setPixmap(Artwork::emblem());

    Label2 = new QLabel(QStringLiteral("  "), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    placeTw(Label2, 2040, 120, 2775, 1095);
    Label2->setFont(songti(42));
    Label2->setAlignment(Qt::AlignCenter);
    setTextColor(Label2, QColor(0, 0, 192));

    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }

    // runs from the moment the window is created
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(30);
    connect(Timer1, &QTimer::timeout, this, &frmSplash::onTimer1Timer);
    Timer1->start();
}

Outcome frmSplash::Load()
{
    const Outcome o = Mod::OpenDatabase();
    probar->setMinimum(1);
    probar->setMaximum(100);
    // Without this the count would go on towards load1() and open the main window with no database
    // behind it.
    if (!o)
        Timer1->stop();
    return o;
}

QString frmSplash::statusText(int tick)
{
    // Tick 7 gives the waiting text, 23 spaces and then "7 %".
    return QStringLiteral("正在进入，请稍候……") + QString(23, QLatin1Char(' ')) + QString::number(tick)
        + QStringLiteral(" %");
}

void frmSplash::onTimer1Timer()
{
    ++tickCount;
    // Ticks 1 to 100 are shown; the 101st opens the main window, about 101 * 30 ms = 3 seconds
    // after the start. The full bar thus stays visible for one interval.
    if (tickCount > 100) {
        load1();
        return;
    }
    probar->setValue(tickCount);
    Label1->setText(statusText(tickCount));
}

void frmSplash::load1()
{
    // Stopped first, so that no further tick can call load1() again while the main window is built
    // and shown.
    Timer1->stop();
    MDIfrm *main = MDIfrm::instance();
    if (!main)
        main = new MDIfrm;
    main->showMaximized();
    close();
    // The splash has been given up by now, so nothing but the local pointer is used here.
    Startup::startDailyBackup(main);
}
