// The launcher, installed from the built tree: its options, the run directory
// it lays out under a temporary HOME, and the refusal of a second start while
// the program runs in the same run directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/harness.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct outcome {
    int code = -1;
    std::string out, err;
};

// Runs the launcher with no display and no terminal, in a fresh HOME.
outcome run_launcher(const std::string& home, const std::vector<std::string>& args) {
    const std::string out_path = home + "/out.txt", err_path = home + "/err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<std::string> env = {"HOME=" + home, "PATH=/usr/bin:/bin"};
        std::vector<std::string> argv = {LAUNCHER};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> envp, argvp;
        for (std::string& e : env) envp.push_back(e.data());
        for (std::string& a : argv) argvp.push_back(a.data());
        envp.push_back(nullptr);
        argvp.push_back(nullptr);
        execve(argvp[0], argvp.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_path), read_file(err_path)};
}

std::string link_target(const std::string& path) {
    std::error_code error;
    return fs::read_symlink(path, error).string();
}

class Home : public ::testing::Test {
protected:
    std::string home;
    void SetUp() override {
        char pattern[] = "/tmp/mirrotap-launcher-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        home = pattern;
    }
    void TearDown() override { fs::remove_all(home); }
};

}  // namespace

TEST_F(Home, VersionAndHelpTouchNothing) {
    const outcome version = run_launcher(home, {"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "mirrotap " PROJECT_VERSION "\n");
    const outcome help = run_launcher(home, {"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* option : {"--simulated-phone", "--serial SERIAL", "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(version.err + help.err, "");
    EXPECT_FALSE(fs::exists(home + "/.local"));
}

TEST_F(Home, BadOptionsAreRefusedWithExitCodeTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"-s"}, {"--serial"}, {"--serial="}, {"--serial", ""}, {"phone"}, {"--simulated-phone", "x"},
        {"--help=1"}};
    for (const auto& args : cases) {
        const outcome o = run_launcher(home, args);
        const std::string shown = args[0] + (args.size() > 1 ? " " + args[1] : "");
        EXPECT_EQ(o.code, 2) << shown;
        EXPECT_EQ(o.out, "") << shown;
        EXPECT_EQ(o.err.rfind("mirrotap: ", 0), 0u) << shown << ": " << o.err;
        EXPECT_NE(o.err.find("mirrotap --help"), std::string::npos) << shown;
    }
    EXPECT_FALSE(fs::exists(home + "/.local")) << "nothing is laid out before the options are read";
}

TEST_F(Home, ARunDirectoryThatCantBeUsedEndsWithExitCodeOne) {
    struct blocked_case {
        std::string directory, file;  // made under HOME before the start
    };
    for (const blocked_case& c : {blocked_case{".local", ".local/state"},  // a file where the folder goes
                                  blocked_case{".local/state/mirrotap/lock", ""}}) {
        fs::remove_all(home + "/.local");
        fs::create_directories(home + "/" + c.directory);
        if (!c.file.empty()) std::ofstream(home + "/" + c.file) << "x";
        const outcome o = run_launcher(home, {"--simulated-phone"});
        EXPECT_EQ(o.code, 1) << c.directory;
        EXPECT_NE(o.err.find("mirrotap: cannot "), std::string::npos) << o.err;
    }
}

// The launcher under a real display, started from a folder of its own (the
// harness's run directory, which is also HOME), with the run directory it
// lays out under `state`.
class Launcher : public ::testing::Test {
protected:
    explicit Launcher(const std::vector<std::string>& server_options = {}) : x(1280, 1000, server_options) {}

    x_server x;
    run_dir start_dir;
    std::string state = start_dir.file("state");
    std::string run = state + "/mirrotap";

    Display* d() { return x.display(); }

    std::unique_ptr<program> start(const run_dir& from, const std::vector<std::string>& args,
                                   std::vector<std::string> env = {}) {
        env.push_back("XDG_STATE_HOME=" + state);
        std::vector<std::string> command = {LAUNCHER};
        command.insert(command.end(), args.begin(), args.end());
        return std::make_unique<program>(from, x, env, command);
    }

    void answer(const window_info& dialog, const char* key_name) {
        focus(d(), dialog.id);
        tap_key(d(), key_name);
    }

    // The window titled `title` that isn't `other`.
    window_info other_window(const std::string& title, Window other) {
        window_info found;
        wait_until(
            [&] {
                for (const window_info& w : top_windows(d()))
                    if (w.title == title && w.id != other) {
                        found = w;
                        return true;
                    }
                return false;
            },
            10s);
        return found;
    }
};

TEST_F(Launcher, SimulatedPhoneMirrorsInTheStateDirectoryWithFreshResources) {
    fs::create_directories(run + "/res");
    fs::create_directories(run + "/tool");
    std::ofstream(run + "/res/tip.txt") << "an old tip file\n";
    fs::create_symlink("/nonexistent/adb", run + "/tool/adb");

    auto app = start(start_dir, {"--simulated-phone"});
    const window_info window = find_window(d(), "Mirrotap", 10s);
    ASSERT_NE(window.id, 0u) << app->standard_error();
    EXPECT_EQ(link_target(run + "/tool/adb"), INSTALLED_LIB "/phonesim");
    for (const char* f : {"tip.txt", "usbhelp.html"})
        EXPECT_EQ(read_file(run + "/res/" + f), read_file(std::string(RES_DIR "/") + f)) << f;

    focus(d(), window.id);
    tap_key(d(), "space");
    const std::string log = run + "/tool/phone/calls.log";
    EXPECT_TRUE(wait_until([&] { return read_file(log).find(pull) != std::string::npos; }, 10s))
        << "the simulated phone keeps its state in the run directory";
    request_close(d(), window.id);
    EXPECT_EQ(app->wait_exit(10s), 0);
    EXPECT_FALSE(file_exists(run + "/res/1.png"));
}

TEST_F(Launcher, ASecondStartIsRefusedInADialogWhileTheProgramRuns) {
    auto first = start(start_dir, {"--simulated-phone"});
    const window_info window = find_window(d(), "Mirrotap", 10s);
    ASSERT_NE(window.id, 0u) << first->standard_error();
    focus(d(), window.id);
    tap_key(d(), "space");
    ASSERT_TRUE(wait_until([&] { return read_file(run + "/tool/phone/calls.log").find(pull) != std::string::npos; }, 10s));

    run_dir second_dir;
    auto second = start(second_dir, {"--simulated-phone"});
    const window_info dialog = other_window("Mirrotap", window.id);
    ASSERT_NE(dialog.id, 0u) << "no terminal: the refusal shows in a dialog too";
    const std::string message = "Mirrotap is already running (in " + run + ").";
    EXPECT_EQ(second_dir.dialogs(), std::vector<std::string>{"Mirrotap|" + message + "|OK [Return Escape]"});
    answer(dialog, "Return");
    EXPECT_EQ(second->wait_exit(10s), 1);
    EXPECT_EQ(second->standard_error(), "mirrotap: " + message + "\n");
    EXPECT_TRUE(first->running());

    request_close(d(), window.id);
    EXPECT_EQ(first->wait_exit(10s), 0);

    run_dir third_dir;
    auto third = start(third_dir, {"--simulated-phone"});
    const window_info again = find_window(d(), "Mirrotap", 10s);
    EXPECT_NE(again.id, 0u) << "the lock ends with the program: " << third->standard_error();
    EXPECT_TRUE(third_dir.dialogs().empty());
    request_close(d(), again.id);
    EXPECT_EQ(third->wait_exit(10s), 0);
}

// An X server without core fonts, where SDL's message box can't open.
class LauncherBuiltInFonts : public Launcher {
protected:
    LauncherBuiltInFonts() : Launcher({"-fp", "built-ins"}) {}
};

TEST_F(LauncherBuiltInFonts, TheRefusalShowsInTheKitsOwnDialog) {
    auto first = start(start_dir, {"--simulated-phone"});
    const window_info window = find_window(d(), "Mirrotap", 10s);
    ASSERT_NE(window.id, 0u) << first->standard_error();

    run_dir second_dir;
    auto second = start(second_dir, {"--simulated-phone"});
    const window_info dialog = other_window("Mirrotap", window.id);
    ASSERT_NE(dialog.id, 0u) << second->standard_error();
    answer(dialog, "Return");
    EXPECT_EQ(second->wait_exit(10s), 1);
    EXPECT_TRUE(first->running());
    request_close(d(), window.id);
    EXPECT_EQ(first->wait_exit(10s), 0);
}

// A stand-in for adb on PATH with no phone attached: it notes the serial it
// was given and fails as adb does.
TEST_F(Launcher, AdbOnPathIsLinkedAndTheSerialReachesIt) {
    const std::string bin = start_dir.file("fake-bin");
    fs::create_directories(bin);
    const std::string adb = bin + "/adb", seen = start_dir.file("serials.log");
    std::ofstream(adb) << "#!/bin/sh\necho \"${ANDROID_SERIAL-unset} $*\" >> " << seen
                       << "\necho 'error: no devices/emulators found' >&2\nexit 1\n";
    fs::permissions(adb, fs::perms::owner_all);
    const std::string path = "PATH=" + bin + ":" TEST_BIN_DIR ":/usr/bin:/bin";

    struct serial_case {
        std::vector<std::string> args;
        std::string serial;
    };
    for (const serial_case& c : {serial_case{{"--serial", "R58M12AB"}, "R58M12AB"},
                                 serial_case{{"--serial=emulator-5554"}, "emulator-5554"},
                                 serial_case{{}, "unset"}}) {
        fs::remove(seen);
        auto app = start(start_dir, c.args, {path});
        const window_info first = find_window(d(), first_caption, 10s);
        ASSERT_NE(first.id, 0u) << app->standard_error();
        EXPECT_EQ(link_target(run + "/tool/adb"), adb);
        answer(first, "Return");
        const window_info second = find_window(d(), second_caption, 10s);
        ASSERT_NE(second.id, 0u);
        answer(second, "Escape");
        EXPECT_EQ(app->wait_exit(10s), 1);
        const std::string calls = read_file(seen);
        EXPECT_NE(calls.find(c.serial + " " + wm_size), std::string::npos) << calls;
        EXPECT_EQ(calls.find("unset") == std::string::npos, c.serial != "unset") << calls;
    }
}

// adb starts a server that outlives the call. The launcher's lock must end
// with the program, not with that server.
TEST_F(Launcher, AServerLeftByAdbDoesNotKeepTheLock) {
    const std::string bin = start_dir.file("fake-bin");
    fs::create_directories(bin);
    const std::string server = start_dir.file("server.pid");
    std::ofstream(bin + "/adb") << "#!/bin/sh\nsleep 60 </dev/null >/dev/null 2>&1 &\necho $! >> " << server
                                << "\necho 'error: no devices/emulators found' >&2\nexit 1\n";
    fs::permissions(bin + "/adb", fs::perms::owner_all);
    const std::string path = "PATH=" + bin + ":" TEST_BIN_DIR ":/usr/bin:/bin";

    for (int start_count = 1; start_count <= 2; ++start_count) {
        run_dir from;
        auto app = start(from, {}, {path});
        const window_info first = find_window(d(), first_caption, 10s);
        ASSERT_NE(first.id, 0u) << "start " << start_count << ": " << app->standard_error();
        answer(first, "Return");
        const window_info second = find_window(d(), second_caption, 10s);
        ASSERT_NE(second.id, 0u);
        answer(second, "Escape");
        EXPECT_EQ(app->wait_exit(10s), 1);
    }
    std::istringstream pids(read_file(server));
    for (pid_t pid; pids >> pid;) kill(pid, SIGKILL);
}
