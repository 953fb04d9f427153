// What each platform's desktop file (desktop_x11.cpp on Linux,
// desktop_win32.cpp on Windows) offers the rest of the kit, beside the
// message box and the display's height that graphics.h declares: starting
// SDL's video and the platform's own touches on the program's window, used by
// graphics.cpp, and on X11 the drawn dialog's wait and description.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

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

// Destroys a window, and on X11 waits (half a second at most) until the
// window manager has taken its frame down. The server hands the ids of a
// connection that closes to the next one, so the next dialog's window may
// get this one's id; weston never shows a window that comes while it still
// unframes the one that had its id, and puts it away instead.
void desktop_destroy_window(SDL_Window* window);

// Gives a window that is still hidden the program's window class
// ("mirrotap", "Mirrotap"), whatever the executable is called (X11).
void desktop_set_program_class(SDL_Window* window);

// X11 only, for the drawn dialog (drawn_dialog.cpp), which Windows doesn't
// build. Blocks until the window system has something for the program's
// windows, without SDL's own blocking wait. That wait posts SDL a wake-up
// message to the window it waits on through a second X connection, even from
// its own thread, as it queues an event; the message can reach the server
// after a dialog's window is gone, and Xlib's default handler then ends the
// program on the BadWindow. SDL_PollEvent then takes what came.
void desktop_wait_for_events(SDL_Window* window);

// X11 only, for the drawn dialog. Puts what a dialog says on its window, which
// is still hidden, for screen readers and scripts to read once it maps: the
// property _MIRROTAP_DIALOG, UTF8_STRING, holding `parts` (the caption, the
// text, then the buttons' labels from left to right), each ended by a NUL byte.
void x11_describe_dialog(SDL_Window* window, const std::vector<std::string>& parts);
