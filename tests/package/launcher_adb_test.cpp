// The launcher, installed from the built tree, through Debian's real adb with
// a server of the test's own and the simulated device behind it: the check's
// report and exit code in each state, its timings against the device's own
// delays, and phones reached over the network (--connect, --tcpip), mirrored
// and closed through it. The phone's call log, the adb server's list, the
// report and the window show the outcome.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Splits at newlines. The newline that ends a text opens no further line, so "a\n\nb\n" gives "a",
// "" and "b", and an empty text gives no lines. Whole reports are compared this way: a blank line
// inside one counts, the final newline does not.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A phone line of the report: serial, model, state, attachment in columns.
std::string phone_row(const std::string& serial, const std::string& model, const std::string& state) {
    char row[200];
    std::snprintf(row, sizeof row, "  %-22s %-12s %-14s %s", serial.c_str(), model.c_str(), state.c_str(), "network");
    return row;
}

// The names of the files in a folder.
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    // With an error code in place of an exception, a folder that doesn't exist gives an empty
    // list, the same as an empty folder. The order is whatever the file system gives, which is no
    // matter while the callers compare with the empty list.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename());
    return names;
}

// The environment the program runs with, read from /proc.
std::string environment_of(pid_t pid, const std::string& name) {
    // The entries are separated by NUL bytes. The kernel shows the environment the process had at
    // its last exec, so a variable that a running process merely sets for itself would not appear.
    // The "=" in the comparison keeps a longer name with the same beginning from matching. An
    // unset variable and an empty one both give "".
    const std::string text = read_file("/proc/" + std::to_string(pid) + "/environ");
    std::istringstream in(text);
    for (std::string entry; std::getline(in, entry, '\0');)
        if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
    return "";
}

const std::string ready_line = "Ready: Mirrotap can mirror this phone.";
const std::string check_shot = "shell screencap -p /sdcard/android/mirrotap-check.png";
const std::string check_pull = "pull /sdcard/android/mirrotap-check.png";
const std::string check_remove = "shell rm /sdcard/android/mirrotap-check.png";

// Holds what a test needs in the order it depends on it: the X server, the folders, then adb's
// server and the device, which work in `dir`. Members are destroyed in reverse, so the device and
// the server end before the folders they use. A test calls plug_in for a phone, launch for the
// launcher, and reads the outcome from `dir`, `server` and the program.
class LauncherThroughDebiansAdb : public ::testing::Test {
protected:
    x_server x{1280, 1000};
    run_dir dir;    // the phone's folder is its tool/phone; the launcher's is state/
    run_dir where;  // where the launcher is started from
    std::string temp = dir.file("temp");
    std::unique_ptr<adb_server> server;
    std::unique_ptr<simulated_device> phone;

    void SetUp() override {
        // A skip in SetUp keeps the test's body from running, so no test meets the null `server`
        // that is left then.
        if (!file_exists("/usr/bin/adb")) GTEST_SKIP() << "Debian's adb package is not installed";
        fs::create_directories(temp);
        server = std::make_unique<adb_server>(dir.path());
    }

    Display* d() { return x.display(); }

    // The simulated device with these settings, started and, unless not
    // wanted, connected.
    void plug_in(const std::vector<std::pair<std::string, std::string>>& settings, const std::string& state = "device",
                 bool connect = true) {
        // The settings come before the device that is started on the same folder. A device that
        // isn't connected runs all the same, but adb's server doesn't list it: --connect needs
        // that starting point. The ASSERT_ leaves this function alone, not the test that called
        // it.
        dir.phone(settings);
        phone = std::make_unique<simulated_device>(dir.file("tool/phone"));
        if (!connect) return;
        ASSERT_TRUE(server->connect(phone->serial(), state)) << server->state_of(phone->serial());
    }

    // The launcher with these options; no display unless asked, so that what
    // it tells goes to standard error alone.
    std::unique_ptr<program> launch(const std::vector<std::string>& args, bool display = false,
                                    const std::string& path = "") {
        // `path` is a whole entry such as "PATH=/x", not the value by itself. The state and
        // temporary folders both lie under `dir`, which is what lets expect_nothing_left see
        // whatever the launcher leaves in either.
        std::vector<std::string> env = server->environment();
        if (!path.empty()) env.push_back(path);
        env.push_back("XDG_STATE_HOME=" + dir.file("state"));
        env.push_back("TMPDIR=" + temp);
        if (!display) env.push_back("DISPLAY=");
        std::vector<std::string> command = {LAUNCHER};
        command.insert(command.end(), args.begin(), args.end());
        return std::make_unique<program>(where, x, env, command);
    }

    // adb's own first two lines of `adb version`, as the report's first line gives them.
    std::string adb_line() {
        std::string said;
        // The version is asked of the installed adb each time, so the expected line follows
        // whatever version the machine has. at() throws when fewer than two lines come back, which
        // ends the test as a failure there.
        server->adb("version", &said);
        const std::vector<std::string> lines = lines_of(said);
        return "adb: /usr/bin/adb (" + lines.at(0) + ", " + lines.at(1) + ")";
    }

    // Nothing of the check is left: no file on the phone, none in the
    // temporary folder, and no run directory made.
    void expect_nothing_left() {
        EXPECT_EQ(files_in(dir.file("tool/phone/sdcard/android")), std::vector<std::string>{});
        EXPECT_EQ(files_in(temp), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(dir.file("state"))) << "the check lays out no run directory";
    }
};

// The report's lines for a phone ready to mirror, the two timed ones as
// patterns; and the figures they give.
struct timings {
    // -1 stands for a line that was not found. The tests ask for values of at least 0, so a report
    // that lacks a timed line fails there rather than passing on a default.
    int shot_ms = -1, pull_ms = -1;
    double fps = -1;
};
timings read_timings(const std::vector<std::string>& report) {
    timings t;
    // regex_match has to cover the whole line, the two leading blanks included, so a line with
    // anything added gives no figures. The rate must have exactly one digit after the point.
    const std::regex times(R"(  One screenshot on the phone: (\d+) ms; its pull to this computer: (\d+) ms)");
    const std::regex rate(R"(  Frames per second to expect: about (\d+\.\d))");
    std::smatch m;
    for (const std::string& line : report) {
        if (std::regex_match(line, m, times)) t.shot_ms = std::stoi(m[1]), t.pull_ms = std::stoi(m[2]);
        if (std::regex_match(line, m, rate)) t.fps = std::stod(m[1]);
    }
    return t;
}

TEST_F(LauncherThroughDebiansAdb, TheCheckOfAReadyPhoneMeasuresItsFramesAndLeavesNothing) {
    // The later of two sizes, as the program reads them; a 500 ms screenshot.
    plug_in({{"wm_size", "Physical size: 1080x2400\\nOverride size: 720x1600\\n"},
             {"screencap_delay_ms", "500"},
             {"android_version", "11"},
             {"model", "Pixel_4a"}});
    auto check = launch({"--check"});
    ASSERT_EQ(check->wait_exit(60s), 0) << check->standard_output() << check->standard_error();
    const std::vector<std::string> report = lines_of(check->standard_output());
    // Seven fixed lines, two timed ones and the verdict. It is an ASSERT_ because the lines are
    // picked by index below.
    ASSERT_EQ(report.size(), 10u) << check->standard_output();
    const std::vector<std::string> fixed = {adb_line(),
                                            "adb's server: running",
                                            "Phones adb lists:",
                                            phone_row(phone->serial(), "Pixel_4a", "device"),
                                            "The phone to mirror: " + phone->serial(),
                                            "  Android version: 11",
                                            "  Screen size, as Mirrotap reads it: 720x1600"};
    EXPECT_EQ(std::vector<std::string>(report.begin(), report.begin() + 7), fixed);
    EXPECT_EQ(report.back(), ready_line);
    EXPECT_EQ(check->standard_error(), "");

    // Each screenshot took the device's 500 ms at least; a frame adds the
    // pull and the program's 15 ms pause, so fewer than 2 frames a second.
    const timings t = read_timings(report);
    EXPECT_GE(t.shot_ms, 500) << report[7];
    EXPECT_GE(t.pull_ms, 0) << report[7];
    const double frame_ms = t.shot_ms + t.pull_ms + 15;
    // The report rounds to one decimal, which moves the figure by up to 0.05; the other 0.001 is
    // slack. With a shot of 510 ms and a pull of 20 ms a frame takes 545 ms: 1.83 a second,
    // printed as 1.8, and 0.03 apart. Even the least frame, 500 + 0 + 15 ms, gives 1.94, below the
    // limit of 2.
    EXPECT_NEAR(t.fps, 1000.0 / frame_ms, 0.051) << report[8];
    EXPECT_LT(t.fps, 2.0);
    EXPECT_GT(t.fps, 0.0);

    // Its own file on the phone, two rounds, removed at the end.
    EXPECT_EQ(dir.calls(),
              (std::vector<std::string>{"shell getprop ro.build.version.release", wm_size, "shell df /sdcard/android",
                                        check_shot, check_pull, check_shot, check_pull, check_remove}));
    expect_nothing_left();
}

// Each state as the report gives it, with what to do, and exit code 1.
TEST_F(LauncherThroughDebiansAdb, TheCheckSaysWhatIsWrongAndWhatToDo) {
    // The tails are written with the word SERIAL because the table is built before any device
    // runs; the real serial is known only after plug_in and is put in by the loop.
    struct row {
        std::string name;
        std::vector<std::pair<std::string, std::string>> settings;  // none: no phone
        std::string state;
        std::string removed;  // a folder of the phone's that is taken away
        std::vector<std::string> calls;
        std::vector<std::string> tail;  // the report after the phone's row
    };
    const std::string df = "shell df /sdcard/android";
    const std::string getprop = "shell getprop ro.build.version.release";
    // `calls` shows where the check stops. An unauthorized phone is asked nothing. The others tell
    // their version and size first, and the free space is asked for only when a size was read: the
    // row without one ends at the fallback question. 3599 KB is one short of what is needed, so
    // the limit itself is tested.
    const std::vector<row> rows = {
        {"unauthorized",
         {{"authorized", "0"}},
         "unauthorized",
         "",
         {},
         {"The phone to mirror: SERIAL", "Problem: the phone SERIAL has not allowed this computer yet.",
          "  What to do: Unlock the phone: it asks whether to allow USB debugging. Tick 'Always allow from this "
          "computer' and tap Allow. If it asks nothing, unplug it and plug it in again."}},
        {"no room for a screenshot",
         {{"width", "720"}, {"height", "1280"}, {"storage_free_kb", "3599"}},
         "device",
         "",
         {getprop, wm_size, df},
         {"The phone to mirror: SERIAL", "  Android version: 13", "  Screen size, as Mirrotap reads it: 720x1280",
          // 720 x 1280 x 4 bytes: 3600 KB.
          "Problem: the phone's storage has 3599 KB free, and a screenshot may take 3600 KB.",
          "  What to do: Free some room on the phone (delete photos, videos or apps you don't need), then check "
          "again."}},
        {"no folder for the screenshot",
         {{"width", "720"}, {"height", "1280"}},
         "device",
         "sdcard/android",
         {getprop, wm_size, df},
         {"The phone to mirror: SERIAL", "  Android version: 13", "  Screen size, as Mirrotap reads it: 720x1280",
          "Problem: the folder /sdcard/android, where Mirrotap keeps its screenshot, can't be found on the phone; "
          "adb said: df: /sdcard/android: No such file or directory",
          "  What to do: Make it, in a terminal: adb shell mkdir /sdcard/android"}},
        {"no size in the answers",
         {{"wm_size", "Error: no display\\n"}, {"dumpsys", "nothing\\n"}},
         "device",
         "",
         {getprop, wm_size, fallback},
         {"The phone to mirror: SERIAL", "  Android version: 13", "  Screen size, as Mirrotap reads it: 0x0",
          "Problem: Mirrotap can't read the phone's screen size from its answer.",
          "  What to do: Restart the phone; if the size still can't be read, Mirrotap can't mirror this phone."}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The old device ends before its folder is deleted, and plug_in then starts a new one on
        // an empty place, so that neither settings nor logged calls carry over from the row
        // before.
        phone.reset();
        fs::remove_all(dir.file("tool/phone"));
        plug_in(r.settings, r.state);
        if (!r.removed.empty()) fs::remove_all(dir.file("tool/phone/" + r.removed));
        auto check = launch({"--check"});
        EXPECT_EQ(check->wait_exit(60s), 1);
        std::vector<std::string> expected = {
            adb_line(), "adb's server: running",
            "Phones adb lists:", phone_row(phone->serial(), r.state == "device" ? "phonesim" : "-", r.state)};
        for (std::string line : r.tail) {
            for (size_t at; (at = line.find("SERIAL")) != std::string::npos;) line.replace(at, 6, phone->serial());
            expected.push_back(line);
        }
        EXPECT_EQ(lines_of(check->standard_output()), expected);
        EXPECT_EQ(dir.calls(), r.calls);
        if (r.removed.empty()) expect_nothing_left();
        // Without an argument adb drops all its network connections, so the next row's list holds
        // its own phone alone.
        server->adb("disconnect");
    }
}

TEST_F(LauncherThroughDebiansAdb, TheCheckWithNoPhoneOrSeveralNamesWhatToDo) {
    auto none = launch({"--check"});
    EXPECT_EQ(none->wait_exit(60s), 1);
    EXPECT_EQ(lines_of(none->standard_output()),
              (std::vector<std::string>{
                  adb_line(), "adb's server: running", "Phones adb lists: none", "Problem: adb lists no phone.",
                  "  What to do: On the phone, switch on USB debugging (Settings, About phone: tap Build number seven "
                  "times; then Developer options: USB debugging), and plug it in with a cable that carries data, not "
                  "one for charging only. A phone on the network is reached with mirrotap --connect HOST."}));

    plug_in({});
    // A folder of its own gives the second phone its own call log. That is how the test tells
    // which of the two was asked anything.
    run_dir second_dir;
    second_dir.phone({{"model", "Pixel_7"}});
    simulated_device second(second_dir.file("tool/phone"));
    ASSERT_TRUE(server->connect(second.serial()));
    auto several = launch({"--check"});
    EXPECT_EQ(several->wait_exit(60s), 1);
    const std::vector<std::string> report = lines_of(several->standard_output());
    ASSERT_EQ(report.size(), 7u) << several->standard_output();
    // Both, in the order adb lists them; the hint names the first.
    const std::vector<std::string> rows = {phone_row(phone->serial(), "phonesim", "device"),
                                           phone_row(second.serial(), "Pixel_7", "device")};
    // Either phone may come first in adb's list, so the report's own first row decides what the
    // rest must be: the order of the rows and the serial in the hint.
    const bool first_is_phone = report[3] == rows[0];
    EXPECT_EQ(std::vector<std::string>(report.begin() + 3, report.begin() + 5),
              (first_is_phone ? rows : std::vector<std::string>{rows[1], rows[0]}));
    EXPECT_EQ(std::vector<std::string>(report.begin(), report.begin() + 3),
              (std::vector<std::string>{adb_line(), "adb's server: running", "Phones adb lists:"}));
    EXPECT_EQ(std::vector<std::string>(report.begin() + 5, report.end()),
              (std::vector<std::string>{"Problem: several phones are attached, and none is named.",
                                        "  What to do: Name the one to mirror with --serial SERIAL (or "
                                        "ANDROID_SERIAL), as in: mirrotap --check --serial " +
                                            (first_is_phone ? phone->serial() : second.serial())}));
    EXPECT_EQ(dir.calls(), std::vector<std::string>{}) << "no phone was asked anything";

    // Named, the second is checked, and only it.
    auto named = launch({"--check", "--serial", second.serial()});
    EXPECT_EQ(named->wait_exit(60s), 0) << named->standard_output();
    EXPECT_NE(named->standard_output().find("The phone to mirror: " + second.serial() + "\n"), std::string::npos);
    EXPECT_EQ(dir.calls(), std::vector<std::string>{});
    EXPECT_EQ(count_calls(second_dir, check_remove), 1u);
}

// From the menu the report shows in a dialog too, with its OK, in every state.
TEST_F(LauncherThroughDebiansAdb, TheCheckFromTheMenuShowsItsReportInADialog) {
    run_dir second_dir;
    std::unique_ptr<simulated_device> second;
    // The steps build on each other and must keep this order: "several" adds a second phone to the
    // one from "ready", and "unauthorized" ends both before it plugs in its own. `second` lives
    // outside the table so that the phone one step starts is still there in the next.
    const std::vector<std::pair<std::string, std::function<void()>>> states = {
        {"none", [] {}},
        {"ready",
         [&] {
             plug_in({{"width", "720"}, {"height", "1280"}});
         }},
        {"several",
         [&] {
             second = std::make_unique<simulated_device>(second_dir.file("tool/phone"));
             ASSERT_TRUE(server->connect(second->serial()));
         }},
        {"unauthorized",
         [&] {
             second.reset();
             phone.reset();
             server->adb("disconnect");
             plug_in({{"authorized", "0"}}, "unauthorized");
         }},
        {"no-adb", [] {}},
    };
    // And no adb: a PATH of every tool of /usr/bin but adb.
    const std::string no_adb = dir.file("no-adb");
    fs::create_directories(no_adb);
    for (const auto& tool : fs::directory_iterator("/usr/bin"))
        if (tool.path().filename() != "adb") fs::create_symlink(tool.path(), no_adb / tool.path().filename());
    for (const auto& [name, set_up] : states) {
        SCOPED_TRACE(name);
        set_up();
        // The X server's list of dialogs grows over the whole test. Remembering its length lets
        // the comparison below take just what this start has shown, as title, text and buttons
        // with "|" between them.
        const size_t before = x.dialogs().size();
        auto check = name == "no-adb" ? launch({"--check"}, true, "PATH=" + no_adb) : launch({"--check"}, true);
        const window_info dialog = find_window(d(), "Mirrotap", 60s);
        ASSERT_NE(dialog.id, 0u) << check->standard_error();
        if (const char* folder = std::getenv("MIRROTAP_E2E_SHOTS")) {
            wait_until([&] { return grab_pixel(d(), dialog.id, 20, 20) != 0xFFFFFFFF; }, 5s);
            save_png(grab(d(), dialog.id), std::string(folder) + "/check-" + name + ".png");
        }
        focus(d(), dialog.id);
        tap_key(d(), "Return");
        EXPECT_EQ(check->wait_exit(20s), name == "ready" ? 0 : 1);
        ASSERT_TRUE(wait_until_gone(d(), dialog, 10s));
        std::string report = check->standard_output();
        ASSERT_FALSE(report.empty());
        // The printed report ends with a newline that the dialog's text doesn't have.
        report.pop_back();
        const std::vector<std::string> shown = x.dialogs();
        EXPECT_EQ(std::vector<std::string>(shown.begin() + static_cast<std::ptrdiff_t>(before), shown.end()),
                  std::vector<std::string>{"Mirrotap|" + report + "|OK"})
            << "the dialog holds the report as printed";
    }
}

TEST_F(LauncherThroughDebiansAdb, TheCheckIsRefusedWhileThePhoneIsMirrored) {
    plug_in({});
    auto app = launch({}, true);
    const window_info window = wait_for_tip_screen(x, dir);
    ASSERT_NE(window.id, 0u) << app->standard_error();
    // The window still shows its tip screen, before any screenshots are taken, so the count stands
    // still unless the check itself asks the phone something.
    const size_t calls = dir.calls().size();
    auto check = launch({"--check"});
    EXPECT_EQ(check->wait_exit(20s), 1);
    EXPECT_EQ(check->standard_error(), "mirrotap: Mirrotap is mirroring (in " + dir.file("state/mirrotap") +
                                           "): close its window before the check.\n");
    EXPECT_EQ(check->standard_output(), "");
    EXPECT_EQ(dir.calls().size(), calls) << "the check asked the phone nothing";
    request_close(d(), window.id);
    EXPECT_EQ(app->wait_exit(20s), 0);
}

// The window mirrors the phone: screenshots come after the tip screen, and
// a close ends the program with code 0. Its picture is kept as `shot` under
// $MIRROTAP_E2E_SHOTS, when that is set.
void mirror_and_close(const x_server& x, const run_dir& dir, program& app, const window_info& window,
                      const std::string& shot) {
    focus(x.display(), window.id);
    tap_key(x.display(), "space");
    // Counted after the key, then two more are awaited: a single one could be a first screenshot
    // with nothing after it, while two show that the loop goes round over the network.
    const size_t before = count_calls(dir, screenshot);
    EXPECT_TRUE(wait_until([&] { return count_calls(dir, screenshot) >= before + 2; }, 20s))
        << "it mirrors through the network";
    if (const char* folder = std::getenv("MIRROTAP_E2E_SHOTS"))
        save_png(grab(x.display(), window.id), std::string(folder) + "/" + shot + ".png");
    request_close(x.display(), window.id);
    EXPECT_EQ(app.wait_exit(20s), 0) << app.standard_error();
}

TEST_F(LauncherThroughDebiansAdb, ConnectReachesThePhoneOnItsPortAndMirrorsIt) {
    plug_in({{"width", "720"}, {"height", "1280"}}, "device", false);
    const std::string serial = phone->serial();
    const std::string port = serial.substr(serial.find(':') + 1);
    EXPECT_EQ(server->state_of(serial), "") << "not connected before";
    auto app = launch({"--connect", "127.0.0.1:" + port}, true);
    const window_info window = wait_for_tip_screen(x, dir);
    ASSERT_NE(window.id, 0u) << app->standard_error();
    EXPECT_EQ(environment_of(app->pid(), "ANDROID_SERIAL"), serial);
    EXPECT_EQ(server->state_of(serial), "device");
    // The phone's 720 x 1280 is scaled to the screen's 1000 rows: 720 x 1000 / 1280 is 562.5, cut
    // to 562.
    EXPECT_EQ(window.width, 562) << "1280 rows shown in 1000";
    mirror_and_close(x, dir, *app, window, "connect-mirrored");
    EXPECT_EQ(count_calls(dir, remove_on_phone), 1u) << "the close went through it";
}

TEST_F(LauncherThroughDebiansAdb, ConnectThatFailsSaysWhatAdbSaidAndWhatToTry) {
    const std::string port = std::to_string(free_port());
    auto app = launch({"--connect=127.0.0.1:" + port});
    EXPECT_EQ(app->wait_exit(60s), 1);
    EXPECT_EQ(
        app->standard_error(),
        "mirrotap: could not connect to the phone at 127.0.0.1:" + port +
            "; adb said: failed to connect to "
            "'127.0.0.1:" +
            port +
            "': Connection refused\n"
            "The phone and this computer must be on the same network, and the phone's network debugging must be "
            "on: plug the phone in and run 'mirrotap --tcpip' (needed again after each restart of the phone). The "
            "phone shows its address in Settings, About phone, Status.\n");
    EXPECT_FALSE(fs::exists(dir.file("state/mirrotap/tool/adb"))) << "the program did not start";
}

TEST_F(LauncherThroughDebiansAdb, TcpipSwitchesThePhoneAndMirrorsItOverTheNetwork) {
    plug_in({{"width", "720"}, {"height", "1280"}});
    const std::string cable = phone->serial();
    const std::string port = std::to_string(free_port());
    const std::string network = "127.0.0.1:" + port;
    auto app = launch({"--tcpip=" + port}, true);
    const window_info window = wait_for_tip_screen(x, dir);
    ASSERT_NE(window.id, 0u) << app->standard_error();
    EXPECT_EQ(app->standard_error(),
              "mirrotap: the phone " + cable + " is on the network at " + network + ": its cable may be pulled now.\n");
    EXPECT_EQ(environment_of(app->pid(), "ANDROID_SERIAL"), network);
    EXPECT_EQ(server->state_of(network), "device");
    // The launcher's two calls come first, the route that tells the phone's address and the switch
    // to the port; the third is the program's own first question. Later calls depend on how long
    // the mirroring has run, so they aren't compared.
    const std::vector<std::string> calls = dir.calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
              (std::vector<std::string>{"shell ip route", "tcpip " + port, wm_size}));

    // The cable pulled: the first connection gone, the mirroring goes on.
    std::string said;
    EXPECT_EQ(server->adb("disconnect " + cable, &said), 0) << said;
    EXPECT_EQ(server->state_of(cable), "");
    mirror_and_close(x, dir, *app, window, "tcpip-mirrored");
}

TEST_F(LauncherThroughDebiansAdb, TcpipWithTheWifiOffSaysSoAndSwitchesNothing) {
    plug_in({{"wlan_address", ""}});
    auto app = launch({"--tcpip"});
    EXPECT_EQ(app->wait_exit(60s), 1);
    EXPECT_EQ(app->standard_error(), "mirrotap: the phone " + phone->serial() +
                                         " is on no Wi-Fi network.\nSwitch on its Wi-Fi, on the network of this "
                                         "computer, and try again.\n");
    // The address is looked for in two ways. When both give none, the launcher stops before the
    // "tcpip" call, so the phone stays as it was.
    EXPECT_EQ(dir.calls(), (std::vector<std::string>{"shell ip route", "shell ip addr show wlan0"}));
}

}  // namespace
