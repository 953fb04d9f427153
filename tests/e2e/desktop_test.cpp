// Under a real window manager with a taskbar (icewm): the window and its
// frame fit the work area, the whole phone shows on the screen, markers are
// filled discs, and the manager's close request ends the run cleanly.
#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/e2e/harness.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

constexpr int display_width = 1280, display_height = 1000;

// Waits until the window manager has handled what was asked of it so far,
// the program's window's map and configure requests among them: a window of
// the test's own, mapped after them, is mapped by the manager in its turn
// (its MapNotify), and with no manager at once. It is gone again on return.
bool manager_caught_up(Display* display) {
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, probe, StructureNotifyMask);
    XMapWindow(display, probe);
    XSync(display, False);
    const bool mapped = wait_for_event(
        display, [&](const XEvent& e) { return e.type == MapNotify && e.xmap.window == probe; }, 10s);
    XDestroyWindow(display, probe);
    XSync(display, False);
    return mapped;
}

constexpr uint32_t marker_colour = 0xB1B2B8;

// What the screen shows where the window is, taskbar and all: the frame of
// the phone's screenshot, down to its bottom row. Empty when it does; else
// why not. A compositor's XWayland holds no picture of the screen, only each
// window's own, which is read where `composited`.
std::string phone_on_screen(Display* display, const window_info& w, const screen_image& shot, const std::string& keep,
                            bool composited = false) {
    const area client = on_screen(display, w.id);
    const int width = DisplayWidth(display, DefaultScreen(display)),
              height = DisplayHeight(display, DefaultScreen(display));
    if (client.x < 0 || client.y < 0 || client.x + client.width > width || client.y + client.height > height)
        return "the window's client lies partly off the screen";
    const screen_image expected = shrunk_frame(shot, client.width, client.height);
    screen_image screen;
    size_t differing = 0;
    const bool shows = wait_until(
        [&] {
            screen = grab(display, composited ? w.id : DefaultRootWindow(display));
            const int left = composited ? 0 : client.x, top = composited ? 0 : client.y;
            if (screen.width < left + client.width || screen.height < top + client.height) return false;
            differing = 0;
            for (int y = 0; y < client.height; ++y)
                for (int col = 0; col < client.width; ++col)
                    differing += screen.at(left + col, top + y) != expected.at(col, y);
            return differing == 0;
        },
        10s);
    if (shows) return "";
    save_png(screen, keep);
    return std::to_string(differing) + " pixels of the window differ on the screen";
}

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
        if (!manager->failure().empty()) GTEST_SKIP() << manager->failure();
        shot = coordinate_pattern(p.width, p.height);
        save_png(shot, dir.file("screen.png"));
        dir.phone({{"width", std::to_string(p.width)},
                   {"height", std::to_string(p.height)},
                   {"screencap_file", dir.file("screen.png")}});
        app = std::make_unique<program>(dir, *x);
        w = wait_for_tip_screen(*x, dir, 10s);
        ASSERT_NE(w.id, 0u) << app->standard_error();
        ASSERT_TRUE(manager_caught_up(x->display())) << "the window in its place";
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

TEST_P(UnderAManager, TheWholePhoneShowsOnTheScreen) {
    begin_mirroring();
    EXPECT_EQ(phone_on_screen(x->display(), w, shot, dir.file("screen-grab.png")), "");
}

TEST_P(UnderAManager, AReleaseLeavesAFilledDisc) {
    begin_mirroring();
    dir.phone({{"width", std::to_string(GetParam().width)},
               {"height", std::to_string(GetParam().height)},
               {"screencap_file", dir.file("screen.png")},
               {"screencap_delay_ms", "2000"}});
    const size_t begun = count_calls(dir, screenshot);
    ASSERT_TRUE(wait_until([&] { return count_calls(dir, screenshot) > begun; }, 10s));
    const int press_x = w.width / 3, press_y = w.height / 3, release_x = press_x + 40, release_y = press_y + 60;
    pointer_to(x->display(), w, press_x, press_y);
    let_the_input_loop_settle();
    button(x->display(), 1, true);
    std::this_thread::sleep_for(40ms);  // the drag's pace
    pointer_to(x->display(), w, release_x, release_y);
    let_the_input_loop_settle();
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

// The frame a manager put around a window, borders included: its top-level
// ancestor, in screen coordinates; the window itself when it has none.
area outer_frame(Display* display, Window window) {
    Window root = 0, parent = 0, top = window;
    Window* children = nullptr;
    unsigned int count = 0;
    while (XQueryTree(display, top, &root, &parent, &children, &count)) {
        if (children) XFree(children);
        if (parent == root || parent == 0) break;
        top = parent;
    }
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, top, &a)) return area{};
    return area{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

// The frame around a window as the manager tells it, else as its windows lie.
area frame_around(Display* display, Window window) {
    const area client = on_screen(display, window);
    const frame_extents told = frame_of(display, window);
    return told.top ? area{client.x - static_cast<int>(told.left), client.y - static_cast<int>(told.top),
                           client.width + static_cast<int>(told.left + told.right),
                           client.height + static_cast<int>(told.top + told.bottom)}
                    : outer_frame(display, window);
}

// The window manager's table: whether it answers the frame request before
// the window is mapped (else the program takes its 80-pixel allowance), and
// whether it takes a close request from a taskbar (_NET_CLOSE_WINDOW; twm
// and weston know none, so WM_DELETE_WINDOW is sent as their close does).
// The Wayland compositors run headless, their XWayland the X server: weston
// publishes no work area, and its panel takes the screen's top 32 rows, as
// its own screenshots show. No key reaches a window under headless weston:
// its window manager gives the X focus back to the window that the
// compositor's keyboard focus is on, whoever else set it, and a headless
// weston has no keyboard, so that is none; XTest's key events then go to no
// window (its pointer events do reach them). So the tip screen, which ends
// only on a key, can't be ended there. weston tells X where it put a window
// only once the window shows; on a busy machine it now and then never shows
// the second of two dialogs that come one right after the other (XWayland
// commits no picture of it), so there a dialog's frame is only seen to fit.
struct manager_case {
    const char* name;
    bool answers_frame_request;
    bool takes_close_request;
    const char* compositor = nullptr;
    int panel_height = 0;  // at the screen's top, where the compositor publishes no work area
    bool keys_reach_windows = true;
    bool tells_where_dialogs_are = true;
};
const manager_case managers[] = {
    {"icewm", true, true},
    {"openbox", true, true},
    {"xfwm4", true, true},
    {"mutter", true, true},
    {"fluxbox", false, true},
    {"wmaker", false, true},
    {"jwm", true, true},
    {"twm", false, false},
    {"none", false, false},
    {"weston", false, false, "weston", 32, false, false},
    {"mutter_wayland", true, true, "mutter"},
};
void PrintTo(const manager_case& c, std::ostream* out) { *out << c.name; }
constexpr int frame_allowance = 80;
constexpr int wayland_width = 1920, wayland_height = 1080;

// The work area as the manager publishes it, else the screen below the
// compositor's panel.
area usable_area(Display* display, const manager_case& m) {
    const area published = work_area(display);
    if (published.height > 0) return published;
    const int width = DisplayWidth(display, DefaultScreen(display)),
              height = DisplayHeight(display, DefaultScreen(display));
    return area{0, m.panel_height, width, height - m.panel_height};
}

// The X server of a row: Xvfb, or the compositor's XWayland.
std::unique_ptr<x_server> server_for(const manager_case& m) {
    return m.compositor ? std::make_unique<x_server>(m.compositor, wayland_width, wayland_height)
                        : std::make_unique<x_server>(display_width, display_height);
}

class EveryManager : public ::testing::TestWithParam<manager_case> {};

// Framed inside the work area with its title bar on the screen, the whole
// phone showing, and the manager's close ending the run with exit code 0.
TEST_P(EveryManager, TheFramedWindowFitsAndTheManagersCloseEndsTheRun) {
    const manager_case& m = GetParam();
    const std::unique_ptr<x_server> server = server_for(m);
    if (!server->failure().empty()) GTEST_SKIP() << server->failure();
    x_server& x = *server;
    std::unique_ptr<window_manager> manager;
    if (!m.compositor && std::string(m.name) != "none") {
        manager = std::make_unique<window_manager>(x, m.name);
        if (!manager->failure().empty()) GTEST_SKIP() << manager->failure();
    }
    const bool framed = manager || m.compositor;
    run_dir dir;
    const screen_image shot = coordinate_pattern(1080, 1920);
    save_png(shot, dir.file("screen.png"));
    dir.phone({{"width", "1080"}, {"height", "1920"}, {"screencap_file", dir.file("screen.png")}});
    program app(dir, x);
    const window_info w = wait_for_tip_screen(x, dir, 15s);
    ASSERT_NE(w.id, 0u) << app.standard_error();
    ASSERT_TRUE(manager_caught_up(x.display())) << "the window in its place";

    const area work = usable_area(x.display(), m);
    // weston tells X where it put a window only once it shows it, and on a
    // busy machine XWayland now and then never gives it the window's first
    // picture: the frame then stays at 0, 0 as far as X knows, whatever
    // weston does. There the size, the program's own part, is still checked.
    bool placed = true;
    if (m.compositor) {
        placed = wait_until(
            [&] {
                const area f = frame_around(x.display(), w.id);
                return f.x >= work.x && f.y >= work.y && f.x + f.width <= work.x + work.width &&
                       f.y + f.height <= work.y + work.height;
            },
            10s);
        if (!placed) std::printf("%s: never told X where it placed the window\n", m.name);
    }
    const area client = on_screen(x.display(), w.id);
    const frame_extents told = frame_of(x.display(), w.id);
    // Its outer border line may sit just past the edge, as fluxbox puts it.
    const area frame = frame_around(x.display(), w.id);
    const int edge = static_cast<int>(told.left);
    // A compositor that tells no frame draws it, shadow and all, in the frame
    // window that it places below its panel.
    const long frame_height = m.answers_frame_request ? told.top + told.bottom
                              : m.compositor          ? frame.height - client.height
                              : manager               ? frame_allowance
                                                      : 0;
    const int win_height = work.height - static_cast<int>(frame_height);
    const double pi = 1920.0 / win_height;
    std::printf("%s: work area %dx%d+%d+%d, frame %dx%d+%d+%d around the client %dx%d+%d+%d\n", m.name, work.width,
                work.height, work.x, work.y, frame.width, frame.height, frame.x, frame.y, client.width, client.height,
                client.x, client.y);
    EXPECT_EQ(client.width, static_cast<int>(1080 / pi));
    EXPECT_EQ(client.height, static_cast<int>(1920 / pi));
    EXPECT_LE(frame.width - 2 * edge, work.width);
    EXPECT_LE(frame.height - 2 * edge, work.height) << "the frame fits the usable area";
    if (placed) {
        EXPECT_GE(frame.x + edge, work.x);
        EXPECT_GE(frame.y + edge, work.y) << "the title bar on the screen";
        EXPECT_LE(frame.x + frame.width - edge, work.x + work.width);
        EXPECT_LE(frame.y + frame.height - edge, work.y + work.height);
    }
    if (framed) {
        EXPECT_LT(frame.y, client.y) << "a title bar above the client";
    }

    if (m.keys_reach_windows) {
        ASSERT_TRUE(end_tip_screen(x, dir, w, 10s)) << "mirroring runs";
        EXPECT_EQ(phone_on_screen(x.display(), w, shot, dir.file("screen-grab.png"), m.compositor != nullptr), "");
    }
    if (m.takes_close_request)
        ask_manager_to_close(x.display(), w.id);
    else
        request_close(x.display(), w.id);
    EXPECT_EQ(app.wait_exit(5s), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktop, EveryManager, ::testing::ValuesIn(managers),
                         [](const ::testing::TestParamInfo<manager_case>& info) { return info.param.name; });

std::vector<manager_case> compositors() {
    std::vector<manager_case> found;
    for (const manager_case& m : managers)
        if (m.compositor) found.push_back(m);
    return found;
}

class UnderACompositor : public ::testing::TestWithParam<manager_case> {};

// With the phone unplugged: each dialog framed on the screen with a title
// bar, answered with its keys (OK, and OK, which opens the help page) where
// keys reach it, else closed as its close button does; the run ends with
// exit code 1.
TEST_P(UnderACompositor, TheDialogsShowFramedOnTheScreen) {
    const manager_case& m = GetParam();
    x_server x(m.compositor, wayland_width, wayland_height);
    if (!x.failure().empty()) GTEST_SKIP() << x.failure();
    run_dir dir;
    dir.phone({{"plugged", "0"}});
    program app(dir, x);
    for (const std::string* caption : {&first_caption, &second_caption}) {
        SCOPED_TRACE(*caption);
        const window_info w = find_window(x.display(), *caption, 15s);
        ASSERT_NE(w.id, 0u) << app.standard_error();
        // Framed, and placed where it is told.
        const area work = usable_area(x.display(), m);
        area client, frame;
        EXPECT_TRUE(wait_until(
            [&] {
                client = on_screen(x.display(), w.id);
                frame = frame_around(x.display(), w.id);
                const bool fits = frame.width <= work.width && frame.height <= work.height;
                const bool placed = frame.x >= work.x && frame.y >= work.y &&
                                    frame.x + frame.width <= work.x + work.width &&
                                    frame.y + frame.height <= work.y + work.height;
                return frame.y < client.y && fits && (placed || !m.tells_where_dialogs_are);
            },
            10s))
            << "framed in the work area, with a title bar above";
        std::printf("%s: frame %dx%d+%d+%d around the dialog %dx%d+%d+%d\n", m.name, frame.width, frame.height, frame.x,
                    frame.y, client.width, client.height, client.x, client.y);
        if (m.keys_reach_windows) {
            // mutter gives the new dialog the focus itself, a moment after
            // taking it from whoever had it: the key once the dialog has it.
            EXPECT_TRUE(wait_until(
                [&] {
                    focus(x.display(), w.id);
                    Window focused = None;
                    int revert = 0;
                    XGetInputFocus(x.display(), &focused, &revert);
                    return focused == w.id;
                },
                10s));
            tap_key(x.display(), "Return");
        } else {
            request_close(x.display(), w.id);
        }
        EXPECT_TRUE(wait_until_gone(x.display(), w, 10s));
    }
    EXPECT_EQ(app.wait_exit(10s), 1);
    EXPECT_EQ(x.dialogs(), (std::vector<std::string>{first_caption + "|" + first_text + "|" + first_buttons,
                                                     second_caption + "|" + second_text + "|" + second_buttons}));
    if (m.keys_reach_windows) {
        EXPECT_TRUE(wait_until([&] { return !dir.opened_documents().empty(); }, 5s));
        EXPECT_EQ(dir.opened_documents(), std::vector<std::string>{"./res/usbhelp.html"});
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, UnderACompositor, ::testing::ValuesIn(compositors()),
                         [](const ::testing::TestParamInfo<manager_case>& info) { return info.param.name; });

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

// Two monitors side by side, the primary the shorter: the window fits on the
// primary, though openbox's work area spans both.
TEST(TwoMonitors, TheWindowFitsOnThePrimaryMonitor) {
    x_server x(1280, 800, {"+xinerama", "-screen", "1", "1280x1200x24"});
    window_manager manager(x, "openbox");
    if (!manager.failure().empty()) GTEST_SKIP() << manager.failure();
    run_dir dir;
    dir.phone({{"width", "1080"}, {"height", "1920"}});
    program app(dir, x);
    const window_info w = wait_for_tip_screen(x, dir, 15s);
    ASSERT_NE(w.id, 0u) << app.standard_error();
    ASSERT_TRUE(manager_caught_up(x.display())) << "the window in its place";
    const area client = on_screen(x.display(), w.id);
    const frame_extents frame = frame_of(x.display(), w.id);
    std::printf("two monitors: client %dx%d+%d+%d\n", client.width, client.height, client.x, client.y);
    const double pi = 1920.0 / (800 - (frame.top + frame.bottom));
    EXPECT_EQ(client.height, static_cast<int>(1920 / pi));
    EXPECT_EQ(client.width, static_cast<int>(1080 / pi));
    EXPECT_GE(client.y - frame.top, 0);
    EXPECT_LE(client.y + client.height + frame.bottom, 800) << "on the primary monitor";
    EXPECT_LE(client.x + client.width + frame.right, 1280) << "on the primary monitor";
    request_close(x.display(), w.id);
    EXPECT_EQ(app.wait_exit(5s), 0);
}

// Two monitors as RandR tells them, side by side on one screen, the primary
// the right and shorter one (kept while the connection that made them
// lives): the window is as tall as a full-screen window on the primary may
// be, and under a manager it is created at the primary's part of the work
// area, for a manager that keeps the creation position (twm publishes no work
// area: the whole monitor). Where it was created is the root's CreateNotify.
TEST(RandrMonitors, ThePrimaryGivesTheHeightAndUnderAManagerTheCreationOrigin) {
    constexpr int primary_x = 640, primary_height = 700;
    for (const bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "under twm" : "no manager");
        x_server x(display_width, display_height);
        Display* d = x.display();
        XRRMonitorInfo* monitor = XRRAllocateMonitor(d, 0);
        ASSERT_NE(monitor, nullptr);
        const struct {
            const char* name;
            int x, width, height;
            bool primary;
        } monitors[] = {{"LEFT", 0, primary_x, display_height, false},
                        {"RIGHT", primary_x, display_width - primary_x, primary_height, true}};
        for (const auto& m : monitors) {
            monitor->name = XInternAtom(d, m.name, False);
            monitor->primary = m.primary;
            monitor->x = m.x;
            monitor->y = 0;
            monitor->width = m.width;
            monitor->height = m.height;
            monitor->mwidth = m.width / 4;
            monitor->mheight = m.height / 4;
            XRRSetMonitor(d, DefaultRootWindow(d), monitor);
        }
        XFree(monitor);
        XSync(d, False);
        std::unique_ptr<window_manager> manager;
        if (managed) {
            manager = std::make_unique<window_manager>(x, "twm");
            ASSERT_EQ(manager->failure(), "");
        }
        Display* watch = XOpenDisplay(x.name().c_str());
        ASSERT_NE(watch, nullptr);
        XSelectInput(watch, DefaultRootWindow(watch), SubstructureNotifyMask);
        XSync(watch, False);

        run_dir dir;
        dir.phone({{"width", "1080"}, {"height", "1920"}});
        program app(dir, x);
        const window_info w = find_window(d, "Mirrotap", 15s);
        ASSERT_NE(w.id, 0u) << app.standard_error();
        const int win_height = primary_height - (managed ? frame_allowance : 0);
        EXPECT_EQ(w.height, win_height);
        EXPECT_EQ(w.width, static_cast<int>(1080 / (1920.0 / win_height)));
        if (managed) {
            XSync(watch, False);
            bool created = false;
            XEvent e;
            while (!created && XPending(watch)) {
                XNextEvent(watch, &e);
                created = e.type == CreateNotify && e.xcreatewindow.window == w.id;
            }
            ASSERT_TRUE(created) << "the window's CreateNotify";
            EXPECT_EQ(e.xcreatewindow.x, primary_x) << "created at the primary's left";
            EXPECT_EQ(e.xcreatewindow.y, 0) << "created at the primary's top";
        }
        XCloseDisplay(watch);
        request_close(d, w.id);
        EXPECT_EQ(app.wait_exit(5s), 0);
    }
}

void set_root_cardinals(Display* display, const char* name, const std::vector<long>& values) {
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
    XSync(display, False);
}

// Root properties that make no sense, under a manager that leaves them be
// (twm publishes neither): a current desktop past the work area's list is
// read as the first desktop, a work area of height 0 as none at all.
TEST(HostileRootProperties, GiveAWindowThatFits) {
    const struct {
        const char* name;
        std::vector<long> current_desktop, work_area;
        int work_height;
    } cases[] = {
        {"a current desktop of 0xFFFFFFFF", {0xFFFFFFFFL}, {0, 0, display_width, 900}, 900},
        {"a work area of height 0", {0}, {0, 0, display_width, 0}, display_height},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        x_server x(display_width, display_height);
        window_manager manager(x, "twm");
        if (!manager.failure().empty()) GTEST_SKIP() << manager.failure();
        set_root_cardinals(x.display(), "_NET_CURRENT_DESKTOP", c.current_desktop);
        set_root_cardinals(x.display(), "_NET_WORKAREA", c.work_area);
        run_dir dir;
        dir.phone({{"width", "1080"}, {"height", "1920"}});
        program app(dir, x);
        const window_info w = find_window(x.display(), "Mirrotap", 15s);
        ASSERT_NE(w.id, 0u) << app.standard_error();
        EXPECT_EQ(w.height, c.work_height - frame_allowance) << "twm tells no frame";
        request_close(x.display(), w.id);
        EXPECT_EQ(app.wait_exit(5s), 0);
    }
}

// With zenity on PATH (it comes with GNOME and several desktops' packages),
// the dialogs are still the kit's own: the stand-in is never called.
TEST(ZenityOnPath, TheDialogsAreStillTheKitsOwn) {
    x_server x(display_width, display_height);
    run_dir dir;
    const std::string bin = dir.file("zenity-bin");
    std::filesystem::create_directories(bin);
    {
        std::ofstream script(bin + "/zenity");
        script << "#!/bin/sh\necho \"$@\" >> '" << dir.file("zenity.log") << "'\nexit 0\n";
    }
    std::filesystem::permissions(bin + "/zenity", std::filesystem::perms::owner_all);
    dir.phone({{"plugged", "0"}});
    program app(dir, x, {"PATH=" + bin + ":" + TEST_BIN_DIR + ":/usr/bin:/bin"});
    for (const std::string* caption : {&first_caption, &second_caption}) {
        const window_info w = find_window(x.display(), *caption, 10s);
        ASSERT_NE(w.id, 0u) << *caption;
        XClassHint hint{};
        ASSERT_TRUE(XGetClassHint(x.display(), w.id, &hint));
        EXPECT_STREQ(hint.res_class, "Mirrotap") << "the program's window class";
        XFree(hint.res_name);
        XFree(hint.res_class);
        focus(x.display(), w.id);
        tap_key(x.display(), "Escape");
    }
    EXPECT_EQ(app.wait_exit(10s), 1);
    EXPECT_EQ(x.dialogs(), (std::vector<std::string>{first_caption + "|" + first_text + "|" + first_buttons,
                                                     second_caption + "|" + second_text + "|" + second_buttons}));
    EXPECT_FALSE(file_exists(dir.file("zenity.log"))) << read_file(dir.file("zenity.log"));
}

// The processes of a session bus (dbus-launch, dbus-daemon) with this X
// server's display in their environment, as libdbus autolaunches them. The
// display's number may have served an earlier server: only new ones count.
std::vector<pid_t> bus_processes_for(const x_server& x) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string comm = read_file((entry.path() / "comm").string());
        if (comm != "dbus-daemon\n" && comm != "dbus-launch\n") continue;
        const std::string environment = read_file((entry.path() / "environ").string());
        if (environment.find(std::string("DISPLAY=") + x.name() + '\0') != std::string::npos)
            found.push_back(static_cast<pid_t>(std::atoi(entry.path().filename().c_str())));
    }
    return found;
}

// Where no session bus runs, none is started for the program (dbus-launch,
// when installed, would start one that outlives it); where one runs, the
// program runs as ever.
TEST(SessionBus, NoneIsStartedForTheProgramAndOneThatRunsIsUsedAsEver) {
    for (const bool with_bus : {false, true}) {
        SCOPED_TRACE(with_bus ? "with a session bus" : "without a session bus");
        x_server x(display_width, display_height);
        window_manager manager(x, "openbox");
        if (!manager.failure().empty()) GTEST_SKIP() << manager.failure();
        run_dir dir;
        std::vector<std::string> env;
        pid_t bus = -1;
        if (with_bus) {
            const std::string address = "unix:path=" + dir.file("bus");
            bus = fork();
            if (bus == 0) {
                execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
                       ("--address=" + address).c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            ASSERT_TRUE(wait_until([&] { return file_exists(dir.file("bus")); }, 10s)) << "dbus-daemon started";
            env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
        }
        dir.phone({{"width", "1080"}, {"height", "1920"}});
        const std::vector<pid_t> earlier = bus_processes_for(x);
        program app(dir, x, env);
        const window_info w = pass_tip_screen(x, dir, 15s);
        ASSERT_NE(w.id, 0u) << app.standard_error();
        request_close(x.display(), w.id);
        EXPECT_EQ(app.wait_exit(5s), 0);
        // A dbus-launch of the program's would work in its folder, and has
        // started its daemon by the time it ends.
        EXPECT_TRUE(all_ended(dir)) << "what the program started has ended";
        std::vector<pid_t> started;
        for (const pid_t pid : bus_processes_for(x))
            if (std::find(earlier.begin(), earlier.end(), pid) == earlier.end()) started.push_back(pid);
        EXPECT_EQ(started, std::vector<pid_t>{}) << "a session bus started for the program";
        if (bus > 0) {
            kill(bus, SIGTERM);
            waitpid(bus, nullptr, 0);
        }
    }
}

// SDL's video starts with a session bus that opens nothing (none runs) and
// no compose table to read; the programs the program starts later find the
// desktop's own environment, not those stand-ins.
TEST(ChildEnvironment, TheProgramsItStartsFindTheDesktopsOwn) {
    x_server x(display_width, display_height);
    run_dir dir;
    dir.phone({{"width", "1080"}, {"height", "1920"}, {"screencap_delay_ms", "3000"}});
    const std::string compose = dir.file("Compose");
    program app(dir, x, {"XCOMPOSEFILE=" + compose});
    pid_t screenshot_run = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            for (const process_entry& p : processes_in(dir))
                if (p.command_line.find("screencap") != std::string::npos) screenshot_run = p.pid;
            return screenshot_run != 0;
        },
        10s))
        << "the first screenshot's run";
    std::vector<std::string> environment;
    std::istringstream entries(read_file("/proc/" + std::to_string(screenshot_run) + "/environ"));
    for (std::string entry; std::getline(entries, entry, '\0');) environment.push_back(entry);
    EXPECT_EQ(std::count(environment.begin(), environment.end(), "XCOMPOSEFILE=" + compose), 1)
        << "the desktop's compose file";
    EXPECT_EQ(std::count_if(environment.begin(), environment.end(),
                            [](const std::string& e) { return e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0; }),
              0)
        << "no session bus address of the program's";
    const window_info w = find_window(x.display(), "Mirrotap", 10s);
    ASSERT_NE(w.id, 0u);
    request_close(x.display(), w.id);
    EXPECT_EQ(app.wait_exit(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktop, UnderAManager, ::testing::ValuesIn(phones),
                         [](const ::testing::TestParamInfo<phone_case>& info) { return info.param.name; });

}  // namespace
