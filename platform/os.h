// The OS layer: processes, the clock and paths, one implementation per
// platform. Paths and command lines are given as the program writes them,
// with backslashes; each platform hands them on in its own form. Threads are
// in threads.h. Nothing here touches the graphics kit.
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

// Milliseconds of wall-clock time from a fixed point; only differences count.
long os_clock();

// A program path or command line in the platform's own form.
std::string os_native_path(const char* text);
