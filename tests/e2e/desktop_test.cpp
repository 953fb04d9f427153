// Under a real window manager with a taskbar (icewm): the window and its
// frame fit the work area, the whole phone shows on the screen, markers are
// filled discs, and the manager's close request ends the run cleanly.
#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "tests/e2e/harness.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

constexpr int display_width = 1280, display_height = 1000;
constexpr uint32_t marker_colour = 0xB1B2B8;

struct phone_case {
    const char* name;
    int width, height;
};
const phone_case phones[] = {{"Phone1080x1920", 1080, 1920}, {"Phone1440x3200", 1440, 3200}};
void PrintTo(const phone_case& c, std::ostream* out) { *out << c.name; }

class UnderAManager : public ::testing::TestWithParam<phone_case> {
protected:
    void SetUp() override {
        const phone_case& p = GetParam();
        x = std::make_unique<x_server>(display_width, display_height);
        manager = std::make_unique<window_manager>(*x);
        shot = coordinate_pattern(p.width, p.height);
        save_png(shot, dir.file("screen.png"));
        dir.phone({{"width", std::to_string(p.width)}, {"height", std::to_string(p.height)},
                   {"screencap_file", dir.file("screen.png")}});
        app = std::make_unique<program>(dir, *x);
        w = wait_for_tip_screen(*x, dir, 10s);
        ASSERT_NE(w.id, 0u) << app->standard_error();
        // The manager may still move the window into its place.
        std::this_thread::sleep_for(300ms);
    }

    void TearDown() override {
        if (app && app->running()) {
            request_close(x->display(), w.id);
            app->wait_exit(5s);
        }
    }

    // The scale rule with the client height that a full-screen window gets
    // under this manager: the work area less the frame's top and bottom.
    void expect_scaled_size(const area& client, const frame_extents& frame) {
        const phone_case& p = GetParam();
        const int win_height = work_area(x->display()).height - static_cast<int>(frame.top + frame.bottom);
        const double pi = p.height > win_height ? static_cast<double>(p.height) / win_height : 2.0;
        EXPECT_EQ(client.width, static_cast<int>(p.width / pi));
        EXPECT_EQ(client.height, static_cast<int>(p.height / pi));
    }

    void begin_mirroring() { ASSERT_TRUE(end_tip_screen(*x, dir, w, 10s)) << "mirroring runs"; }

    std::unique_ptr<x_server> x;
    std::unique_ptr<window_manager> manager;
    run_dir dir;
    screen_image shot;
    std::unique_ptr<program> app;
    window_info w;
};

TEST_P(UnderAManager, TheFramedWindowFitsTheWorkAreaAndFollowsTheScaleRule) {
    const area work = work_area(x->display());
    const frame_extents frame = frame_of(x->display(), w.id);
    const area client = on_screen(x->display(), w.id);
    EXPECT_GT(frame.top, 0) << "the manager framed the window";
    expect_scaled_size(client, frame);
    EXPECT_GE(client.x - frame.left, work.x);
    EXPECT_GE(client.y - frame.top, work.y);
    EXPECT_LE(client.x + client.width + frame.right, work.x + work.width);
    EXPECT_LE(client.y + client.height + frame.bottom, work.y + work.height);
}

// What the screen shows where the window is, taskbar and all: the frame of
// the phone's screenshot, down to its bottom row.
TEST_P(UnderAManager, TheWholePhoneShowsOnTheScreen) {
    begin_mirroring();
    const area client = on_screen(x->display(), w.id);
    ASSERT_GE(client.x, 0);
    ASSERT_GE(client.y, 0);
    ASSERT_LE(client.x + client.width, display_width);
    ASSERT_LE(client.y + client.height, display_height);
    const screen_image expected = shrunk_frame(shot, client.width, client.height);
    screen_image screen;
    size_t differing = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            screen = grab(x->display(), DefaultRootWindow(x->display()));
            differing = 0;
            for (int y = 0; y < client.height; ++y)
                for (int col = 0; col < client.width; ++col)
                    differing += screen.at(client.x + col, client.y + y) != expected.at(col, y);
            return differing == 0;
        },
        10s))
        << differing << " pixels of the window differ on the screen";
    if (HasFailure()) save_png(screen, dir.file("screen-grab.png"));
}

TEST_P(UnderAManager, AReleaseLeavesAFilledDisc) {
    begin_mirroring();
    dir.phone({{"width", std::to_string(GetParam().width)}, {"height", std::to_string(GetParam().height)},
               {"screencap_file", dir.file("screen.png")}, {"screencap_delay_ms", "2000"}});
    const size_t begun = count_calls(dir, screenshot);
    ASSERT_TRUE(wait_until([&] { return count_calls(dir, screenshot) > begun; }, 10s));
    const int press_x = w.width / 3, press_y = w.height / 3, release_x = press_x + 40, release_y = press_y + 60;
    pointer_to(x->display(), w, press_x, press_y);
    std::this_thread::sleep_for(40ms);
    button(x->display(), 1, true);
    std::this_thread::sleep_for(40ms);
    pointer_to(x->display(), w, release_x, release_y);
    std::this_thread::sleep_for(40ms);
    button(x->display(), 1, false);
    const int r = GetParam().height / 100;
    int unfilled = -1;
    screen_image window;
    EXPECT_TRUE(wait_until(
        [&] {
            window = grab(x->display(), w.id);
            if (window.width <= release_x + r || window.height <= release_y + r) return false;  // not readable
            unfilled = 0;
            for (int dy = -(r - 1); dy <= r - 1; ++dy)
                for (int dx = -(r - 1); dx <= r - 1; ++dx)
                    if (dx * dx + dy * dy <= (r - 1) * (r - 1))
                        unfilled += window.at(release_x + dx, release_y + dy) != marker_colour;
            return unfilled == 0;
        },
        1500ms))
        << unfilled << " pixels inside the release disc unfilled (-1: the window could not be read)";
    if (HasFailure()) save_png(window, dir.file("markers.png"));
}

TEST_P(UnderAManager, TheManagersCloseRequestEndsTheRunCleanly) {
    begin_mirroring();
    ask_manager_to_close(x->display(), w.id);
    EXPECT_EQ(app->wait_exit(5s), 0);
    EXPECT_FALSE(file_exists(dir.file("res/1.png"))) << "the local cache file is left";
}

// A work area left behind with no manager to answer for the frame: after a
// short wait the height is the display's usable height, which is then the
// work area's own.
TEST(NoManager, AWorkAreaWithNoOneToAnswerGivesTheUsableHeight) {
    x_server x(display_width, display_height);
    const long area[4] = {0, 0, display_width, 900};
    XChangeProperty(x.display(), DefaultRootWindow(x.display()), XInternAtom(x.display(), "_NET_WORKAREA", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
    XSync(x.display(), False);
    run_dir dir;
    dir.phone({{"width", "1080"}, {"height", "1920"}});
    program app(dir, x);
    const window_info w = find_window(x.display(), "Mirrotap", 10s);
    ASSERT_NE(w.id, 0u) << app.standard_error();
    EXPECT_EQ(w.width, static_cast<int>(1080 / (1920 / 900.0)));
    EXPECT_EQ(w.height, 900);
    request_close(x.display(), w.id);
    EXPECT_EQ(app.wait_exit(5s), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktop, UnderAManager, ::testing::ValuesIn(phones),
                         [](const ::testing::TestParamInfo<phone_case>& info) { return info.param.name; });

}  // namespace
