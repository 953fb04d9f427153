// The OS layer: everything the program needs from the operating system, one
// implementation per platform. Paths and command lines are given as the
// program writes them, with backslashes; each platform hands them on in its
// own form.
#pragma once

#include <string>

// Starts `file` with the parameter text, hidden, and returns when it has
// ended, or at once when it could not be started.
void os_run_hidden(const char* file, const char* parameters);

// Runs one command line through the command interpreter and waits for it;
// returns its exit status (0 for success), nonzero when it could not run.
int os_run_command(const char* command_line);

// Starts a command line hidden and returns without waiting; the finished
// program is reaped in the background, so none is left as a zombie.
void os_start_detached(const char* command_line);

// Has the desktop open a document (a web page) in the user's viewer.
void os_open_document(const char* path);

// A message box with no owner window, OK or OK and Cancel; true when the
// answer is OK. Texts are in the ANSI code page. Where no dialog can be
// shown the program says so on standard error and exits with code 2.
bool os_message_box(const char* caption, const char* text, bool with_cancel);

// The full-screen client height of the primary display, in pixels; 0 when
// there is no display.
int os_full_screen_client_height();

// Milliseconds of wall-clock time from a fixed point; only differences count.
long os_clock();

// ANSI code page (936) text as UTF-8.
std::string os_ansi_to_utf8(const char* text);

// The font file that shows the face (its name in the ANSI code page) with
// Chinese, and the face's index in it; false when none is found.
bool os_font_file(const char* face, std::string& path, int& index);

// A program path or command line in the platform's own form.
std::string os_native_path(const char* text);

// Says on standard error that there is no display to open `what` on, and
// ends the program with exit code 2.
[[noreturn]] void os_no_display(const char* what);
