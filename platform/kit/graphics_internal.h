// What graphics.cpp offers the rest of the kit: the desktop files
// (desktop_x11.cpp, desktop_win32.cpp) and, on Linux, the drawn dialog.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <string>

// Starts SDL's video subsystem, the one place that does, with the hints that
// hold for every window of the kit (no signal handlers of SDL's, the mouse
// captured from a press to its release, plain surfaces); false (with SDL's
// error set) when there is no display, including when SDL would fall back to
// drawing off screen.
bool start_video();

// Gives a window the program's icon, and on X11 its window class, so that a
// taskbar shows and groups it as the program's.
void mark_as_program(SDL_Window* window);

// Says on standard error that there is no display to open `what` on, and
// ends the program with exit code 2.
[[noreturn]] void no_display(const char* what);

// Opens a font file, never inherited by a program started later; null when
// it can't be opened or read.
TTF_Font* open_font_file(const std::string& path, int size, int index);
