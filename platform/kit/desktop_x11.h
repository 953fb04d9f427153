// What the X11 desktop's window manager decides about the mirror window:
// how tall its client may be (where it goes is in desktop.h).
#pragma once

// The client height of a full-screen window of the mirror window's kind under
// the running window manager: the part of the current desktop's work area on
// the primary monitor, less the frame's top and bottom, learnt from a probe
// window that is never mapped (or less an allowance for a title bar and
// borders, when the manager doesn't answer in time). With no manager, that
// part's height, frame and all: the primary monitor's usable height, as SDL
// gives it for its first display. 0 when there is no X display, or no room on
// the primary monitor.
int x11_full_screen_client_height();
