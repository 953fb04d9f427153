// The Windows build under Wine: mirrotap.exe in a Wine prefix and an X server
// of each test's own, with the simulated phone built for Windows as
// tool\adb.exe. Skipped unless MIRROTAP_WINDOWS_BUILD names the folder with
// the zip's contents that tools/windows/build makes (phonesim.exe beside it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>

#include "tests/e2e/harness.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string windows_pull = "pull /sdcard/android/1.png .\\res";

// Wine takes its ANSI code page from the locale: 936 under zh_CN, 1252 under C.
const std::string chinese_locale = "zh_CN.UTF-8";
const std::string western_locale = "C";

// Wine starts its services with the first program of a prefix: seconds on a
// loaded machine.
constexpr auto wine_start = 30s;

std::string output_of(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

void run_or_throw(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A Wine prefix booted once per machine and Wine version (wineboot takes many
// seconds), and the zh_CN locale that gives Wine code page 936.
struct wine_base {
    fs::path prefix, locales;
};

wine_base make_wine_base() {
    std::string version = output_of("wine --version 2>/dev/null");
    if (version.empty()) throw std::runtime_error("wine is not installed (tools/windows/build installs it)");
    for (char& c : version)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';
    // In /tmp with the run directories, so that copies can be hard links.
    const fs::path dir = "/tmp/mirrotap-wine-" + std::to_string(getuid()) + "-" + version;
    const wine_base base{dir / "prefix", dir / "locales"};
    // Tests run at once in several processes: one boots, the others wait.
    const int lock = open((dir.string() + ".lock").c_str(), O_CREAT | O_RDWR, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + dir.string());
    try {
        if (!fs::exists(dir / "ready")) {
            fs::remove_all(dir);
            fs::create_directories(dir / "home");
            fs::create_directories(base.locales);
            run_or_throw("localedef -i zh_CN -f UTF-8 '" + (base.locales / chinese_locale).string() + "'");
            const std::string env = "HOME='" + (dir / "home").string() + "' WINEPREFIX='" + base.prefix.string() +
                                    "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d' "
                                    "DISPLAY= ";
            run_or_throw(env + "wineboot -i >'" + (dir / "wineboot.log").string() + "' 2>&1 && " + env +
                         "wineserver -w");
            std::FILE* ready = std::fopen((dir / "ready").c_str(), "w");
            if (ready) std::fclose(ready);
        }
    } catch (...) {
        close(lock);
        throw;
    }
    close(lock);
    return base;
}

const wine_base& shared_wine() {
    static const wine_base base = make_wine_base();
    return base;
}

// The first prefix's copy, hard-linked but for the registry, which the
// wineserver rewrites: a wineserver of the test's own for a few milliseconds.
void copy_prefix(const fs::path& from, const fs::path& to) {
    fs::copy(from, to,
             fs::copy_options::recursive | fs::copy_options::create_hard_links | fs::copy_options::copy_symlinks);
    for (const auto& entry : fs::directory_iterator(from)) {
        if (entry.path().extension() != ".reg") continue;
        fs::remove(to / entry.path().filename());
        fs::copy_file(entry.path(), to / entry.path().filename());
    }
}

bool is_dark(uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 128; }
bool is_lit(uint32_t p) { return ((p >> 16) & 0xFF) > 60 || ((p >> 8) & 0xFF) > 60 || (p & 0xFF) > 60; }

// The number of different shapes among the runs of inked columns in rows
// [top, bottom): Chinese text gives nearly one per character, while a font
// without Chinese draws the same empty box for each.
size_t distinct_shapes(const screen_image& image, int top, int bottom, bool (*ink)(uint32_t)) {
    std::set<std::string> shapes;
    std::string shape;
    for (int x = 0; x <= image.width; ++x) {
        std::string column;
        for (int y = top; y < bottom && x < image.width; ++y) column += ink(image.at(x, y)) ? '#' : '.';
        if (column.find('#') != std::string::npos) {
            shape += column + '|';
        } else if (!shape.empty()) {
            shapes.insert(shape);
            shape.clear();
        }
    }
    return shapes.size();
}

bool row_has_ink(const screen_image& image, int y, bool (*ink)(uint32_t)) {
    for (int x = 0; x < image.width; ++x)
        if (ink(image.at(x, y))) return true;
    return false;
}

// Shapes in a dialog's message: the first band of inked rows from the top.
size_t message_shapes(const screen_image& dialog) {
    int top = 0;
    while (top < dialog.height && !row_has_ink(dialog, top, is_dark)) ++top;
    int bottom = top;
    while (bottom < dialog.height && row_has_ink(dialog, bottom, is_dark)) ++bottom;
    return distinct_shapes(dialog, top, bottom, is_dark);
}

// Shapes in the first three lines of the tip screen, the first at `top`.
size_t tip_shapes(const screen_image& window, int top) {
    size_t shapes = 0;
    for (int line = 0; line < 3; ++line) {
        const int y = top + 30 * line;
        if (y + 25 <= window.height) shapes += distinct_shapes(window, y, y + 25, is_lit);
    }
    return shapes;
}

class Wine : public ::testing::Test {
protected:
    x_server x{1280, 1024};
    run_dir dir;
    fs::path prefix;

    void SetUp() override {
        const char* build = std::getenv("MIRROTAP_WINDOWS_BUILD");
        if (!build || !*build) GTEST_SKIP() << "MIRROTAP_WINDOWS_BUILD names no Windows build";
        const fs::path contents = fs::absolute(build);
        ASSERT_TRUE(fs::exists(contents / "mirrotap.exe")) << contents;
        // The Linux phone would be found under tool\adb before tool\adb.exe.
        fs::remove(dir.file("tool/adb"));
        fs::copy(contents, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(contents.parent_path() / "phonesim.exe", dir.file("tool/adb.exe"));
        prefix = dir.file("wineprefix");
        copy_prefix(shared_wine().prefix, prefix);
    }

    void TearDown() override {
        if (!prefix.empty()) std::system(("WINEPREFIX='" + prefix.string() + "' wineserver -k").c_str());
    }

    Display* d() { return x.display(); }

    program start(const std::string& locale) {
        return program(dir, x,
                       {"WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all",
                        "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d",
                        "LOCPATH=" + shared_wine().locales.string(), "LANG=" + locale, "LC_ALL=" + locale},
                       {"wine", "mirrotap.exe"});
    }

    // The window as the screen shows it, black where it lies beyond the screen
    // (grab() wants a window wholly on the screen).
    screen_image visible_part(const window_info& w) {
        const screen_image screen = grab(d(), DefaultRootWindow(d()));
        screen_image part;
        part.width = w.width;
        part.height = w.height;
        part.pixels.assign(static_cast<size_t>(w.width) * w.height, 0);
        for (int y = std::max(0, -w.y); y < w.height && w.y + y < screen.height; ++y)
            for (int x0 = std::max(0, -w.x); x0 < w.width && w.x + x0 < screen.width; ++x0)
                part.pixels[static_cast<size_t>(y) * w.width + x0] = screen.at(w.x + x0, w.y + y);
        return part;
    }

    bool has_focus(Window w) {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(d(), &focused, &revert);
        return focused == w;
    }

    // A key on the window, as a user gives it once the window is active.
    void press_on(const window_info& w, const char* key_name) {
        take_focus(d(), w.id);
        EXPECT_TRUE(wait_until([&] { return has_focus(w.id); }, 5s)) << "focus on " << w.title;
        tap_key(d(), key_name);
    }

    bool is_mapped(Window id) {
        for (const window_info& w : top_windows(d()))
            if (w.id == id) return true;
        return false;
    }

    // Wine may still be activating a dialog when the key comes, and drop it:
    // the key is given again while the dialog stays.
    void answer(const window_info& dialog, const char* key_name) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            press_on(dialog, key_name);
            if (wait_until([&] { return !is_mapped(dialog.id); }, 5s)) return;
        }
        ADD_FAILURE() << dialog.title << " stays after " << key_name;
    }

    void click(const window_info& w, int x0, int y0) {
        pointer_to(d(), w, x0, y0);
        std::this_thread::sleep_for(50ms);
        button(d(), 1, true);
        std::this_thread::sleep_for(60ms);
        button(d(), 1, false);
    }

    // Both dialogs, each found by its caption and answered by keyboard.
    void answer_failure_dialogs(const char* second_answer, bool check_messages) {
        for (const auto& [caption, key_name] :
             {std::pair<std::string, const char*>{first_caption, "Return"}, {second_caption, second_answer}}) {
            const window_info dialog = find_window(d(), caption, wine_start);
            ASSERT_NE(dialog.id, 0u) << "no dialog " << caption;
            EXPECT_FALSE(window_exists(d(), "Mirrotap"));
            if (caption == second_caption) {
                EXPECT_FALSE(window_exists(d(), first_caption)) << "one after the other";
            }
            if (check_messages) {
                screen_image shot;
                const bool chinese = wait_until(
                    [&] {
                        shot = grab(d(), dialog.id);
                        return !shot.pixels.empty() && message_shapes(shot) >= 10;
                    },
                    5s);
                EXPECT_TRUE(chinese) << caption << ": its message shows " << message_shapes(shot)
                                     << " different shapes";
                if (!chinese) save_png(shot, dir.file("dialog.png"));
            }
            answer(dialog, key_name);
        }
    }
};

TEST_F(Wine, FailureDialogsShowTheirChineseAndTheRunEndsWithCode1) {
    dir.phone({{"plugged", "0"}});
    program app = start(chinese_locale);
    answer_failure_dialogs("Escape", true);
    EXPECT_EQ(app.wait_exit(20s), 1);
    EXPECT_EQ(dir.calls(), std::vector<std::string>{wm_size});
}

// The texts are code page 936 whatever the system's code page is.
TEST_F(Wine, DialogCaptionsAreChineseUnderAWesternCodePage) {
    dir.phone({{"plugged", "0"}});
    program app = start(western_locale);
    answer_failure_dialogs("Return", false);
    EXPECT_EQ(app.wait_exit(20s), 1);
}

// A phone taller than the screen's full-screen client height is scaled to it.
// Wine's height can exceed the screen's, so only the relations are checked,
// and the window's pixels are read from the screen, where it lies.
TEST_F(Wine, ATallPhoneIsScaledToTheScreenTheSystemsFaceDrawsTheTipsAndClosingEndsTheRun) {
    dir.phone({{"width", "1080"}, {"height", "1920"}});
    // The tip face in the system's fonts folder, the only Chinese font there is.
    fs::rename(dir.file("res/wqy-zenhei.ttc"), prefix / "drive_c/windows/Fonts/simsun.ttc");
    program app = start(chinese_locale);
    const window_info w = find_window(d(), "Mirrotap", wine_start);
    ASSERT_NE(w.id, 0u);
    // The height is the full-screen client height h, or h - 1 by rounding; the
    // width follows from it by the same factor.
    EXPECT_GT(w.height, 1920 / 2) << "scaled to the screen, not halved";
    EXPECT_GE(w.width, 1080 * w.height / 1920);
    EXPECT_LE(w.width, 1080 * (w.height + 1) / 1920);
    ASSERT_TRUE(wait_until([&] { return dir.calls().size() >= 3; }, 20s));

    // Words from (118, 216) for a phone 1080 pixels wide.
    screen_image tip;
    EXPECT_TRUE(wait_until(
        [&] {
            tip = visible_part(w);
            return tip_shapes(tip, 216) >= 12;
        },
        5s))
        << "Chinese in the system's face: " << tip_shapes(tip, 216) << " shapes";
    if (HasFailure()) save_png(tip, dir.file("tip.png"));

    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(20s), 0);
    EXPECT_EQ(dir.calls(), (std::vector<std::string>{wm_size, screenshot, windows_pull, remove_on_phone}));
    EXPECT_FALSE(file_exists(dir.file("res/1.png")));
}

TEST_F(Wine, TipScreenMirroringATapAndACleanEnd) {
    // 800 fits every screen height: screen_pi stays 2.
    dir.phone({{"width", "600"}, {"height", "800"}});
    program app = start(chinese_locale);
    const window_info w = find_window(d(), "Mirrotap", wine_start);
    ASSERT_NE(w.id, 0u);
    EXPECT_EQ(w.width, 300);
    EXPECT_EQ(w.height, 400);
    ASSERT_TRUE(wait_until([&] { return dir.calls().size() >= 3; }, 20s)) << "the first screenshot";

    // The tip words in cells 25 pixels high, 30 apart, from (70, 120) for a
    // phone 600 pixels wide, drawn in a font that has their Chinese.
    screen_image tip;
    EXPECT_TRUE(wait_until(
        [&] {
            tip = grab(d(), w.id);
            return tip.width == 300 && tip_shapes(tip, 120) >= 12;
        },
        5s))
        << "Chinese, not empty boxes: " << tip_shapes(tip, 120) << " shapes";
    ASSERT_EQ(tip.width, 300);
    int leftmost = tip.width;
    for (int y = 0; y < tip.height; ++y)
        for (int x0 = 0; x0 < tip.width; ++x0) {
            if (!is_lit(tip.at(x0, y))) continue;
            ASSERT_TRUE(y >= 120 && (y - 120) % 30 < 25) << "ink outside the text cells at " << x0 << "," << y;
            leftmost = std::min(leftmost, x0);
        }
    EXPECT_GE(leftmost, 70);
    EXPECT_LE(leftmost, 74);
    if (HasFailure()) save_png(tip, dir.file("tip.png"));

    // After the key the window shows the phone's screen, and follows it: the
    // phone's red dot for the tap appears where the click was.
    const auto shows_a_frame = [&] {
        const screen_image now = grab(d(), w.id);
        size_t lit = 0;
        for (uint32_t p : now.pixels) lit += is_lit(p);
        return lit > now.pixels.size() / 2;
    };
    press_on(w, "a");
    if (!wait_until(shows_a_frame, 10s)) press_on(w, "a");  // as for the dialogs: Wine may drop the first key
    EXPECT_TRUE(wait_until(shows_a_frame, 20s)) << "a frame of the phone's screen";
    click(w, 150, 200);
    const std::string tap = "shell input tap 300.000000 400.000000";
    ASSERT_TRUE(wait_until(
        [&] {
            const std::vector<std::string> calls = dir.calls();
            return std::find(calls.begin(), calls.end(), tap) != calls.end();
        },
        20s));
    long red = 0;
    double sum_x = 0, sum_y = 0;
    screen_image frame;
    EXPECT_TRUE(wait_until(
        [&] {
            frame = grab(d(), w.id);
            red = 0;
            sum_x = sum_y = 0;
            for (int y = 175; y <= 225; ++y)
                for (int x0 = 125; x0 <= 175; ++x0) {
                    const uint32_t p = frame.at(x0, y);
                    if ((p >> 16) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60) {
                        ++red;
                        sum_x += x0;
                        sum_y += y;
                    }
                }
            return red >= 60;
        },
        20s))
        << red << " red pixels near the click";
    if (red > 0) {
        EXPECT_NEAR(sum_x / red, 150, 1.5);
        EXPECT_NEAR(sum_y / red, 200, 1.5);
    }
    if (HasFailure()) save_png(frame, dir.file("frame.png"));
    const std::vector<std::string> calls = dir.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), tap), 1) << "one click, one tap";

    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(20s), 0);
    EXPECT_EQ(dir.calls().back(), remove_on_phone);
    EXPECT_FALSE(file_exists(dir.file("res/1.png")));
    EXPECT_FALSE(file_exists(dir.file("tool/phone/sdcard/android/1.png")));
}

}  // namespace
