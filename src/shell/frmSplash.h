#pragma once
#include "store/Outcome.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

// The start-up window: opens the database, counts 100 steps of 30 ms, then
// shows the main window and closes itself.
class frmSplash : public QWidget
{
    Q_OBJECT
public:
    explicit frmSplash(QWidget *parent = nullptr);

    // Opens the database and sets the bar's range; a failure ends the program.
    Outcome Load();
    // Shows the main window and unloads the splash: the last step of the count.
    void load1();

    static QString statusText(int tick);

    qint16 tickCount = 0;

public slots:
    void onTimer1Timer();

private:
    QTimer *Timer1;
    QProgressBar *probar;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Image1;
};
