#pragma once

// The system beep, counted so tests can see it.
void systemBeep();
int beepCount();
