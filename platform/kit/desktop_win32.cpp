// The kit's dialogs, the display's height and the window's start on Windows,
// through its own calls: the system's message box and its full-screen client
// height; the window is placed and grouped by the system as it is.
#include "platform/kit/graphics.h"  // ahead of windows.h, whose SRCCOPY is a macro

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/kit/desktop.h"
#include "platform/kit/graphics_internal.h"
#include "platform/kit/text_win32.h"

bool message_box(const char* caption, const char* text, bool with_cancel) {
    // The wide call: the system's own code page need not be 936.
    const int answer = MessageBoxW(nullptr, ansi_to_wide(text).c_str(), ansi_to_wide(caption).c_str(),
                                   with_cancel ? MB_OKCANCEL : MB_OK);
    if (answer == 0) no_display("a dialog");
    return answer == IDOK;
}

int full_screen_client_height() { return GetSystemMetrics(SM_CYFULLSCREEN); }

bool desktop_start_video() { return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }

bool desktop_window_origin(int&, int&) { return false; }

void desktop_leave_position_to_manager(SDL_Window*) {}

void desktop_destroy_window(SDL_Window* window) { SDL_DestroyWindow(window); }

void desktop_set_program_class(SDL_Window*) {}
