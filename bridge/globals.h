// The program's two globals. They are set before any other thread exists and
// only read afterwards, so they need no lock.
#pragma once

// Phone pixels per window pixel: 2.0 until the probe finds a phone taller
// than the display; written at most once.
extern double screen_pi;
// The full-screen client height of the primary display; the program reads it
// as it starts (in main.cpp), so that linking this module opens no display.
extern int win_height;
