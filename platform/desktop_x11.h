// What the X11 desktop's window manager decides about the mirror window:
// how tall its client may be, and where it goes.
#pragma once

#include <SDL.h>

// The client height of a full-screen window of the mirror window's kind under
// the running window manager: the current desktop's work area less the frame's
// top and bottom, learnt from a probe window that is never mapped. 0 when
// there is no X display, no work area, or no manager answers in time.
int x11_full_screen_client_height();

// Takes back the position that SDL set on a window that is still hidden, so
// that the window manager places it.
void x11_leave_position_to_manager(SDL_Window* window);
