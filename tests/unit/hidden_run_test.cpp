// The Linux OS layer's runs, with process descriptors and without
// (the kernel's pidfd_open denied, as before Linux 5.3 or in a sandbox): a
// run is waited for till it ends, after a stop a hanging one is ended by the
// stop's deadlines, and a detached program is reaped as it ends. Each case runs in a process of its own, since the
// stop holds for good.
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/os/os.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

bool deny_process_descriptors() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

struct scratch {
    fs::path dir;
    scratch() {
        std::string pattern = (fs::temp_directory_path() / "hidden_run_XXXXXX").string();
        dir = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~scratch() { fs::remove_all(dir); }
    // A script that notes it started, writes its process id and then runs `rest`.
    std::string script(const std::string& name, const std::string& rest) const {
        const fs::path path = dir / name;
        std::ofstream(path) << "echo $$ > " << (dir / (name + ".pid")).string() << "\nexec " << rest << "\n";
        return path.string();
    }
    bool ran(const std::string& name) const { return fs::exists(dir / (name + ".pid")); }
    pid_t pid(const std::string& name) const {
        pid_t p = 0;
        std::ifstream(dir / (name + ".pid")) >> p;
        return p;
    }
};

long since(steady_clock::time_point t) { return duration_cast<milliseconds>(steady_clock::now() - t).count(); }

bool gone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

// Runs every step and returns what went wrong, one line each.
std::string runs_and_the_stop() {
    std::ostringstream wrong;
    scratch s;
    // Waited for to its end, not returned from sooner.
    os_run_hidden("/bin/sh", s.script("short", "sh -c 'sleep 0.3; touch " + (s.dir / "done").string() + "'").c_str());
    if (!fs::exists(s.dir / "done")) wrong << "the wait returned before the run ended\n";

    // A detached program is reaped as it ends: no zombie is left.
    os_start_detached(("/bin/sh " + s.script("detached", "true")).c_str());
    for (const steady_clock::time_point t = steady_clock::now(); !gone(s.pid("detached")) && since(t) < 2000;)
        std::this_thread::sleep_for(5ms);
    if (!gone(s.pid("detached"))) wrong << "an ended detached program was not reaped\n";

    // Begun before the close and hanging: ended 700 ms after it.
    std::thread before([&] { os_run_hidden("/bin/sh", s.script("before", "sleep 30").c_str()); });
    for (const steady_clock::time_point t = steady_clock::now(); !s.ran("before") && since(t) < 2000;)
        std::this_thread::sleep_for(5ms);
    const steady_clock::time_point close = steady_clock::now();
    os_request_stop();
    before.join();
    const long before_ended = since(close);
    if (before_ended < 650 || before_ended > 1500)
        wrong << "a run begun before the close ended after " << before_ended << " ms\n";
    if (!gone(s.pid("before"))) wrong << "the run begun before the close is still there\n";

    // Begun after it: ended 950 ms after the close.
    os_run_hidden("/bin/sh", s.script("after", "sleep 30").c_str());
    const long after_ended = since(close);
    if (after_ended < 900 || after_ended > 1750)
        wrong << "a run begun after the close ended after " << after_ended << " ms\n";
    if (!gone(s.pid("after"))) wrong << "the run begun after the close is still there\n";

    // None starts from then on.
    os_run_hidden("/bin/sh", s.script("late", "true").c_str());
    if (s.ran("late")) wrong << "a run started after the last deadline\n";
    return wrong.str();
}

void check_in_own_process(bool descriptors) {
    if (!descriptors && !deny_process_descriptors()) {
        std::fprintf(stderr, "pidfd_open could not be denied\n");
        std::_Exit(1);
    }
    const std::string wrong = runs_and_the_stop();
    std::fprintf(stderr, "%s", wrong.c_str());
    std::_Exit(wrong.empty() ? 0 : 1);
}

TEST(HiddenRuns, WithProcessDescriptorsAreWaitedForBoundedByTheStopAndReaped) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(check_in_own_process(true), ::testing::ExitedWithCode(0), "^$");
}

TEST(HiddenRuns, WithoutProcessDescriptorsAreWaitedForBoundedByTheStopAndReaped) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(check_in_own_process(false), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
