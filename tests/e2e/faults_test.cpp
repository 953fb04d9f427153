// A misbehaving phone and signals: a close or a termination signal ends the
// run cleanly at every stage, even while a run of the adb tool hangs; no
// process the program started outlives it; children inherit no descriptor
// but 0, 1 and 2, no blocked and no ignored signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/e2e/harness.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string device_cache = "tool/phone/sdcard/android/1.png";
const std::string hangs = "600000";  // ten minutes: never, for a test
// The program waits a second for its capture thread; the rest is for
// scheduling on a loaded machine.
constexpr auto exit_limit = 2000ms;
constexpr auto patience = 20s;

std::string signal_name(int signal_number) { return sigabbrev_np(signal_number); }

std::string listed(const std::vector<process_entry>& processes) {
    std::ostringstream out;
    for (const process_entry& p : processes) out << "\n  " << p.pid << " " << p.command_line;
    return out.str();
}

class Faults : public ::testing::Test {
protected:
    explicit Faults(const std::vector<std::string>& x_options = {}) : x(1280, 1000, x_options) {}

    x_server x;
    run_dir dir;

    Display* d() { return x.display(); }

    // A still phone with quick compression, plus `more` settings.
    void phone(const std::vector<std::pair<std::string, std::string>>& more = {}) {
        std::vector<std::pair<std::string, std::string>> settings = {{"show_counter", "0"}, {"compression", "1"}};
        settings.insert(settings.end(), more.begin(), more.end());
        dir.phone(settings);
    }

    window_info main_window() {
        window_info w = find_window(d(), "Mirrotap", patience);
        EXPECT_NE(w.id, 0u) << "window";
        return w;
    }

    void wait_for_calls(const std::string& call, size_t count) {
        EXPECT_TRUE(wait_until([&] { return count_calls(dir, call) >= count; }, patience))
            << count << " x " << call;
    }

    window_info mirroring() {
        window_info w = main_window();
        wait_for_calls(pull, 1);
        focus(d(), w.id);
        tap_key(d(), "a");
        wait_for_calls(screenshot, 3);
        return w;
    }

    // The exit code within the limit, and nothing the program started left.
    void expect_exit(program& app, int code, std::chrono::steady_clock::time_point asked) {
        EXPECT_EQ(app.wait_exit(patience), code);
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_LT(took, exit_limit) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        const std::vector<process_entry> left = processes_in(dir);
        EXPECT_TRUE(left.empty()) << "still running:" << listed(left);
    }

    void expect_cache_files_gone() {
        EXPECT_FALSE(file_exists(dir.file("res/1.png")));
        EXPECT_FALSE(file_exists(dir.file(device_cache)));
    }

    static std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
};

TEST_F(Faults, CloseDuringAHungFirstScreenshotEndsTheRun) {
    phone({{"screencap_delay_ms", hangs}});
    program app(dir, x);
    window_info w = main_window();
    wait_for_calls(screenshot, 1);
    const auto asked = now();
    request_close(d(), w.id);
    expect_exit(app, 0, asked);
    EXPECT_EQ(count_calls(dir, remove_on_phone), 1u) << "the cleanup ran";
    expect_cache_files_gone();
}

TEST_F(Faults, CloseDuringAHungCaptureCycleStillEndsTheCycleAndCleansUp) {
    phone();
    program app(dir, x);
    window_info w = mirroring();
    phone({{"screencap_delay_ms", hangs}});
    const size_t before = count_calls(dir, screenshot);
    wait_for_calls(screenshot, before + 1);
    const size_t pulls = count_calls(dir, pull);
    const auto asked = now();
    request_close(d(), w.id);
    expect_exit(app, 0, asked);
    EXPECT_EQ(count_calls(dir, pull), pulls + 1) << "the cycle went on to its pull";
    EXPECT_EQ(dir.calls().back(), remove_on_phone);
    expect_cache_files_gone();
}

TEST_F(Faults, CloseDuringAHungCleanupStillDeletesTheLocalCopy) {
    phone({{"rm_delay_ms", hangs}});
    program app(dir, x);
    window_info w = main_window();
    wait_for_calls(pull, 1);
    const auto asked = now();
    request_close(d(), w.id);
    expect_exit(app, 0, asked);
    EXPECT_FALSE(file_exists(dir.file("res/1.png")));
    EXPECT_TRUE(file_exists(dir.file(device_cache))) << "the phone never answered the removal";
}

struct signal_case {
    int signal_number;
    bool mirroring;  // else on the tip screen
};

void PrintTo(const signal_case& c, std::ostream* out) {
    *out << signal_name(c.signal_number) << (c.mirroring ? " while mirroring" : " on the tip screen");
}

class SignalEndsTheRun : public Faults, public ::testing::WithParamInterface<signal_case> {};

TEST_P(SignalEndsTheRun, AsACloseDoesWithCode0) {
    phone();
    program app(dir, x);
    if (GetParam().mirroring) {
        mirroring();
    } else {
        main_window();
        wait_for_calls(pull, 1);
    }
    const auto asked = now();
    kill(app.pid(), GetParam().signal_number);
    expect_exit(app, 0, asked);
    EXPECT_EQ(count_calls(dir, remove_on_phone), 1u);
    expect_cache_files_gone();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEndsTheRun,
                         ::testing::Values(signal_case{SIGTERM, true}, signal_case{SIGINT, true},
                                           signal_case{SIGHUP, true}, signal_case{SIGTERM, false}),
                         [](const auto& info) {
                             return signal_name(info.param.signal_number) +
                                    (info.param.mirroring ? "_Mirroring" : "_TipScreen");
                         });

// SDL's dialog, which it shows from a forked child, and the kit's own drawn
// one, which shows where SDL's can't (an X server with built-in fonts only).
struct dialog_case {
    int signal_number;
    bool drawn;
};

void PrintTo(const dialog_case& c, std::ostream* out) {
    *out << signal_name(c.signal_number) << (c.drawn ? " during the drawn dialog" : " during SDL's dialog");
}

class SignalDuringTheDialogs : public Faults, public ::testing::WithParamInterface<dialog_case> {
protected:
    SignalDuringTheDialogs()
        : Faults(GetParam().drawn ? std::vector<std::string>{"-fp", "built-ins"} : std::vector<std::string>{}) {}
};

TEST_P(SignalDuringTheDialogs, AnswersCancelWithCode1AndLeavesNoDialog) {
    dir.phone({{"plugged", "0"}});
    program app(dir, x);
    ASSERT_NE(find_window(d(), first_caption, patience).id, 0u);
    const auto asked = now();
    kill(app.pid(), GetParam().signal_number);
    expect_exit(app, 1, asked);
    EXPECT_FALSE(window_exists(d(), first_caption));
    EXPECT_FALSE(window_exists(d(), second_caption));
    EXPECT_EQ(dir.dialogs(), std::vector<std::string>{first_caption + "|" + first_text + "|" + first_buttons});
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(dir.opened_documents().empty());
}

TEST_F(Faults, SignalDuringTheSecondDialogAnswersCancel) {
    dir.phone({{"plugged", "0"}});
    program app(dir, x);
    const window_info first = find_window(d(), first_caption, patience);
    ASSERT_NE(first.id, 0u);
    focus(d(), first.id);
    tap_key(d(), "Return");
    ASSERT_NE(find_window(d(), second_caption, patience).id, 0u);
    const auto asked = now();
    kill(app.pid(), SIGTERM);
    expect_exit(app, 1, asked);
    EXPECT_FALSE(window_exists(d(), second_caption));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(dir.opened_documents().empty()) << "Cancel opens no help page";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringTheDialogs,
                         ::testing::Values(dialog_case{SIGTERM, false}, dialog_case{SIGINT, false},
                                           dialog_case{SIGHUP, false}, dialog_case{SIGTERM, true}),
                         [](const auto& info) {
                             return signal_name(info.param.signal_number) + (info.param.drawn ? "_Drawn" : "_Sdl");
                         });

// During a hung probe, before any window: the program ends as the signal
// would, with no dialog. A size command killed by SIGINT or SIGQUIT (a Ctrl-C
// that reached only it) ends the program the same way.
struct probe_case {
    int signal_number;
    bool to_the_command;  // else to the program
};

void PrintTo(const probe_case& c, std::ostream* out) {
    *out << signal_name(c.signal_number) << (c.to_the_command ? " to the size command" : " to the program");
}

class SignalDuringAHungProbe : public Faults, public ::testing::WithParamInterface<probe_case> {};

TEST_P(SignalDuringAHungProbe, EndsTheProgramByThatSignalWithNoDialog) {
    phone({{"wm_size_delay_ms", hangs}});
    program app(dir, x);
    wait_for_calls(wm_size, 1);
    pid_t target = app.pid();
    if (GetParam().to_the_command) {
        ASSERT_TRUE(wait_until(
            [&] {
                for (const process_entry& p : processes_in(dir))
                    if (p.command_line == "./tool/adb shell wm size") target = p.pid;
                return target != app.pid();
            },
            patience));
    }
    const auto asked = now();
    kill(target, GetParam().signal_number);
    expect_exit(app, 128 + GetParam().signal_number, asked);
    EXPECT_TRUE(dir.dialogs().empty());
    EXPECT_FALSE(window_exists(d(), "Mirrotap"));
    EXPECT_EQ(dir.calls(), std::vector<std::string>{wm_size}) << "no fallback command";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringAHungProbe,
                         ::testing::Values(probe_case{SIGTERM, false}, probe_case{SIGINT, false},
                                           probe_case{SIGHUP, false}, probe_case{SIGINT, true},
                                           probe_case{SIGQUIT, true}),
                         [](const auto& info) {
                             return signal_name(info.param.signal_number) +
                                    (info.param.to_the_command ? "_ToTheCommand" : "_ToTheProgram");
                         });

// Started as some launchers leave a program: SIGCHLD ignored, SIGTERM
// ignored and blocked. The probe still reads the phone, mirroring runs, and
// SIGTERM still ends the run.
TEST_F(Faults, InheritedIgnoredAndBlockedSignalsAreReset) {
    phone({{"process_log", "1"}});
    program app(dir, x, {},
                {"env", "--ignore-signal=CHLD", "--ignore-signal=TERM", "--block-signal=TERM", MIRROTAP_BINARY});
    window_info w = mirroring();
    pointer_to(d(), w, 100, 100);
    button(d(), 1, true);
    std::this_thread::sleep_for(40ms);
    button(d(), 1, false);
    wait_for_calls("shell input tap 192.000000 192.000000", 1);
    const auto asked = now();
    kill(app.pid(), SIGTERM);
    expect_exit(app, 0, asked);
    expect_cache_files_gone();
}

// Every child: the size command's, the hidden runs', the detached input
// commands'. The program itself starts with a descriptor that is not
// close-on-exec, as a careless launcher may leave one.
TEST_F(Faults, ChildrenHoldOnlyTheStandardDescriptorsAndDefaultSignals) {
    phone({{"process_log", "1"}});
    program app(dir, x, {}, {"sh", "-c", "exec 7</dev/null; exec \"$0\"", MIRROTAP_BINARY});
    window_info w = mirroring();
    pointer_to(d(), w, 100, 100);
    button(d(), 1, true);
    std::this_thread::sleep_for(40ms);
    button(d(), 1, false);
    wait_for_calls("shell input tap 192.000000 192.000000", 1);
    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(patience), 0);
    const std::string log = read_file(dir.file("tool/phone/processes.log"));
    std::istringstream lines(log);
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_TRUE(inherited_nothing(line)) << line;
    EXPECT_EQ(count, dir.calls().size()) << "every call noted its state";
}

// An adb tool that is gone for a while: cycles fail at once and go on; the
// window shows the phone again within 3 s of the tool's return.
TEST_F(Faults, FramesComeBackSoonAfterTheAdbToolReturns) {
    struct picture {
        const char* file;
        uint32_t colour;
    };
    const picture blue{"blue.png", 0x2050A0}, orange{"orange.png", 0xE09020};
    for (const picture& p : {blue, orange}) {
        screen_image solid;
        solid.width = 1080;
        solid.height = 1920;
        solid.pixels.assign(static_cast<size_t>(solid.width) * solid.height, p.colour);
        save_png(solid, dir.file(p.file));
    }
    phone({{"screencap_file", dir.file(blue.file)}});
    program app(dir, x);
    window_info w = mirroring();
    const auto middle = [&] { return grab_pixel(d(), w.id, 270, 480); };
    ASSERT_TRUE(wait_until([&] { return middle() == blue.colour; }, patience));
    fs::rename(dir.file("tool/adb"), dir.file("tool/adb.away"));
    phone({{"screencap_file", dir.file(orange.file)}});
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(middle(), blue.colour) << "the last screen stays while the tool is gone";
    fs::rename(dir.file("tool/adb.away"), dir.file("tool/adb"));
    const auto back = now();
    EXPECT_TRUE(wait_until([&] { return middle() == orange.colour; }, 3s))
        << "after " << std::chrono::duration_cast<std::chrono::milliseconds>(now() - back).count() << " ms";
    const auto asked = now();
    request_close(d(), w.id);
    expect_exit(app, 0, asked);
    expect_cache_files_gone();
}

// Input commands that never end: 64 run at once, the next ones are not
// started (said once), and all of them are ended when the run ends.
TEST_F(Faults, HungInputCommandsAreBoundedAndEndedWithTheRun) {
    phone({{"input_delay_ms", hangs}});
    program app(dir, x);
    window_info w = mirroring();
    const std::string prefix = "shell input keyevent 4";
    pointer_to(d(), w, 100, 100);
    for (int i = 0; i < 70; ++i) {
        button(d(), 3, true);
        std::this_thread::sleep_for(30ms);
        button(d(), 3, false);
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_TRUE(wait_until([&] { return count_calls(dir, prefix) >= 64; }, patience));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(count_calls(dir, prefix), 64u);
    const auto asked = now();
    request_close(d(), w.id);
    expect_exit(app, 0, asked);
    const std::string said = "mirrotap: 64 commands are still running; no more are started until one ends\n";
    EXPECT_EQ(app.standard_error(), said);
    expect_cache_files_gone();
}

}  // namespace
