/*
 * Starts a child with its streams on /dev/null and blocks until it has ended. Both text lists
 * become null-terminated pointer arrays, as posix_spawn wants them.
 */
#include "tests/bench/run_and_wait.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace bench {

namespace {

std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    // The pointers borrow the strings' own buffers, so the vector passed in must outlive the
    // result and stay unchanged.
    for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

bool run_and_wait(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    std::vector<char*> argv = pointers_to(args), envp = pointers_to(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    // A signal can interrupt the wait; trying again keeps the child from being left a zombie. Its
    // exit status is not looked at, so true says only that it ran.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return true;
}

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> env = extra;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env;
}

}  // namespace bench
