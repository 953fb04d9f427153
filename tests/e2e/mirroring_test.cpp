// Mirroring: after the key the window follows the phone's screen, scaled down
// by dropping pixels; failed captures keep or restore an earlier picture; a
// close request lets the running cycle finish and then cleans up.
#include <gtest/gtest.h>

#include <png.h>
#include <signal.h>

#include <algorithm>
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
// A tap in the middle of a 1080x1920 phone leaves a red dot around window
// pixel (281, 500) at screen_pi 1.92.
const std::string tap_in_the_middle = "shell input tap 540 960";
constexpr int middle_x = 281, middle_y = 500;
constexpr uint32_t dot_red = 0xFF0000;

// Generous: on a loaded machine a cycle can take a second or more.
constexpr std::chrono::milliseconds patience = 20s;

// A PNG as the window would show it: 0xRRGGBB, fully transparent as black.
// Decoded with libpng's own simplified reader, apart from the program's loader.
screen_image decode_png(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    screen_image image;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        ADD_FAILURE() << "cannot read " << path << ": " << png.message;
        return image;
    }
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
        ADD_FAILURE() << "cannot decode " << path << ": " << png.message;
        return image;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(rgba.size() / 4);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint8_t* p = &rgba[i * 4];
        image.pixels[i] = p[3] == 0 ? 0 : uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    return image;
}

// The frame for a screenshot: each side divided by screen_pi and truncated.
screen_image scaled(const screen_image& shot, double screen_pi) {
    if (shot.pixels.empty()) return screen_image{};
    return shrunk_frame(shot, std::max(1, static_cast<int>(shot.width / screen_pi)),
                        std::max(1, static_cast<int>(shot.height / screen_pi)));
}

// `below` with `frame` drawn over it at the origin, cut at the edges.
screen_image drawn_at_origin(screen_image below, const screen_image& frame) {
    for (int y = 0; y < std::min(below.height, frame.height); ++y)
        for (int x0 = 0; x0 < std::min(below.width, frame.width); ++x0)
            below.pixels[static_cast<size_t>(y) * below.width + x0] = frame.at(x0, y);
    return below;
}

// Empty when the two agree pixel for pixel; else what differs, for the log.
std::string difference(const screen_image& window, const screen_image& expected) {
    std::ostringstream out;
    if (window.width != expected.width || window.height != expected.height) {
        out << "window " << window.width << "x" << window.height << ", expected " << expected.width << "x"
            << expected.height;
        return out.str();
    }
    size_t differing = 0;
    for (int y = 0; y < window.height; ++y)
        for (int x0 = 0; x0 < window.width; ++x0) {
            if (window.at(x0, y) == expected.at(x0, y)) continue;
            if (differing++ == 0)
                out << "first at (" << x0 << "," << y << "): window " << std::hex << window.at(x0, y) << ", expected "
                    << expected.at(x0, y) << std::dec;
        }
    if (differing) out << "; " << differing << " pixels differ";
    return out.str();
}

screen_image solid(int width, int height, uint32_t colour) {
    screen_image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height, colour);
    return image;
}

// Whether each of the tip file's lines has ink, the words being drawn in
// order: a line every 30 pixels from y = 216 for a phone 1080 pixels wide.
bool has_every_tip_word(const screen_image& window) {
    const int lines = static_cast<int>(tip_words().size());
    if (window.height < 216 + 30 * lines) return false;
    for (int line = 0; line < lines; ++line) {
        bool inked = false;
        for (int y = 216 + 30 * line; y < 216 + 30 * line + 25 && !inked; ++y)
            for (int x0 = 0; x0 < window.width && !inked; ++x0) inked = window.at(x0, y) != 0;
        if (!inked) return false;
    }
    return true;
}

// The phone answers `shell rm` a while after it has removed the file, so that
// the end of a run can be looked at before the window goes with the process.
void answer_removal_late(const run_dir& dir, std::chrono::milliseconds pause) {
    fs::rename(dir.file("tool/adb"), dir.file("tool/phonesim"));
    {
        std::ofstream script(dir.file("tool/adb"));
        script << "#!/bin/sh\n"
               << "\"$(dirname \"$0\")/phonesim\" \"$@\"\n"
               << "status=$?\n"
               << "[ \"$1 $2\" = \"shell rm\" ] && sleep " << pause.count() / 1000.0 << "\n"
               << "exit $status\n";
    }
    fs::permissions(dir.file("tool/adb"), fs::perms::owner_all, fs::perm_options::add);
}

struct display_size {
    int width, height;
};

class Mirroring : public ::testing::Test {
protected:
    explicit Mirroring(display_size display = {1280, 1000}) : x(display.width, display.height) {}

    x_server x;
    run_dir dir;

    Display* d() { return x.display(); }

    // The window, once the start-up screenshot has been pulled and the key
    // wait has begun.
    window_info window_on_tip_screen() {
        window_info w = wait_for_tip_screen(x, dir, patience);
        EXPECT_NE(w.id, 0u) << "the window and the first screenshot";
        return w;
    }

    void press_key(const window_info& w) { EXPECT_TRUE(end_tip_screen(x, dir, w, patience)) << "mirroring started"; }

    bool shows_tap_dot(const window_info& w) { return grab_pixel(d(), w.id, middle_x, middle_y) == dot_red; }

    // Waits until the window shows `expected`; empty then, else the last
    // difference. A grab costs the machine more than a cycle's worth of
    // looking, so it is taken only every few tens of milliseconds.
    std::string wait_for(const window_info& w, const screen_image& expected) {
        std::string last;
        wait_until(
            [&] {
                last = difference(grab(d(), w.id), expected);
                if (!last.empty()) std::this_thread::sleep_for(40ms);
                return last.empty();
            },
            patience);
        return last;
    }

    // The frame for a screenshot file of the run directory, once it is there
    // (the phone writes its files whole).
    screen_image frame_of(const std::string& relative, double screen_pi) {
        EXPECT_TRUE(wait_until([&] { return file_exists(dir.file(relative)); }, patience)) << relative;
        return scaled(decode_png(dir.file(relative)), screen_pi);
    }

    // A still screen from the phone's own drawing, plus `more` settings. The
    // quick compression keeps the phone's share of the machine small.
    void still_phone(const std::vector<std::pair<std::string, std::string>>& more = {}) {
        std::vector<std::pair<std::string, std::string>> settings = {{"show_counter", "0"}, {"compression", "1"}};
        settings.insert(settings.end(), more.begin(), more.end());
        dir.phone(settings);
    }
};

struct scale_case {
    display_size display;
    int phone_width, phone_height;
    double screen_pi;
    int frame_width, frame_height;
};

void PrintTo(const scale_case& c, std::ostream* out) {
    *out << "phone " << c.phone_width << "x" << c.phone_height << " on a display " << c.display.width << "x"
         << c.display.height;
}

class FrameScale : public Mirroring, public ::testing::WithParamInterface<scale_case> {
protected:
    FrameScale() : Mirroring(GetParam().display) {}
};

TEST_P(FrameScale, FrameIsTheScreenshotWithPixelsDroppedAndFillsTheWindow) {
    const scale_case c = GetParam();
    still_phone({{"width", std::to_string(c.phone_width)},
                 {"height", std::to_string(c.phone_height)},
                 {"screencap_file", "pattern.png"}});
    save_png(coordinate_pattern(c.phone_width, c.phone_height), dir.file("tool/phone/pattern.png"));
    program app(dir, x);
    window_info w = window_on_tip_screen();
    EXPECT_EQ(w.width, c.frame_width);
    EXPECT_EQ(w.height, c.frame_height);
    press_key(w);
    const screen_image frame = frame_of("tool/phone/pattern.png", c.screen_pi);
    EXPECT_EQ(frame.width, c.frame_width);
    EXPECT_EQ(frame.height, c.frame_height);
    EXPECT_EQ(wait_for(w, frame), "");
    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(patience), 0);
}

INSTANTIATE_TEST_SUITE_P(Mirroring, FrameScale,
                         ::testing::Values(scale_case{{1280, 1000}, 1080, 1920, 1.92, 562, 1000},
                                           // 1920 / screen_pi comes to just below 1001 and is truncated.
                                           scale_case{{1280, 1001}, 1080, 1920, 1920 / 1001.0, 563, 1000},
                                           // Not taller than the display: screen_pi stays 2.
                                           scale_case{{1280, 2400}, 1080, 2340, 2.0, 540, 1170}));

TEST_F(Mirroring, WindowFollowsThePhonesScreen) {
    still_phone();
    program app(dir, x);
    window_info w = window_on_tip_screen();
    press_key(w);
    EXPECT_EQ(wait_for(w, frame_of(device_cache, 1.92)), "");

    ASSERT_EQ(run_adb(dir, tap_in_the_middle), 0);
    ASSERT_TRUE(wait_until([&] { return shows_tap_dot(w); }, patience));
    EXPECT_EQ(wait_for(w, frame_of(device_cache, 1.92)), "");

    save_png(coordinate_pattern(1080, 1920), dir.file("tool/phone/pattern.png"));
    still_phone({{"screencap_file", "pattern.png"}});
    EXPECT_EQ(wait_for(w, frame_of("tool/phone/pattern.png", 1.92)), "");
    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(patience), 0);
}

TEST_F(Mirroring, WithoutAStartScreenshotTheTipScreenStaysUntilAFrameLoads) {
    still_phone({{"screencap_fail", "1"}});
    program app(dir, x);
    window_info w = window_on_tip_screen();
    screen_image tip;
    ASSERT_TRUE(wait_until(
        [&] {
            tip = grab(d(), w.id);
            return has_every_tip_word(tip);
        },
        patience));
    press_key(w);
    ASSERT_TRUE(wait_until([&] { return count_calls(dir, screenshot) >= 4; }, patience));
    EXPECT_EQ(difference(grab(d(), w.id), drawn_at_origin(tip, solid(1, 1, 0))), "") << "only the origin turned black";

    still_phone();
    EXPECT_EQ(wait_for(w, frame_of(device_cache, 1.92)), "");
    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(patience), 0);
}

// Damage that the phone's screenshot file can come with.
struct damage {
    const char* name;
    std::string (*spoil)(std::string png);
};

const damage damages[] = {
    {"cut in half", [](std::string png) { return png.substr(0, png.size() / 2); }},
    {"a byte changed in the image data",
     [](std::string png) {
         png[png.size() / 2] = static_cast<char>(png[png.size() / 2] ^ 0x5A);
         return png;
     }},
    {"no image at all", [](std::string) { return std::string("not a picture\n"); }},
};

TEST_F(Mirroring, DamagedScreenshotShowsTheFirstFrameAgainUntilAGoodOne) {
    still_phone();
    program app(dir, x);
    window_info w = window_on_tip_screen();
    const screen_image first_frame = frame_of("res/1.png", 1.92);
    // From here on the phone's screen has a dot that the first frame lacks.
    ASSERT_EQ(run_adb(dir, tap_in_the_middle), 0);
    press_key(w);
    ASSERT_TRUE(wait_until([&] { return shows_tap_dot(w); }, patience));
    const screen_image current = frame_of(device_cache, 1.92);
    ASSERT_EQ(current.at(middle_x, middle_y), dot_red);
    const std::string good = read_file(dir.file(device_cache));

    for (const damage& broken : damages) {
        SCOPED_TRACE(broken.name);
        std::ofstream(dir.file("tool/phone/damaged.png"), std::ios::binary) << broken.spoil(good);
        still_phone({{"screencap_file", "damaged.png"}});
        EXPECT_EQ(wait_for(w, first_frame), "");
        still_phone();
        EXPECT_EQ(wait_for(w, current), "");
    }
    EXPECT_TRUE(app.running());
    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(patience), 0);
}

TEST_F(Mirroring, UnpluggedPhoneLeavesTheLastScreenAndNothingIsReported) {
    still_phone();
    program app(dir, x);
    window_info w = window_on_tip_screen();
    press_key(w);
    // The last screen differs from the first frame: it has the tap's dot.
    ASSERT_EQ(run_adb(dir, tap_in_the_middle), 0);
    ASSERT_TRUE(wait_until([&] { return shows_tap_dot(w); }, patience));
    const screen_image last = frame_of(device_cache, 1.92);
    EXPECT_EQ(wait_for(w, last), "");

    still_phone({{"plugged", "0"}});
    const size_t before = count_calls(dir, screenshot);
    ASSERT_TRUE(wait_until([&] { return count_calls(dir, screenshot) >= before + 3; }, patience));
    EXPECT_EQ(difference(grab(d(), w.id), last), "");
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(x.dialogs().empty());
    for (const window_info& other : top_windows(d())) EXPECT_EQ(other.title, "Mirrotap");

    // Plugged in again, with a different screen.
    save_png(coordinate_pattern(1080, 1920), dir.file("tool/phone/pattern.png"));
    still_phone({{"screencap_file", "pattern.png"}});
    EXPECT_EQ(wait_for(w, frame_of("tool/phone/pattern.png", 1.92)), "");
    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(patience), 0);
}

// Another window laid over the mirror window and taken away again: the
// frame shows again at once, drawn from the picture the program holds, while
// the phone's next screenshot hangs and no frame comes to cover it.
TEST_F(Mirroring, AWindowUncoveredShowsItsFrameAgainWithNoNewFrame) {
    still_phone();
    program app(dir, x);
    window_info w = window_on_tip_screen();
    // Set while nothing runs, before the key: the capture thread's first
    // screenshot hangs, and the only frame is the start-up screenshot's.
    still_phone({{"screencap_delay_ms", "600000"}});
    press_key(w);
    const screen_image frame = frame_of("res/1.png", 1.92);
    EXPECT_EQ(wait_for(w, frame), "");

    constexpr uint32_t cover_colour = 0xFF00FF;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = cover_colour;
    const Window cover = XCreateWindow(d(), DefaultRootWindow(d()), w.x, w.y, static_cast<unsigned>(w.width),
                                       static_cast<unsigned>(w.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(d(), cover);
    XSync(d(), False);
    EXPECT_TRUE(wait_until(
        [&] { return grab_pixel(d(), DefaultRootWindow(d()), w.x + w.width / 2, w.y + w.height / 2) == cover_colour; },
        patience))
        << "covered";
    XDestroyWindow(d(), cover);
    XSync(d(), False);
    EXPECT_EQ(wait_for(w, frame), "") << "uncovered";
    EXPECT_EQ(count_calls(dir, pull), 1u) << "no frame came meanwhile";
    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(patience), 0);
}

class MirroringTallDisplay : public Mirroring {
protected:
    MirroringTallDisplay() : Mirroring({1280, 2400}) {}
};

TEST_F(MirroringTallDisplay, LandscapeScreenshotIsCutAtTheRightAndKeepsTheRestBelow) {
    still_phone({{"width", "1080"}, {"height", "2340"}});
    program app(dir, x);
    window_info w = window_on_tip_screen();
    ASSERT_EQ(w.width, 540);
    ASSERT_EQ(w.height, 1170);
    press_key(w);
    const screen_image portrait = frame_of(device_cache, 2.0);
    EXPECT_EQ(wait_for(w, portrait), "");

    save_png(coordinate_pattern(2340, 1080), dir.file("tool/phone/landscape.png"));
    still_phone({{"width", "1080"}, {"height", "2340"}, {"screencap_file", "landscape.png"}});
    const screen_image landscape = frame_of("tool/phone/landscape.png", 2.0);
    ASSERT_EQ(landscape.width, 1170);
    ASSERT_EQ(landscape.height, 540);
    EXPECT_EQ(wait_for(w, drawn_at_origin(portrait, landscape)), "");
    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(patience), 0);
}

// After a close request the program cleans up and ends; the frame it drew
// last stays in view while the phone removes its copy.
class MirroringClose : public Mirroring {
protected:
    // The program waits a second for the capture thread; the rest is for
    // scheduling on a loaded machine.
    const std::chrono::milliseconds exit_limit = 2000ms;

    void expect_exit_soon_after(program& app, std::chrono::steady_clock::time_point close_requested) {
        EXPECT_EQ(app.wait_exit(patience), 0);
        const auto took = std::chrono::steady_clock::now() - close_requested;
        EXPECT_LT(took, exit_limit) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }

    void expect_cleaned_up() {
        ASSERT_FALSE(dir.calls().empty());
        EXPECT_EQ(dir.calls().back(), remove_on_phone);
        EXPECT_EQ(count_calls(dir, remove_on_phone), 1u);
        EXPECT_FALSE(file_exists(dir.file("res/1.png")));
        EXPECT_FALSE(file_exists(dir.file(device_cache)));
    }

    // True when `shown` held while the program still ran.
    bool seen_before_exit(program& app, const std::function<bool()>& shown) {
        bool seen = false;
        wait_until(
            [&] {
                seen = shown();
                return seen || !app.running();
            },
            patience);
        return seen && app.running();
    }

    // When the latest screenshot began, from the phone's call log, which
    // stamps calls with the same steady clock.
    std::chrono::steady_clock::time_point last_screenshot_began() {
        double stamp_ms = 0;
        for (const auto& [stamp, call] : dir.timed_calls())
            if (call == screenshot) stamp_ms = stamp;
        return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double, std::milli>(stamp_ms)));
    }
};

TEST_F(MirroringClose, DuringTheKeyWaitTheFirstFrameIsDrawnAndNoCycleRuns) {
    still_phone();
    answer_removal_late(dir, 250ms);
    program app(dir, x);
    window_info w = window_on_tip_screen();
    const screen_image first_frame = frame_of("res/1.png", 1.92);
    const auto close_requested = std::chrono::steady_clock::now();
    request_close(d(), w.id);
    EXPECT_TRUE(seen_before_exit(app, [&] { return difference(grab(d(), w.id), first_frame).empty(); }));
    // Until the phone has answered the removal, the local copy stays.
    ASSERT_TRUE(wait_until([&] { return !file_exists(dir.file(device_cache)) || !app.running(); }, patience));
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(file_exists(dir.file("res/1.png")));
    expect_exit_soon_after(app, close_requested);
    expect_cleaned_up();
    EXPECT_EQ(count_calls(dir, screenshot), 1u);
    EXPECT_EQ(count_calls(dir, pull), 1u);
}

TEST_F(MirroringClose, DuringASlowCycleThatCyclesFrameIsStillDrawn) {
    // Plain pictures from files keep the phone's part of a cycle at the delay.
    struct picture {
        const char* file;
        uint32_t colour;
    };
    const picture pictures[] = {{"blue.png", 0x2050A0}, {"orange.png", 0xE09020}};
    for (const picture& p : pictures) save_png(solid(1080, 1920, p.colour), dir.file(p.file));
    const auto show = [&](const picture& p) {
        still_phone({{"screencap_delay_ms", "500"}, {"screencap_file", dir.file(p.file)}});
    };
    show(pictures[0]);
    answer_removal_late(dir, 100ms);
    program app(dir, x);
    window_info w = window_on_tip_screen();
    const auto middle = [&] { return grab_pixel(d(), w.id, middle_x, middle_y); };
    press_key(w);
    ASSERT_TRUE(wait_until([&] { return middle() == pictures[0].colour; }, patience));

    // Switch pictures until a screenshot of the new one has begun while the
    // window still shows the old one: a screenshot that began just before the
    // switch may have read the new settings already.
    uint32_t slow_colour = pictures[0].colour;
    size_t started = 0;
    for (int i = 1; middle() == slow_colour; ++i) {
        ASSERT_LT(i, 5);
        show(pictures[i % 2]);
        slow_colour = pictures[i % 2].colour;
        const size_t before = count_calls(dir, screenshot);
        ASSERT_TRUE(wait_until([&] { return count_calls(dir, screenshot) > before; }, patience));
        started = count_calls(dir, screenshot);
    }
    // Well into the screenshot's delay, so that the cycle's other steps have
    // most of the program's second to finish in on a loaded machine.
    std::this_thread::sleep_until(last_screenshot_began() + 350ms);
    const auto close_requested = std::chrono::steady_clock::now();
    request_close(d(), w.id);
    EXPECT_TRUE(seen_before_exit(app, [&] { return middle() == slow_colour; }));
    expect_exit_soon_after(app, close_requested);
    expect_cleaned_up();
    EXPECT_EQ(count_calls(dir, screenshot), started) << "no cycle after the close request";
}

TEST_F(MirroringClose, ACleanupLongerThanASecondIsCutShort) {
    still_phone();
    answer_removal_late(dir, 3s);
    program app(dir, x);
    window_info w = window_on_tip_screen();
    const auto close_requested = std::chrono::steady_clock::now();
    request_close(d(), w.id);
    expect_exit_soon_after(app, close_requested);
    // The removal that goes on too long is ended by its process id, so the
    // local copy's turn still comes before the program ends. The stand-in's
    // own sleep is its child, not the program's, and runs on.
    EXPECT_FALSE(file_exists(dir.file("res/1.png")));
    for (const process_entry& p : processes_in(dir)) {
        EXPECT_EQ(p.command_line.rfind("sleep ", 0), 0u) << p.command_line;
        kill(p.pid, SIGKILL);
    }
}

}  // namespace
