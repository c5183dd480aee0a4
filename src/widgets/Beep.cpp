/*
 * The count goes up before the sound and is never reset.
 */
#include "widgets/Beep.h"

#include <QApplication>

static int g_beeps = 0;

void systemBeep()
{
    ++g_beeps;
    QApplication::beep();
}

int beepCount()
{
    return g_beeps;
}
