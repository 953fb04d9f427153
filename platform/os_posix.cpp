// The OS layer on Linux and other POSIX systems.
#include "platform/os.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/command_line.h"

extern char** environ;

namespace {

// ---- The stop -------------------------------------------------------------

// The program waits a second for its capture thread after a close. A run of
// the cycle under way is ended well inside it, so that the thread's cleanup
// still fits; the runs begun after the close get as long as can be.
constexpr long end_running_runs_ms = 700;
constexpr long end_later_runs_ms = 950;
constexpr long poll_step_ms = 5;  // where there is no descriptor to wait on

// Shared with forked helpers (a dialog), so that a stop reaches them whichever
// of the two sides comes first.
struct shared_page {
    std::atomic<int> stop_signal;  // 0 none, -1 a close request, else the signal
    std::atomic<pid_t> forked;     // the helper a stop ends, 0 none
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "used from signal handlers and across processes");

shared_page* make_shared_page() {
    void* page = mmap(nullptr, sizeof(shared_page), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return new shared_page{};  // no helper to reach then
    return new (page) shared_page{};
}

shared_page* const shared = make_shared_page();
std::atomic<long> stop_time{-1};
std::atomic<bool> watching_forks{false};
// Readable for good once a stop was requested; -1 when it could not be made.
const int stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

// Async-signal-safe: called from the signal handler too.
void note_stop(int why) {
    long unset = -1;
    stop_time.compare_exchange_strong(unset, os_clock());
    int none = 0;
    shared->stop_signal.compare_exchange_strong(none, why);
    const pid_t helper = shared->forked.load();
    if (helper > 0) kill(helper, SIGKILL);
    if (stop_fd >= 0) {
        uint64_t one = 1;
        ssize_t written = write(stop_fd, &one, sizeof one);
        (void)written;
    }
}

bool stopped() { return shared->stop_signal.load() != 0; }

// When a run begun at `started` is ended, once a stop was requested.
long run_deadline(long started) {
    const long stop = stop_time.load();
    return started < stop ? stop + end_running_runs_ms : stop + end_later_runs_ms;
}

[[noreturn]] void end_by_signal(int signal_number) {
    std::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

// In a child forked by a library while a dialog shows: it dies with the
// program, takes termination signals as a plain process does, and leaves at
// once when the stop came before it could be reached.
void forked_child() {
    if (!watching_forks.load()) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal_number, SIG_DFL);
    shared->forked.store(getpid());
    if (shared->stop_signal.load() != 0) _exit(1);
}

// ---- Starting programs ----------------------------------------------------

enum class streams { all_null, input_null };

// Starts argv[0] in a process group of its own, with default signal
// dispositions, an empty signal mask and no descriptor but 0, 1 and 2;
// 0 when it failed.
pid_t spawn(const std::vector<std::string>& args, streams which) {
    if (args.empty()) return 0;
    std::vector<char*> argv;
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
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

bool reaped(pid_t pid, int options, int& status) {
    for (;;) {
        const pid_t got = waitpid(pid, &status, options);
        if (got == pid) return true;
        if (got == 0) return false;
        if (errno != EINTR) {  // not ours to wait for any more: ended
            status = 0;
            return true;
        }
    }
}

enum class at_stop { end_by_deadline, end_at_once };

// Waits for a child begun at `started`; after a stop it is ended with its
// process group, at its deadline or at once. Its wait status.
int wait_run(pid_t pid, long started, at_stop rule) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by itself
    int status = 0;
    bool done = false;
    while (!done) {
        if (pidfd < 0 && reaped(pid, WNOHANG, status)) return status;
        long timeout = pidfd < 0 || stop_fd < 0 ? poll_step_ms : -1;
        if (stopped()) {
            const long left = rule == at_stop::end_at_once ? 0 : run_deadline(started) - os_clock();
            if (left <= 0) {
                kill(-pid, SIGKILL);
                break;
            }
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (pidfd >= 0) fds[count++] = pollfd{pidfd, POLLIN, 0};
        if (stop_fd >= 0 && !stopped()) fds[count++] = pollfd{stop_fd, POLLIN, 0};
        const int ready = poll(fds, count, static_cast<int>(timeout));
        done = ready > 0 && pidfd >= 0 && fds[0].revents != 0;
    }
    if (pidfd >= 0) close(pidfd);
    reaped(pid, 0, status);  // it has ended, or was just killed
    return status;
}

// A run may start unless the stop's last deadline has passed.
bool may_start() { return !stopped() || os_clock() < stop_time.load() + end_later_runs_ms; }

// ---- Detached programs ----------------------------------------------------

// 0 free, -1 taken by a start under way, else a running program.
std::atomic<pid_t> detached[os_detached_limit];
std::atomic<bool> said_full{false};

// Reaps the detached programs that have ended. Async-signal-safe: it runs in
// the SIGCHLD handler. A program is claimed before it is reaped, so that its
// process id can't be reused while another sweep still looks at it.
void sweep_detached() {
    for (std::atomic<pid_t>& slot : detached) {
        pid_t pid = slot.load();
        if (pid <= 0) continue;
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0)
            continue;  // still running
        if (!slot.compare_exchange_strong(pid, 0)) continue;
        waitpid(pid, nullptr, WNOHANG);
    }
}

void start_detached(const std::vector<std::string>& args) {
    sweep_detached();
    std::atomic<pid_t>* taken = nullptr;
    for (std::atomic<pid_t>& slot : detached) {
        pid_t free_slot = 0;
        if (slot.compare_exchange_strong(free_slot, -1)) {
            taken = &slot;
            break;
        }
    }
    if (!taken) {
        if (!said_full.exchange(true))
            std::fprintf(stderr, "mirrotap: %d commands are still running; no more are started until one ends\n",
                         os_detached_limit);
        return;
    }
    const pid_t pid = spawn(args, streams::all_null);
    taken->store(pid > 0 ? pid : 0);
    sweep_detached();  // one that ended before it was noted
}

// At the exit after a stop: detached programs get until the stop's last
// deadline to end, then they are ended with their process groups.
void end_detached_at_exit() {
    if (!stopped()) return;  // the help page's viewer stays
    const long deadline = stop_time.load() + end_later_runs_ms;
    for (;;) {
        sweep_detached();
        bool running = false;
        for (const std::atomic<pid_t>& slot : detached) running = running || slot.load() > 0;
        if (!running || os_clock() >= deadline) break;
        poll(nullptr, 0, static_cast<int>(poll_step_ms));
    }
    for (std::atomic<pid_t>& slot : detached) {
        pid_t pid = slot.load();
        if (pid <= 0 || !slot.compare_exchange_strong(pid, 0)) continue;
        kill(-pid, SIGKILL);
        int status = 0;
        reaped(pid, 0, status);
    }
}

// ---- Signals --------------------------------------------------------------

void on_stop_signal(int signal_number) {
    const int saved = errno;
    note_stop(signal_number);
    errno = saved;
}

void on_child_ended(int) {
    const int saved = errno;
    sweep_detached();
    errno = saved;
}

void handle(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | (signal_number == SIGCHLD ? SA_NOCLDSTOP : 0);
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void os_prepare_signals() {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            std::signal(signal_number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    handle(SIGCHLD, on_child_ended);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) handle(signal_number, on_stop_signal);
    pthread_atfork(nullptr, nullptr, forked_child);
    std::atexit(end_detached_at_exit);
}

void os_request_stop() { note_stop(-1); }

bool os_stop_requested() { return stopped(); }

stop_ends_forks::stop_ends_forks() { watching_forks = true; }

stop_ends_forks::~stop_ends_forks() {
    watching_forks = false;
    shared->forked = 0;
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
    if (!may_start()) return;
    std::vector<std::string> args = split_command_line(os_native_path(parameters));
    args.insert(args.begin(), os_native_path(file));
    const long started = os_clock();
    const pid_t pid = spawn(args, streams::all_null);
    if (pid > 0) wait_run(pid, started, at_stop::end_by_deadline);
}

int os_run_command(const char* command_line) {
    const int stop_signal = shared->stop_signal.load();
    if (stop_signal > 0) end_by_signal(stop_signal);
    // The interpreter's input is no terminal: in a process group of its own it
    // would be stopped for reading one.
    const pid_t pid = spawn({"/bin/sh", "-c", os_native_path(command_line)}, streams::input_null);
    if (pid <= 0) return -1;
    const int status = wait_run(pid, os_clock(), at_stop::end_at_once);
    const int signal_now = shared->stop_signal.load();
    if (signal_now > 0) end_by_signal(signal_now);
    // The interpreter reports a command killed by signal n as 128 + n.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (code == 128 + SIGINT || code == 128 + SIGQUIT) end_by_signal(code - 128);
    return code;
}

void os_start_detached(const char* command_line) {
    start_detached(split_command_line(os_native_path(command_line)));
}

void os_open_document(const char* path) {
    start_detached({"xdg-open", os_native_path(path)});
}

long os_clock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
