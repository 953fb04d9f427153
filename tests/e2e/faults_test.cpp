// A misbehaving phone and signals: a close ends the run cleanly at every
// stage, even while a run of the adb tool hangs, and a termination signal
// ends the program as it ends any; children inherit no descriptor but 0, 1
// and 2, no blocked and no ignored signal.
#include <gtest/gtest.h>

#include <signal.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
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
        EXPECT_TRUE(wait_until([&] { return count_calls(dir, call) >= count; }, patience)) << count << " x " << call;
    }

    window_info mirroring() {
        window_info w = main_window();
        wait_for_calls(pull, 1);
        focus(d(), w.id);
        tap_key(d(), "a");
        wait_for_calls(screenshot, 3);
        return w;
    }

    // `count` right clicks on a window whose frames stand still, each a back
    // key for the phone, each at a spot of its own: released once its press
    // marker shows, and the next once the phone's log has this one's Back and
    // the loop is back at its wait. Up to 70 clicks fit the window.
    void right_clicks(const window_info& w, int count) {
        constexpr uint32_t marker_colour = 0xB1B2B8;
        const std::string back = "shell input keyevent 4";
        const size_t before = count_calls(dir, back);
        for (int i = 0; i < count; ++i) {
            const int x0 = 40 + 50 * (i % 10), y0 = 40 + 60 * (i / 10);
            pointer_to(d(), w, x0, y0);
            let_the_input_loop_settle();
            button(d(), 3, true);
            const bool pressed = wait_until([&] { return grab_pixel(d(), w.id, x0, y0) == marker_colour; }, patience);
            button(d(), 3, false);
            ASSERT_TRUE(pressed) << "the press marker of click " << i + 1;
            ASSERT_TRUE(wait_until([&] { return count_calls(dir, back) >= before + i + 1; }, patience))
                << "the Back of click " << i + 1;
            let_the_input_loop_settle();
        }
    }

    // Mirroring, then the phone's screenshots hang from the next one on,
    // which has begun when this returns; `more` settings with the hang.
    // The phone logs a call before it reads its settings, so a screenshot
    // logged just before they change may hang or not. The change is made
    // while a pull is held up for half a second, so that the cycle's next
    // screenshot comes surely after it: the second pull logged after the
    // delay was set read it (the first may have read the settings before).
    window_info mirroring_into_a_hung_screenshot(const std::vector<std::pair<std::string, std::string>>& more = {}) {
        window_info w = mirroring();
        std::vector<std::pair<std::string, std::string>> settings = more;
        const size_t pulls = count_calls(dir, pull);
        settings.emplace_back("pull_delay_ms", "500");
        phone(settings);
        wait_for_calls(pull, pulls + 2);
        settings.back() = {"screencap_delay_ms", hangs};
        phone(settings);
        const size_t before = count_calls(dir, screenshot);
        wait_for_calls(screenshot, before + 1);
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
    static long ms_since(std::chrono::steady_clock::time_point then) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now() - then).count());
    }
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
    window_info w = mirroring_into_a_hung_screenshot();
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

// A termination signal ends the program as it ends any program: by that
// signal, with no cleanup and no answer of its own. The next start deletes
// the local cache file left behind, before anything else.
enum class stage { probe, mirroring, font_files_dialog, drawn_dialog };

void PrintTo(stage s, std::ostream* out) {
    *out << (s == stage::probe               ? "while the size is asked"
             : s == stage::mirroring         ? "while mirroring"
             : s == stage::font_files_dialog ? "during the dialog"
                                             : "during the dialog, built-in fonts only");
}

std::string stage_name(stage s) {
    return s == stage::probe               ? "WhileTheSizeIsAsked"
           : s == stage::mirroring         ? "WhileMirroring"
           : s == stage::font_files_dialog ? "DuringTheDialog_FontFiles"
                                           : "DuringTheDialog_BuiltInFonts";
}

class SigtermEndsTheProgram : public Faults, public ::testing::WithParamInterface<stage> {
protected:
    SigtermEndsTheProgram()
        : Faults(GetParam() == stage::drawn_dialog ? std::vector<std::string>{"-fp", "built-ins"}
                                                   : std::vector<std::string>{}) {}
};

TEST_P(SigtermEndsTheProgram, BySignalAndTheNextStartDeletesTheStaleCopy) {
    const stage at = GetParam();
    if (at == stage::probe)
        phone({{"wm_size_delay_ms", hangs}});
    else if (at == stage::mirroring)
        phone();
    else
        dir.phone({{"plugged", "0"}});
    program app(dir, x);
    if (at == stage::probe)
        wait_for_calls(wm_size, 1);
    else if (at == stage::mirroring)
        mirroring();
    else
        ASSERT_NE(find_window(d(), first_caption, patience).id, 0u);
    const auto asked = now();
    kill(app.pid(), SIGTERM);
    ASSERT_NE(app.wait_exit(patience), -1);
    EXPECT_LT(ms_since(asked), exit_limit.count());
    const int status = app.raw_status();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << "wait status " << status << (WIFEXITED(status) ? ", exit code " + std::to_string(WEXITSTATUS(status)) : "");
    EXPECT_TRUE(wait_until([&] { return !window_exists(d(), "Mirrotap") && !window_exists(d(), first_caption); }, 2s))
        << "a window outlived the program";
    EXPECT_EQ(dir.opened_documents(), std::vector<std::string>{});
    if (at == stage::mirroring) {
        EXPECT_TRUE(file_exists(dir.file("res/1.png"))) << "no cleanup ran";
    } else {
        std::ofstream(dir.file("res/1.png")) << "left by an earlier run";
    }
    for (const process_entry& p : processes_in(dir)) kill(p.pid, SIGKILL);  // a run it left, say the size command

    dir.phone({{"plugged", "0"}});
    program next(dir, x);
    ASSERT_NE(find_window(d(), first_caption, patience).id, 0u);
    EXPECT_FALSE(file_exists(dir.file("res/1.png")));
}

INSTANTIATE_TEST_SUITE_P(Signals, SigtermEndsTheProgram,
                         ::testing::Values(stage::probe, stage::mirroring, stage::font_files_dialog,
                                           stage::drawn_dialog),
                         [](const auto& info) { return stage_name(info.param); });

// Answers the two dialogs with OK and then Cancel; the program's exit code.
int answer_both_dialogs(Display* d, program& app) {
    const window_info first = find_window(d, first_caption, patience);
    if (!first.id) return -2;
    focus(d, first.id);
    tap_key(d, "Return");
    const window_info second = find_window(d, second_caption, patience);
    if (!second.id) return -3;
    focus(d, second.id);
    tap_key(d, "Escape");
    return app.wait_exit(patience);
}

// The phone's status comes back through adb: 130 and 131 are statuses like
// any other, the failure path, never the program's own end by a signal.
class SizeCommandStatus : public Faults, public ::testing::WithParamInterface<int> {};

TEST_P(SizeCommandStatus, IsTheFailurePath) {
    phone({{"wm_size_status", std::to_string(GetParam())}});
    program app(dir, x);
    EXPECT_EQ(answer_both_dialogs(d(), app), 1);
    EXPECT_EQ(x.dialogs(), (std::vector<std::string>{first_caption + "|" + first_text + "|" + first_buttons,
                                                     second_caption + "|" + second_text + "|" + second_buttons}));
    EXPECT_EQ(dir.calls(), std::vector<std::string>{wm_size}) << "no fallback command";
}

INSTANTIATE_TEST_SUITE_P(Statuses, SizeCommandStatus, ::testing::Values(130, 131));

// Run from a terminal with `stty tostop`: a run that writes there (adb's
// complaint that no phone is attached) is in the foreground process group
// and goes on, so the dialogs show.
TEST_F(Faults, UnderTostopOnATerminalTheDialogsStillShow) {
    dir.phone({{"plugged", "0"}});
    program app(dir, x, {}, {"script", "-qec", std::string("stty tostop; exec ") + MIRROTAP_BINARY, "/dev/null"});
    EXPECT_EQ(answer_both_dialogs(d(), app), 1);
    EXPECT_EQ(dir.calls(), std::vector<std::string>{wm_size});
}

// Started under nohup, from a launcher that also left SIGCHLD ignored: the
// ignored SIGHUP is kept, so a hangup changes nothing, while SIGCHLD is back
// to its default, so the probe reads the phone and mirroring runs.
TEST_F(Faults, UnderNohupAHangupChangesNothing) {
    phone();
    program app(dir, x, {}, {"env", "--ignore-signal=CHLD", "nohup", MIRROTAP_BINARY});
    window_info w = mirroring();
    kill(app.pid(), SIGHUP);
    const size_t shots = count_calls(dir, screenshot);
    wait_for_calls(screenshot, shots + 3);
    EXPECT_TRUE(app.running());
    const auto asked = now();
    request_close(d(), w.id);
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
    let_the_input_loop_settle();
    button(d(), 1, true);
    let_the_input_loop_settle();  // the click's hold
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

// Standard output a pipe that nobody reads any more, and a size answer that
// needs the fallback, whose digits the probe writes there: the write fails,
// and the run goes on as it would without it.
TEST_F(Faults, StandardOutputAClosedPipeChangesNothing) {
    phone({{"wm_size", "Physical size: unknown\\n"}});
    program app(dir, x, {}, {"sh", "-c", "{ \"$0\"; echo $? >exit_code; } | :", MIRROTAP_BINARY});
    window_info w = main_window();
    ASSERT_NE(w.id, 0u) << "exit code " << read_file(dir.file("exit_code"));
    wait_for_calls(pull, 1);
    EXPECT_EQ(count_calls(dir, fallback), 1u);
    const auto asked = now();
    request_close(d(), w.id);
    expect_exit(app, 0, asked);
    EXPECT_EQ(read_file(dir.file("exit_code")), "0\n");
    expect_cache_files_gone();
}

// The program's address space in bytes, from its status in /proc.
size_t address_space_of(pid_t pid) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
    return 0;
}

// Under an address-space limit, a screenshot too big for the memory left
// is a failed load like any other: the run goes on and the close ends it
// cleanly. The limit leaves 32 MiB, less than the screenshot's 48 MiB of
// pixels and more than anything else a cycle needs.
TEST_F(Faults, AScreenshotTooBigForTheMemoryLeftIsAFailedLoad) {
#ifdef MIRROTAP_E2E_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any limit leaves";
#endif
    screen_image big;
    big.width = 8192;
    big.height = 2048;
    big.pixels.assign(static_cast<size_t>(big.width) * big.height, 0x2050A0);
    ASSERT_TRUE(save_png(big, dir.file("big.png")));
    phone();
    program app(dir, x);
    window_info w = mirroring();
    const size_t used = address_space_of(app.pid());
    ASSERT_GT(used, 0u);
    const rlimit limit{used + (32u << 20), used + (32u << 20)};
    ASSERT_EQ(prlimit(app.pid(), RLIMIT_AS, &limit, nullptr), 0);
    phone({{"screencap_file", dir.file("big.png")}});
    const size_t pulls = count_calls(dir, pull) + 4;
    wait_until([&] { return count_calls(dir, pull) >= pulls || !app.running(); }, patience);
    ASSERT_TRUE(app.running()) << "exit code " << app.wait_exit(0ms);
    const auto asked = now();
    request_close(d(), w.id);
    expect_exit(app, 0, asked);
    expect_cache_files_gone();
}

// Input commands that never end: every gesture still starts its own, and
// the program neither waits for them nor ends them when it ends. (Its
// screenshots hang too, so that each click's marker stays to be seen.)
TEST_F(Faults, EveryGestureStartsItsCommandWhileThePhoneHangs) {
    phone({{"input_delay_ms", hangs}});
    program app(dir, x);
    window_info w = mirroring_into_a_hung_screenshot({{"input_delay_ms", hangs}});
    const std::string back = "shell input keyevent 4";
    ASSERT_NO_FATAL_FAILURE(right_clicks(w, 70));
    EXPECT_TRUE(wait_until([&] { return count_calls(dir, back) >= 70; }, patience)) << count_calls(dir, back);
    const auto asked = now();
    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(patience), 0);
    EXPECT_LT(ms_since(asked), exit_limit.count());
    EXPECT_EQ(app.standard_error(), "");
    expect_cache_files_gone();
    size_t left = 0;
    for (const process_entry& p : processes_in(dir)) {
        left += p.command_line == "./tool/adb shell input keyevent 4";
        kill(p.pid, SIGKILL);
    }
    EXPECT_EQ(left, 70u) << "each still runs after the program";
}

// The program's children that have ended and were not reaped.
std::vector<pid_t> zombie_children(pid_t pid) {
    std::vector<pid_t> zombies;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream children(read_file((task.path() / "children").string()));
        for (pid_t child; children >> child;) {
            const std::string stat = read_file("/proc/" + std::to_string(child) + "/stat");
            const size_t name_end = stat.rfind(')');
            if (name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'Z')
                zombies.push_back(child);
        }
    }
    return zombies;
}

// Input commands that have ended are reaped as they end, with no other
// start or run needed to collect them: none is left a zombie while the
// capture loop hangs.
TEST_F(Faults, EndedInputCommandsAreNotLeftZombies) {
    phone();
    program app(dir, x);
    window_info w = mirroring_into_a_hung_screenshot();
    ASSERT_NO_FATAL_FAILURE(right_clicks(w, 3));
    wait_for_calls("shell input keyevent 4", 3);
    EXPECT_TRUE(wait_until(
        [&] {
            for (const process_entry& p : processes_in(dir))
                if (p.command_line == "./tool/adb shell input keyevent 4") return false;
            return true;
        },
        patience));
    EXPECT_TRUE(wait_until([&] { return zombie_children(app.pid()).empty(); }, 2s))
        << zombie_children(app.pid()).size() << " zombies";
    const auto asked = now();
    request_close(d(), w.id);
    expect_exit(app, 0, asked);
}

// A tap whose command still runs at the close: the program ends as soon as
// its capture thread has, and the tap reaches the phone afterwards.
TEST_F(Faults, ATapStillRunningAtTheCloseReachesThePhone) {
    phone({{"input_delay_ms", "3000"}});
    program app(dir, x);
    window_info w = mirroring();
    pointer_to(d(), w, 100, 100);
    let_the_input_loop_settle();
    button(d(), 1, true);
    let_the_input_loop_settle();  // the click's hold
    button(d(), 1, false);
    wait_for_calls("shell input tap 192.000000 192.000000", 1);
    const auto asked = now();
    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(patience), 0);
    EXPECT_LT(ms_since(asked), exit_limit.count());
    expect_cache_files_gone();
    const std::string state = dir.file("tool/phone/state");
    EXPECT_EQ(read_file(state).find("dot "), std::string::npos) << "the exit waited for the tap";
    EXPECT_TRUE(wait_until([&] { return read_file(state).find("dot 192 192\n") != std::string::npos; }, patience))
        << read_file(state);
    EXPECT_TRUE(wait_until([&] { return processes_in(dir).empty(); }, patience)) << listed(processes_in(dir));
}

}  // namespace
