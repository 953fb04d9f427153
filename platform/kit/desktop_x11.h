// What the X11 desktop's window manager decides about the mirror window:
// how tall its client may be, and where it goes.
#pragma once

#include <SDL.h>

// The client height of a full-screen window of the mirror window's kind under
// the running window manager: the part of the current desktop's work area on
// the primary monitor, less the frame's top and bottom, learnt from a probe
// window that is never mapped (or less an allowance for a title bar and
// borders, when the manager doesn't answer in time). 0 when there is no X
// display or no manager.
int x11_full_screen_client_height();

// Where the mirror window is created: the top left of the primary monitor's
// part of the work area, as the height above found it under a manager;
// false, leaving x and y as they are, before that or with no manager.
bool x11_window_origin(int& x, int& y);

// Takes back the position that SDL set on a window that is still hidden, so
// that the window manager places it.
void x11_leave_position_to_manager(SDL_Window* window);

// Gives a window that is still hidden the program's window class
// ("mirrotap", "Mirrotap"), whatever the executable is called.
void x11_set_program_class(SDL_Window* window);

// Starts SDL's video subsystem without letting it start a session bus where
// none runs; false when it doesn't start.
bool x11_start_video();
