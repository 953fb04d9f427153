// The OS layer: processes, the clock and paths, one implementation per
// platform. Paths and command lines are given as the program writes them,
// with backslashes; each platform hands them on in its own form. Threads are
// in threads.h. Nothing here touches the graphics kit.
#pragma once

#include <cstdio>
#include <string>

// Called first in main. Signals keep the dispositions the program inherited,
// so that one ends it as it ends any program, with two mends: SIGCHLD is not
// ignored (that would lose every exit status) and SIGPIPE is (a closed
// standard output must not end the run half way).
void os_prepare_signals();

// The stop: the window's close request, kept once for every platform
// (stop.cpp). Hidden runs are then ended, and at last no more started, as
// stop_policy.h lays down, so that they have ended within the program's
// one-second wait for the capture thread. Detached programs are left alone.
void os_request_stop();
bool os_stop_requested();

// Opens a file as fopen does, but never inherited by a program started later.
std::FILE* os_open_file(const char* path, const char* mode);

// Starts `file` with the parameter text, hidden, and returns when it has
// ended, or at once when it could not be started.
void os_run_hidden(const char* file, const char* parameters);

// Runs one command line through the command interpreter and waits for it;
// returns its exit status (0 for success), nonzero when it could not run or
// its end could not be seen.
int os_run_command(const char* command_line);

// Starts a command line hidden and returns without waiting. The program
// never ends it and never waits for it, and the finished program is reaped
// as it ends, so none is left as a zombie. A start that fails is dropped.
void os_start_detached(const char* command_line);

// Has the desktop open a document (a web page) in the user's viewer.
void os_open_document(const char* path);

// Milliseconds of a monotonic clock (one that no change of the system's time
// moves) from a fixed point; only differences count.
long os_clock();

// A program path or command line in the platform's own form.
std::string os_native_path(const char* text);
