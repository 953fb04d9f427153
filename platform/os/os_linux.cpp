// The OS layer on Linux (process descriptors, eventfd).
#include "platform/os/os.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os/command_line.h"
#include "platform/os/stop.h"

extern char** environ;

namespace {

// ---- The stop's wake-up handle --------------------------------------------

// Readable for good once a stop was requested; -1 when it could not be made.
const int stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

// ---- Starting programs ----------------------------------------------------

enum class streams { all_null, input_null };

// Starts argv[0] in the program's own process group, so that the terminal
// never stops it for writing there, with default signal dispositions, an
// empty signal mask and no descriptor but 0, 1 and 2; 0 when it failed.
pid_t spawn(const std::vector<std::string>& args, streams which) {
    if (args.empty()) return 0;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int last_null = which == streams::all_null ? 2 : 0;
    for (int fd = 0; fd <= last_null; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

enum class child { running, ended, lost };

// Reaps a child, or with WNOHANG only looks whether it has ended. A child
// that is no longer ours to wait for has ended unseen: `lost`.
child reap(pid_t pid, int options, int& status) {
    for (;;) {
        const pid_t got = waitpid(pid, &status, options);
        if (got == pid) return child::ended;
        if (got == 0) return child::running;
        if (errno != EINTR) return child::lost;
    }
}

int pidfd_of(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }  // close-on-exec by itself

// Waits on the run's process descriptor, and on the stop's while no stop was
// read; after a stop the run is ended at its deadline, by its process id.
// Without the stop's descriptor a close can't cut the run short.
void wait_on_descriptor(pid_t pid, int pidfd, long started) {
    for (;;) {
        const long stop = stop_time();
        const long left = run_time_left(started, stop, os_clock());
        if (left == 0) {
            kill(pid, SIGKILL);
            return;
        }
        // Once a stop was read the stop's descriptor stays readable, and is left out.
        pollfd fds[2] = {{pidfd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (poll(fds, stop == no_close && stop_fd >= 0 ? 2 : 1, static_cast<int>(left)) > 0 && fds[0].revents != 0)
            return;
    }
}

// A run that gets no process descriptor (before Linux 5.3, in a sandbox that
// denies the call, or with the descriptors used up) is watched by a thread
// that waits for its end, leaving it unreaped, as the stop bounds the wait.
// With no thread to be had either, the caller's own wait in reap is the
// watch, and a close can't cut the run short.
void wait_on_thread(pid_t pid, long started) {
    watched_run run;
    std::thread watcher;
    try {
        watcher = std::thread([pid, &run] {
            siginfo_t info{};
            while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
            }
            run.ended();
        });
    } catch (const std::system_error&) {
        return;
    }
    if (!run.wait(started)) kill(pid, SIGKILL);
    watcher.join();
}

// Waits for a hidden run begun at `started`; after a stop it is ended at its
// deadline, so that the wait returns. The run is reaped only after its
// watch has ended: till then its process id cannot pass to another process.
void wait_hidden(pid_t pid, long started) {
    const int pidfd = pidfd_of(pid);
    if (pidfd >= 0) {
        wait_on_descriptor(pid, pidfd, started);
        close(pidfd);
    } else {
        wait_on_thread(pid, started);
    }
    int status = 0;
    reap(pid, 0, status);  // it has ended, or was just killed
}

// ---- Detached programs ----------------------------------------------------

// A thread of the layer's own reaps them as they end, woken by their process
// descriptors and by each start; nothing else waits for them, and at the exit
// they run on.
struct detached_program {
    pid_t pid;
    int pidfd;
};

struct detached_programs {
    std::mutex mutex;
    std::vector<detached_program> running;
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // a program was added
    bool reaper_runs = false;                                 // else each program is reaped by a thread of its own
};

void sweep(detached_programs& d) {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.running.erase(std::remove_if(d.running.begin(), d.running.end(),
                                   [](const detached_program& p) {
                                       int status = 0;
                                       if (reap(p.pid, WNOHANG, status) == child::running) return false;
                                       close(p.pidfd);
                                       return true;
                                   }),
                    d.running.end());
}

void reap_detached(detached_programs* d) {
    for (;;) {
        std::vector<pollfd> fds{{d->wake, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> lock(d->mutex);
            for (const detached_program& p : d->running) fds.push_back({p.pidfd, POLLIN, 0});
        }
        poll(fds.data(), fds.size(), -1);
        uint64_t added = 0;
        ssize_t got = read(d->wake, &added, sizeof added);
        (void)got;
        sweep(*d);
    }
}

// Never destroyed: the reaper may still run while the process ends.
detached_programs& detached() {
    static detached_programs* const d = [] {
        auto* programs = new detached_programs;
        if (programs->wake < 0) return programs;  // nothing would wake a reaper for a new one
        try {
            std::thread(reap_detached, programs).detach();
            programs->reaper_runs = true;
        } catch (const std::system_error&) {
        }
        return programs;
    }();
    return *d;
}

// One the reaper cannot watch is waited for by a thread of its own; with
// none to be had, it is dropped as a start that failed.
void reap_on_own_thread(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            reap(pid, 0, status);
        }).detach();
    } catch (const std::system_error&) {
        kill(pid, SIGKILL);
        int status = 0;
        reap(pid, 0, status);
    }
}

void start_detached(const std::vector<std::string>& args) {
    detached_programs& d = detached();
    const pid_t pid = spawn(args, streams::all_null);
    if (pid <= 0) return;
    const int pidfd = d.reaper_runs ? pidfd_of(pid) : -1;
    if (pidfd < 0) {
        reap_on_own_thread(pid);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.running.push_back({pid, pidfd});
    }
    const uint64_t one = 1;
    ssize_t written = write(d.wake, &one, sizeof one);
    (void)written;
}

}  // namespace

void os_prepare_signals() {
    std::signal(SIGCHLD, SIG_DFL);
    std::signal(SIGPIPE, SIG_IGN);
}

void set_stop_handle() {
    if (stop_fd < 0) return;
    const uint64_t one = 1;
    ssize_t written = write(stop_fd, &one, sizeof one);
    (void)written;
}

std::FILE* os_open_file(const char* path, const char* mode) {
    return std::fopen(os_native_path(path).c_str(), (std::string(mode) + "e").c_str());
}

std::string os_native_path(const char* text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

void os_run_hidden(const char* file, const char* parameters) {
    if (!run_may_start(stop_time(), os_clock())) return;
    std::vector<std::string> args = split_command_line(os_native_path(parameters));
    args.insert(args.begin(), os_native_path(file));
    const long started = os_clock();
    const pid_t pid = spawn(args, streams::all_null);
    if (pid > 0) wait_hidden(pid, started);
}

int os_run_command(const char* command_line) {
    // Nothing of the program reads the terminal, so nor does the interpreter.
    const pid_t pid = spawn({"/bin/sh", "-c", os_native_path(command_line)}, streams::input_null);
    if (pid <= 0) return -1;
    int status = 0;
    if (reap(pid, 0, status) != child::ended) return -1;
    // The interpreter reports a command killed by signal n as 128 + n.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void os_start_detached(const char* command_line) { start_detached(split_command_line(os_native_path(command_line))); }

void os_open_document(const char* path) { start_detached({"xdg-open", os_native_path(path)}); }

long os_clock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
