// What graphics.cpp offers the kit's platform files (desktop_*.cpp).
#pragma once

// Starts SDL's video subsystem, the one place that does; false (with SDL's
// error set) when there is no display, including when SDL would fall back to
// drawing off screen.
bool start_video();

// Says on standard error that there is no display to open `what` on, and
// ends the program with exit code 2.
[[noreturn]] void no_display(const char* what);
