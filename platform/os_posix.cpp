// The OS layer on Linux and other POSIX systems.
#include "platform/os.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/command_line.h"

extern char** environ;

namespace {

// Starts argv[0] with its standard streams on /dev/null; 0 when it failed.
pid_t spawn_hidden(const std::vector<std::string>& args) {
    if (args.empty()) return 0;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Reaps detached programs as soon as they end: one thread polls a process
// file descriptor per running program, plus an eventfd that announces new ones.
class reaper {
public:
    void adopt(pid_t pid) {
        int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) {  // a kernel without process file descriptors
            std::thread([pid] { wait_for(pid); }).detach();
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (wake_fd_ < 0) {
            wake_fd_ = eventfd(0, EFD_CLOEXEC);
            std::thread([this] { run(); }).detach();
        }
        incoming_.push_back({fd, pid});
        uint64_t one = 1;
        ssize_t written = write(wake_fd_, &one, sizeof one);
        (void)written;
    }

private:
    struct child {
        int fd;
        pid_t pid;
    };

    void run() {
        std::vector<child> running;
        std::vector<pollfd> fds;
        for (;;) {
            fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
            for (const child& c : running) fds.push_back(pollfd{c.fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents & POLLIN) {
                uint64_t count;
                ssize_t got = read(wake_fd_, &count, sizeof count);
                (void)got;
                std::lock_guard<std::mutex> lock(mutex_);
                running.insert(running.end(), incoming_.begin(), incoming_.end());
                incoming_.clear();
            }
            for (size_t i = fds.size(); i-- > 1;) {
                if (!fds[i].revents) continue;
                const child c = running[i - 1];
                waitpid(c.pid, nullptr, 0);
                close(c.fd);
                running.erase(running.begin() + static_cast<long>(i - 1));
            }
        }
    }

    std::mutex mutex_;
    int wake_fd_ = -1;
    std::vector<child> incoming_;
};

// Kept for the whole process: detached programs may end after main returns.
reaper& the_reaper() {
    static reaper* r = new reaper;
    return *r;
}

void start_detached(const std::vector<std::string>& args) {
    pid_t pid = spawn_hidden(args);
    if (pid > 0) the_reaper().adopt(pid);
}

}  // namespace

std::string os_native_path(const char* text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

void os_run_hidden(const char* file, const char* parameters) {
    std::vector<std::string> args = split_command_line(os_native_path(parameters));
    args.insert(args.begin(), os_native_path(file));
    pid_t pid = spawn_hidden(args);
    if (pid > 0) wait_for(pid);
}

int os_run_command(const char* command_line) {
    int status = std::system(os_native_path(command_line).c_str());
    if (status == -1) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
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
