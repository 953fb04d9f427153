// What each platform's desktop files offer graphics.cpp: starting SDL's
// video and the platform's own touches on the program's window.
#pragma once

#include <SDL.h>

// Starts SDL's video subsystem; false when it doesn't start. On X11 it lets
// no session bus be started where none runs.
bool desktop_start_video();

// Where the mirror window is created: on X11 under a manager, the top left
// of the primary monitor's part of the work area, once the display's height
// was read. False, leaving x and y as they are, where the platform places it.
bool desktop_window_origin(int& x, int& y);

// Takes back the position that SDL set on a window that is still hidden, so
// that the window manager places it (X11).
void desktop_leave_position_to_manager(SDL_Window* window);

// Gives a window that is still hidden the program's window class
// ("mirrotap", "Mirrotap"), whatever the executable is called (X11).
void desktop_set_program_class(SDL_Window* window);
