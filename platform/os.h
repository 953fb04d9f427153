// The OS layer: processes, the clock and paths, one implementation per
// platform. Paths and command lines are given as the program writes them,
// with backslashes; each platform hands them on in its own form. Threads are
// in threads.h. Nothing here touches the graphics kit.
#pragma once

#include <cstdio>
#include <string>

// Called first in main: inherited ignored signals and the inherited signal
// mask are reset, SIGCHLD is not ignored, SIGPIPE is (a closed standard
// output must not end the run half way), and SIGINT, SIGTERM and SIGHUP
// become a stop request.
void os_prepare_signals();

// The stop: the window's close request, or one of those signals. Runs begun
// before it and still going 700 ms after it are ended with their whole
// process group, runs begun after it at 950 ms, and none starts after that,
// so that everything the program started has ended within its one-second
// wait for the capture thread; detached programs still running then are
// ended as it exits.
void os_request_stop();
bool os_stop_requested();

// While one lives, a process forked by a library (SDL's dialog helper) is
// ended by a stop and never outlives the program.
class stop_ends_forks {
public:
    stop_ends_forks();
    ~stop_ends_forks();
    stop_ends_forks(const stop_ends_forks&) = delete;
    stop_ends_forks& operator=(const stop_ends_forks&) = delete;
};

// Opens a file as fopen does, but never inherited by a program started later.
std::FILE* os_open_file(const char* path, const char* mode);

// Starts `file` with the parameter text, hidden, and returns when it has
// ended, or at once when it could not be started.
void os_run_hidden(const char* file, const char* parameters);

// Runs one command line through the command interpreter and waits for it;
// returns its exit status (0 for success), nonzero when it could not run.
// A termination signal while it runs, or its child killed by SIGINT or
// SIGQUIT, ends the program as that signal would, after the command.
int os_run_command(const char* command_line);

// Starts a command line hidden and returns without waiting; the finished
// program is reaped at once, so none is left as a zombie. At most
// `os_detached_limit` run at a time: beyond it a command is not started, and
// that is said once on standard error. A start that fails is dropped.
constexpr int os_detached_limit = 64;
void os_start_detached(const char* command_line);

// Has the desktop open a document (a web page) in the user's viewer.
void os_open_document(const char* path);

// Milliseconds of wall-clock time from a fixed point; only differences count.
long os_clock();

// A program path or command line in the platform's own form.
std::string os_native_path(const char* text);
