// Through Debian's real adb: tool/adb is /usr/bin/adb, with an adb server of
// the test's own, and the phone is the simulated device that server connects
// to. What a user's adb does on its way (its server, its exit codes, its
// device states, its reconnect) is in the path; the phone's call log and the
// window's pixels show the outcome.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/input_calls.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

const std::string fallback = "shell \"dumpsys window | grep mUnrestrictedScreen\"";
const std::vector<std::string> failure_dialogs = {first_caption + "|" + first_text + "|" + first_buttons,
                                                  second_caption + "|" + second_text + "|" + second_buttons};

class ThroughDebiansAdb : public ::testing::Test {
protected:
    x_server x{1280, 1000};
    run_dir dir;
    std::unique_ptr<adb_server> server;
    std::unique_ptr<simulated_device> phone;  // in dir's tool/phone

    void SetUp() override {
        if (!file_exists("/usr/bin/adb")) GTEST_SKIP() << "Debian's adb package is not installed";
        dir.link_debians_adb();
        server = std::make_unique<adb_server>(dir.path());
    }

    Display* d() { return x.display(); }

    // The simulated device with these settings, plugged in and connected.
    void plug_in(const std::vector<std::pair<std::string, std::string>>& settings,
                 const std::string& state = "device") {
        dir.phone(settings);
        phone = std::make_unique<simulated_device>(dir.file("tool/phone"));
        ASSERT_TRUE(server->connect(phone->serial(), state)) << server->state_of(phone->serial());
    }

    std::unique_ptr<program> start(std::vector<std::string> env = {}) {
        for (const std::string& e : server->environment()) env.push_back(e);
        return std::make_unique<program>(dir, x, env);
    }

    // The dialogs and exit code 1, with adb's reason on standard error (the
    // probe leaves it there).
    void expect_failure_path(program& app, const std::string& adb_says) {
        EXPECT_TRUE(answer_dialog(x, first_caption, "Return")) << "first dialog";
        EXPECT_TRUE(answer_dialog(x, second_caption, "Escape")) << "second dialog";
        EXPECT_EQ(app.wait_exit(10s), 1);
        EXPECT_EQ(x.dialogs(), failure_dialogs);
        EXPECT_NE(app.standard_error().find(adb_says), std::string::npos) << app.standard_error();
    }

    // Waits for `changes` frames, each unlike the one before.
    bool frames_change(const window_info& w, int changes, std::chrono::milliseconds limit) {
        screen_image last = grab(d(), w.id);
        for (int i = 0; i < changes; ++i)
            if (!wait_until(
                    [&] {
                        screen_image now = grab(d(), w.id);
                        if (now.pixels == last.pixels) return false;
                        last = std::move(now);
                        return true;
                    },
                    limit))
                return false;
        return true;
    }

    void close_and_expect_no_cache_file(program& app, const window_info& w) {
        request_close(d(), w.id);
        EXPECT_EQ(app.wait_exit(5s), 0);
        EXPECT_EQ(count_calls(dir, remove_on_phone), 1u);
        EXPECT_FALSE(file_exists(dir.file("res/1.png")));
        EXPECT_FALSE(file_exists(dir.file("tool/phone/sdcard/android/1.png"))) << "the phone's copy";
    }
};

TEST_F(ThroughDebiansAdb, StartUpProbesTheSizeAndAClosedTipScreenLeavesNoCacheFile) {
    plug_in({{"width", "1440"}, {"height", "3200"}});
    auto app = start();
    const window_info w = wait_for_tip_screen(x, dir);
    ASSERT_NE(w.id, 0u);
    EXPECT_EQ(w.width, 450);  // 1440 x 3200 at 3200 / 1000
    EXPECT_EQ(w.height, 1000);
    EXPECT_EQ(dir.calls(), (std::vector<std::string>{wm_size, screenshot, pull_on_device}));
    EXPECT_EQ(read_file(dir.file("res/phone.info")), "Physical size: 1440x3200\n");
    // The phone logs the pull as it begins sending.
    EXPECT_TRUE(wait_until(
        [&] { return read_file(dir.file("res/1.png")) == read_file(dir.file("tool/phone/sdcard/android/1.png")); }, 5s))
        << "the screenshot pulled";
    close_and_expect_no_cache_file(*app, w);
}

TEST_F(ThroughDebiansAdb, MirrorsAndTheCloseRemovesBothCacheFiles) {
    plug_in({});
    auto app = start();
    const window_info w = pass_tip_screen(x, dir);
    ASSERT_NE(w.id, 0u);
    EXPECT_TRUE(frames_change(w, 3, 5s)) << "the phone's counter changes with every screenshot";
    close_and_expect_no_cache_file(*app, w);
}

// Presses and releases, and what each sends, from the gesture table.
struct gesture {
    const char* name;
    int button;
    double press_fx, press_fy;
    int dx, dy;
    std::chrono::milliseconds hold;
};
const gesture gestures[] = {
    {"tap", left_button, 0.3, 0.4, 0, 0, 60ms},          {"drag", left_button, 0.3, 0.4, 60, 90, 150ms},
    {"long press", left_button, 0.6, 0.5, 0, 0, 1200ms}, {"back", right_button, 0.5, 0.5, 0, 0, 60ms},
    {"home", middle_button, 0.5, 0.5, 0, 0, 60ms},       {"long home", middle_button, 0.5, 0.5, 0, 0, 1200ms},
    {"power", right_button, 0.5, 0.5, 0, 0, 1200ms},
};

TEST_F(ThroughDebiansAdb, EachGestureReachesThePhoneAsItsCommand) {
    plug_in({});
    auto app = start();
    const window_info w = pass_tip_screen(x, dir);
    ASSERT_NE(w.id, 0u);
    const double pi = 1920.0 / 1000;
    const auto inputs = [&] {
        std::vector<std::string> found;
        for (const std::string& call : dir.calls())
            if (call.rfind("shell input ", 0) == 0) found.push_back(call);
        return found;
    };
    for (size_t i = 0; i < std::size(gestures); ++i) {
        const gesture& g = gestures[i];
        const point from{static_cast<int>(w.width * g.press_fx), static_cast<int>(w.height * g.press_fy)};
        const point to{from.x + g.dx, from.y + g.dy};
        pointer_to(d(), w, from.x, from.y);
        let_the_input_loop_settle();
        const auto pressed = std::chrono::steady_clock::now();
        button(d(), g.button, true);
        for (int step = 1; step <= 5 && (g.dx || g.dy); ++step) {
            std::this_thread::sleep_for(10ms);  // a drag's pace
            pointer_to(d(), w, from.x + g.dx * step / 5, from.y + g.dy * step / 5);
        }
        if (g.dx || g.dy) let_the_input_loop_settle();  // the release must find the loop waiting
        std::this_thread::sleep_until(pressed + g.hold);
        button(d(), g.button, false);
        ASSERT_TRUE(wait_until([&] { return inputs().size() > i; }, 5s)) << g.name;
        const std::string call = inputs()[i];
        const sends what = rule_for(g.button, g.hold > 1s, g.dx > 0 || g.dy > 0);
        if (what == sends::long_press_swipe)
            EXPECT_GT(long_press_duration(call, pi, from), 1000) << g.name << ": " << call;
        else
            EXPECT_EQ(call, release_call(what, pi, from, to, to)) << g.name;
        // The command went through adb's server to the phone, long after the
        // loop started it; the loop has then flushed and is back at its wait.
        let_the_input_loop_settle();
    }
    close_and_expect_no_cache_file(*app, w);
    // Each adb client ends once the phone has run its command: with them all
    // ended, a stray command is in the phone's log.
    EXPECT_TRUE(all_ended(dir)) << "adb clients still running";
    EXPECT_EQ(inputs().size(), std::size(gestures)) << "one command a gesture";
}

// The phone lost and found again: adb loses the device, the picture stands
// still, and once adb has reconnected the frames come again. The cable pulled
// (every attempt to reconnect is refused at once) and the phone gone (nothing
// listens on its port; adb's next attempt comes some 10 s later).
enum class loss { cable_pulled, phone_gone };
void PrintTo(loss l, std::ostream* out) { *out << (l == loss::cable_pulled ? "cable pulled" : "phone gone"); }

class LostDevice : public ThroughDebiansAdb, public ::testing::WithParamInterface<loss> {};

TEST_P(LostDevice, ComesBackAndTheFramesResume) {
    plug_in({});
    auto app = start();
    const window_info w = pass_tip_screen(x, dir);
    ASSERT_NE(w.id, 0u);
    ASSERT_TRUE(frames_change(w, 1, 5s));
    if (GetParam() == loss::cable_pulled)
        dir.phone({{"plugged", "0"}});
    else
        phone->vanish();
    EXPECT_TRUE(wait_until([&] { return server->state_of(phone->serial()) != "device"; }, 5s));
    // A frame whose pull was done as the phone went is drawn after the
    // cycle's 15 ms pause and a decode of some 10 ms; 300 ms covers that on a
    // loaded machine, and a second with no new frame shows the phone away.
    std::this_thread::sleep_for(300ms);
    const screen_image still = grab(d(), w.id);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(grab(d(), w.id).pixels == still.pixels) << "no frame while the phone is away";
    if (GetParam() == loss::cable_pulled)
        dir.phone({});
    else
        phone->come_back();
    EXPECT_TRUE(frames_change(w, 2, 30s)) << "adb reconnected: " << server->state_of(phone->serial());
    EXPECT_EQ(server->state_of(phone->serial()), "device");
    close_and_expect_no_cache_file(*app, w);
}

INSTANTIATE_TEST_SUITE_P(ThroughDebiansAdb, LostDevice, ::testing::Values(loss::cable_pulled, loss::phone_gone),
                         [](const ::testing::TestParamInfo<loss>& info) {
                             return info.param == loss::cable_pulled ? "CablePulled" : "PhoneGone";
                         });

TEST_F(ThroughDebiansAdb, NoDeviceTakesTheFailurePath) {
    auto app = start();
    expect_failure_path(*app, "error: no devices/emulators found");
    EXPECT_FALSE(file_exists(dir.file("tool/phone/calls.log")));
}

// Until the user allows this computer on the phone, adb has it unauthorized
// and the program can't reach it; from then on it is the phone.
TEST_F(ThroughDebiansAdb, AnUnauthorizedDeviceIsAskedNothingUntilItIsAllowed) {
    plug_in({{"authorized", "0"}}, "unauthorized");
    auto refused = start();
    expect_failure_path(*refused, "error: device unauthorized.");
    EXPECT_TRUE(dir.calls().empty());

    dir.phone({});
    phone->settings_changed();
    EXPECT_EQ(server->adb("-s " + phone->serial() + " wait-for-device"), 0);
    auto app = start();
    const window_info w = pass_tip_screen(x, dir);
    ASSERT_NE(w.id, 0u);
    close_and_expect_no_cache_file(*app, w);
}

// Two devices: adb refuses to choose, and ANDROID_SERIAL chooses.
TEST_F(ThroughDebiansAdb, OfSeveralDevicesTheSerialChoosesOne) {
    plug_in({});
    run_dir other;  // holds the second phone
    other.phone({{"width", "1440"}, {"height", "3200"}});
    simulated_device second(other.file("tool/phone"));
    ASSERT_TRUE(server->connect(second.serial()));

    auto unchosen = start();
    expect_failure_path(*unchosen, "error: more than one device/emulator");
    EXPECT_TRUE(dir.calls().empty());
    EXPECT_TRUE(other.calls().empty());

    auto app = start({"ANDROID_SERIAL=" + second.serial()});
    const window_info w = pass_tip_screen(x, other);
    ASSERT_NE(w.id, 0u);
    EXPECT_EQ(w.width, 450) << "the second phone's size";
    request_close(d(), w.id);
    EXPECT_EQ(app->wait_exit(5s), 0);
    EXPECT_EQ(count_calls(other, remove_on_phone), 1u);
    EXPECT_TRUE(dir.calls().empty()) << "the first phone was asked nothing";
}

// `adb tcpip PORT`: the phone says it restarts on the network and then takes
// adb on that port too, where `adb connect` reaches it as a network phone
// with its Wi-Fi address on `ip route`; the first connection stays.
TEST_F(ThroughDebiansAdb, APhoneSwitchedToTheNetworkIsReachedOnItsPort) {
    plug_in({{"width", "720"}, {"height", "1280"}});
    const std::string port = std::to_string(free_port());

    std::string said;
    EXPECT_EQ(server->adb("-s " + phone->serial() + " tcpip " + port, &said), 0) << said;
    EXPECT_EQ(said, "restarting in TCP mode port: " + port + "\n");
    const std::string network = "127.0.0.1:" + port;
    ASSERT_TRUE(server->connect(network)) << server->state_of(network);
    EXPECT_EQ(server->adb("-s " + network + " shell ip route", &said), 0);
    EXPECT_EQ(said, "127.0.0.0/24 dev wlan0 proto kernel scope link src 127.0.0.1 \n");
    EXPECT_EQ(server->adb("-s " + network + " " + wm_size, &said), 0);
    EXPECT_EQ(said, "Physical size: 720x1280\n");
    EXPECT_EQ(server->state_of(phone->serial()), "device") << "the first connection stays";
    EXPECT_EQ(dir.calls(), (std::vector<std::string>{"tcpip " + port, "shell ip route", wm_size}));
}

// A size answer that fails on the phone: adb passes its exit code on where the
// device speaks the shell protocol, and the probe fails; an older device
// gives none, so the probe reads the answer, finds no size and falls back.
class FailingSizeAnswer : public ThroughDebiansAdb, public ::testing::WithParamInterface<bool> {};

TEST_P(FailingSizeAnswer, EndsTheProbeOnlyWhereTheDeviceGivesExitCodes) {
    const bool exit_codes = GetParam();
    plug_in({{"shell_v2", exit_codes ? "1" : "0"}, {"wm_size", "Error: no display\\n"}, {"wm_size_status", "1"}});
    auto app = start();
    if (exit_codes) {
        expect_failure_path(*app, "");  // the phone's answer went to the probe file
        EXPECT_EQ(read_file(dir.file("res/phone.info")), "Error: no display\n");
        EXPECT_EQ(dir.calls(), std::vector<std::string>{wm_size});
        return;
    }
    const window_info w = wait_for_tip_screen(x, dir);
    ASSERT_NE(w.id, 0u);
    EXPECT_EQ(w.width, 562);
    EXPECT_EQ(dir.calls(), (std::vector<std::string>{wm_size, fallback, screenshot, pull_on_device}));
    close_and_expect_no_cache_file(*app, w);
}

INSTANTIATE_TEST_SUITE_P(ThroughDebiansAdb, FailingSizeAnswer, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ShellProtocol" : "OlderDevice";
                         });

}  // namespace
