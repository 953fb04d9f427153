// Gestures: real pointer events on the mirror window become input commands
// for the simulated phone, and every press and release leaves a marker.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/input_calls.h"

using namespace e2e;
using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

constexpr uint32_t marker_colour = 0xB1B2B8;

struct phone_case {
    const char* name;
    int display_width, display_height;
    int phone_width, phone_height;
    double screen_pi;
};

const phone_case phone_cases[] = {
    {"ScreenPi1_92", 1280, 1000, 1080, 1920, 1.92},  // taller than the display: 1920 / 1000
    {"ScreenPi2", 1280, 1400, 720, 1280, 2.0},       // fits, so the scale stays at its start value
};

void PrintTo(const phone_case& c, std::ostream* out) { *out << c.name; }

long ms_since(steady_clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count());
}

bool is_marker(const screen_image& shot, point p) { return shot.at(p.x, p.y) == marker_colour; }

// The program mirroring the simulated phone on an X server of its own, past
// the tip screen's key.
class mirror_session {
protected:
    std::unique_ptr<x_server> x;
    run_dir dir;
    std::unique_ptr<program> app;
    window_info w;
    phone_case phone{};

    Display* d() { return x->display(); }

    void start(const phone_case& setup) {
        phone = setup;
        x = std::make_unique<x_server>(phone.display_width, phone.display_height);
        set_phone({});
        app = std::make_unique<program>(dir, *x);
        w = pass_tip_screen(*x, dir);
        ASSERT_NE(w.id, 0u) << "mirroring runs";
    }

    void stop() {
        if (!app) return;
        request_close(d(), w.id);
        EXPECT_EQ(app->wait_exit(5s), 0);
        app.reset();
    }

    // The phone's size plus any further settings.
    void set_phone(std::vector<std::pair<std::string, std::string>> more) {
        more.emplace_back("width", std::to_string(phone.phone_width));
        more.emplace_back("height", std::to_string(phone.phone_height));
        dir.phone(more);
    }

    // Screenshots are taken `delay_ms` apart from the next one on: returns
    // once the phone has begun one with that delay, so that the frame before
    // it is showing and the next one comes no sooner than that.
    void frames_every(int delay_ms) {
        set_phone({{"screencap_delay_ms", std::to_string(delay_ms)}});
        const size_t begun = calls_starting("shell screencap ");
        ASSERT_TRUE(wait_until([&] { return calls_starting("shell screencap ") > begun; }, 10s));
    }

    size_t calls_starting(const std::string& start) {
        size_t n = 0;
        for (const std::string& call : dir.calls()) n += call.rfind(start, 0) == 0;
        return n;
    }

    std::vector<std::string> inputs() {
        std::vector<std::string> found;
        for (const std::string& call : dir.calls())
            if (call.rfind("shell input ", 0) == 0) found.push_back(call);
        return found;
    }

    bool sent(size_t n) {
        return wait_until([&] { return inputs().size() >= n; }, 5s);
    }

    // The input commands once the n-th has come and the run is over: the
    // window closed, the program ended and every command it started ended
    // too, so that a stray one is in the log.
    std::vector<std::string> final_inputs(size_t n) {
        EXPECT_TRUE(sent(n)) << "input command " << n;
        stop();
        EXPECT_TRUE(all_ended(dir)) << "commands still running";
        return inputs();
    }

    point at(double fx, double fy) const { return {static_cast<int>(w.width * fx), static_cast<int>(w.height * fy)}; }

    // A move that the loop has taken, so that the next event finds it waiting.
    void move(point p) {
        pointer_to(d(), w, p.x, p.y);
        let_the_input_loop_settle();
    }

    void notch(int wheel) {
        button(d(), wheel, true);
        button(d(), wheel, false);
    }

    screen_image shot() { return grab(d(), w.id); }

    std::string tap(point p) const { return release_call(sends::tap, phone.screen_pi, p, p, p); }
    std::string wheel_swipe(point p, int wheel) const {
        return wheel_call(wheel, phone.screen_pi, phone.phone_height, p);
    }

    // Checks a long-press swipe at `p` and that its duration, measured by the
    // program, lies close to the hold the test made.
    void expect_long_press(const std::string& call, point p, long held_ms) {
        const long duration = long_press_duration(call, phone.screen_pi, p);
        ASSERT_NE(duration, -1) << call;
        EXPECT_GT(duration, 1000) << call;
        EXPECT_GE(duration, held_ms - 150) << call;
        EXPECT_LE(duration, held_ms + 500) << call;
    }

    // The disc of marker colour, radius height / 100, centred on `c`.
    void expect_marker_disc(const screen_image& image, point c) {
        const int r = phone.phone_height / 100;
        const double pi = std::acos(-1.0);
        EXPECT_TRUE(is_marker(image, c)) << "centre " << c.x << "," << c.y;
        for (int k = 0; k < 8; ++k) {
            const double a = k * pi / 4;
            const point in{c.x + static_cast<int>(std::lround((r - 1) * std::cos(a))),
                           c.y + static_cast<int>(std::lround((r - 1) * std::sin(a)))};
            const point out{c.x + static_cast<int>(std::lround((r + 2) * std::cos(a))),
                            c.y + static_cast<int>(std::lround((r + 2) * std::sin(a)))};
            EXPECT_TRUE(is_marker(image, in)) << "inside at " << in.x << "," << in.y;
            EXPECT_FALSE(is_marker(image, out)) << "outside at " << out.x << "," << out.y;
        }
        // On the axes the outline passes exactly r from the centre: the rim
        // there is the marker's, and the pixel just beyond it is not.
        for (const point step : {point{1, 0}, point{-1, 0}, point{0, 1}, point{0, -1}}) {
            const point rim{c.x + r * step.x, c.y + r * step.y};
            const point beyond{c.x + (r + 1) * step.x, c.y + (r + 1) * step.y};
            EXPECT_TRUE(is_marker(image, rim)) << "rim at " << rim.x << "," << rim.y;
            EXPECT_FALSE(is_marker(image, beyond)) << "beyond the rim at " << beyond.x << "," << beyond.y;
        }
    }
};

// One press of a button, held, maybe moved, and released; what it sends
// comes from the gesture table.
struct gesture_case {
    const char* name;
    int button;
    double press_fx, press_fy;  // the press point, in fractions of the window
    int dx, dy;                 // where the release lies from the press, window pixels
    milliseconds hold;
};

// A click is held 60 ms, as a hand holds one, and as long as the input loop
// may need to take the press (let_the_input_loop_settle), so that the release
// finds it waiting.
const gesture_case gesture_cases[] = {
    {"LeftClickTaps", left_button, 0.3, 0.4, 0, 0, 60ms},
    {"LeftDragRightAndDownSwipes", left_button, 0.3, 0.4, 60, 90, 150ms},
    {"LeftHeldLongPressesLong", left_button, 0.3, 0.4, 0, 0, 1300ms},
    // The window holds the pointer from press to release: positions beyond
    // its edges go out as they are.
    {"LeftDragPastTheRightEdgeSwipesThere", left_button, 0.9, 0.5, 100, 10, 150ms},
    {"LeftDragPastTheLeftEdgeTapsThere", left_button, 0.1, 0.3, -100, -20, 150ms},
    {"RightClickIsBack", right_button, 0.5, 0.5, 0, 0, 60ms},
    {"RightHeldLongIsPower", right_button, 0.5, 0.5, 0, 0, 1300ms},
    {"MiddleClickIsHome", middle_button, 0.5, 0.5, 0, 0, 60ms},
    {"MiddleHeldLongIsALongHome", middle_button, 0.5, 0.5, 0, 0, 1300ms},
};

void PrintTo(const gesture_case& c, std::ostream* out) { *out << c.name; }

class Sends : public ::testing::TestWithParam<std::tuple<phone_case, gesture_case>>, protected mirror_session {
protected:
    void SetUp() override { start(std::get<0>(GetParam())); }
    void TearDown() override { stop(); }
};

TEST_P(Sends, ItsCommand) {
    const gesture_case& g = std::get<1>(GetParam());
    const point from = at(g.press_fx, g.press_fy);
    const point to{from.x + g.dx, from.y + g.dy};
    move(from);
    const steady_clock::time_point pressed = steady_clock::now();
    button(d(), g.button, true);
    if (g.dx != 0 || g.dy != 0) {
        std::this_thread::sleep_for(30ms);  // a drag's pace
        const int steps = 5;
        for (int i = 1; i <= steps; ++i) {
            pointer_to(d(), w, from.x + g.dx * i / steps, from.y + g.dy * i / steps);
            std::this_thread::sleep_for(10ms);  // a drag's pace
        }
        let_the_input_loop_settle();  // the release must find the loop waiting
    }
    std::this_thread::sleep_until(pressed + g.hold);
    const long held_ms = ms_since(pressed);
    button(d(), g.button, false);

    const std::vector<std::string> sent = final_inputs(1);
    ASSERT_EQ(sent.size(), 1u) << ::testing::PrintToString(sent);
    const sends what = rule_for(g.button, g.hold > 1s, g.dx > 0 || g.dy > 0);
    if (what == sends::long_press_swipe)
        expect_long_press(sent[0], from, held_ms);
    else  // the pointer stays where the release left it
        EXPECT_EQ(sent[0], release_call(what, phone.screen_pi, from, to, to));
}

INSTANTIATE_TEST_SUITE_P(Gestures, Sends,
                         ::testing::Combine(::testing::ValuesIn(phone_cases), ::testing::ValuesIn(gesture_cases)),
                         [](const ::testing::TestParamInfo<std::tuple<phone_case, gesture_case>>& info) {
                             return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param).name;
                         });

class Mirrored : public ::testing::TestWithParam<phone_case>, protected mirror_session {
protected:
    void SetUp() override { start(GetParam()); }
    void TearDown() override { stop(); }
};

TEST_P(Mirrored, WheelSwipesOnlyFromAReleaseToTheNextPress) {
    const point first = at(0.3, 0.4), second = at(0.6, 0.5), third = at(0.4, 0.7);
    move(first);
    notch(wheel_away);  // before any release
    let_the_input_loop_settle();
    button(d(), left_button, true);
    std::this_thread::sleep_for(60ms);
    button(d(), left_button, false);
    EXPECT_TRUE(sent(1));

    // Each command is in the phone's log once it has started; the loop then
    // flushes what queued meanwhile and is back at its wait.
    let_the_input_loop_settle();
    move(second);  // the pointer is read anew at each notch
    notch(wheel_away);
    EXPECT_TRUE(sent(2));
    let_the_input_loop_settle();
    notch(wheel_toward);
    EXPECT_TRUE(sent(3));
    let_the_input_loop_settle();

    move(third);
    button(d(), left_button, true);
    std::this_thread::sleep_for(60ms);
    notch(wheel_away);  // while the button is held
    let_the_input_loop_settle();
    button(d(), left_button, false);

    EXPECT_EQ(final_inputs(4), (std::vector<std::string>{tap(first), wheel_swipe(second, wheel_away),
                                                         wheel_swipe(second, wheel_toward), tap(third)}));
}

TEST_P(Mirrored, MarkersShowPressAndReleaseUntilTheNextFrame) {
    // Between two app columns, on plain wallpaper.
    const point press{static_cast<int>(phone.phone_width / 4 / phone.screen_pi), w.height * 2 / 5};
    const point release{press.x, press.y + w.height / 5};
    frames_every(1500);
    move(press);
    button(d(), left_button, true);
    ASSERT_TRUE(wait_until([&] { return is_marker(shot(), press); }, 1s)) << "press marker";
    expect_marker_disc(shot(), press);

    const int steps = 4;
    for (int i = 1; i <= steps; ++i) {
        pointer_to(d(), w, press.x, press.y + (release.y - press.y) * i / steps);
        std::this_thread::sleep_for(10ms);  // a drag's pace
    }
    let_the_input_loop_settle();
    button(d(), left_button, false);
    ASSERT_TRUE(wait_until([&] { return is_marker(shot(), release); }, 1s)) << "release marker";
    // The line stops short of the release point, where the fill starts, so
    // the release leaves a filled disc: every pixel inside its rim is marked,
    // and past the rim only the line is.
    const screen_image marked = shot();
    const int r = phone.phone_height / 100;
    int unmarked_inside = 0;
    for (int dy = -(r - 1); dy <= r - 1; ++dy)
        for (int dx = -(r - 1); dx <= r - 1; ++dx)
            if (dx * dx + dy * dy <= (r - 1) * (r - 1))
                unmarked_inside += !is_marker(marked, {release.x + dx, release.y + dy});
    EXPECT_EQ(unmarked_inside, 0) << "pixels inside the release disc left unfilled";
    EXPECT_TRUE(is_marker(marked, {press.x, (press.y + release.y) / 2})) << "the line";
    for (const point p : {point{release.x - r - 2, release.y}, point{release.x + r + 2, release.y},
                          point{release.x, release.y + r + 2}, point{release.x + r, release.y - r}})
        EXPECT_FALSE(is_marker(marked, p)) << "outside at " << p.x << "," << p.y;
    if (HasFailure()) save_png(marked, dir.file("markers.png"));

    set_phone({});
    EXPECT_TRUE(wait_until(
        [&] {
            const screen_image now = shot();
            return !is_marker(now, press) && !is_marker(now, release);
        },
        5s))
        << "a frame covers the markers";
}

TEST_P(Mirrored, ATapShowsOnThePhoneWhereTheClickWas) {
    const point click{static_cast<int>(phone.phone_width / 4 / phone.screen_pi), w.height / 2};
    move(click);
    button(d(), left_button, true);
    std::this_thread::sleep_for(60ms);
    button(d(), left_button, false);

    // The phone's red dot, found in a box around the click.
    const int reach = 25;
    long red = 0;
    double sum_x = 0, sum_y = 0;
    screen_image image;
    const bool shown = wait_until(
        [&] {
            image = shot();
            red = 0;
            sum_x = sum_y = 0;
            for (int y = click.y - reach; y <= click.y + reach; ++y)
                for (int x0 = click.x - reach; x0 <= click.x + reach; ++x0) {
                    const uint32_t p = image.at(x0, y);
                    if ((p >> 16) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60) {
                        ++red;
                        sum_x += x0;
                        sum_y += y;
                    }
                }
            return red >= 60;
        },
        5s);
    ASSERT_TRUE(shown) << red << " red pixels near the click";
    EXPECT_NEAR(sum_x / red, click.x, 1.5);
    EXPECT_NEAR(sum_y / red, click.y, 1.5);
    if (HasFailure()) save_png(image, dir.file("tap.png"));
}

// After a short middle click the next message is dropped unseen: a press then
// draws nothing, and its release is measured from the middle click's press.
TEST_P(Mirrored, TheMessageAfterAShortMiddleClickIsSwallowed) {
    const point middle_press = at(0.3, 0.3), middle_release = at(0.5, 0.5), left_release = at(0.2, 0.2);
    move(middle_press);
    const steady_clock::time_point middle_pressed = steady_clock::now();
    button(d(), middle_button, true);
    std::this_thread::sleep_for(40ms);
    move(middle_release);
    button(d(), middle_button, false);
    ASSERT_TRUE(sent(1));
    EXPECT_EQ(inputs()[0], release_call(sends::home, phone.screen_pi, middle_press, middle_release, middle_release));

    ASSERT_TRUE(wait_until([&] { return !is_marker(shot(), middle_release); }, 5s)) << "a frame covers the marker";
    frames_every(3000);
    std::this_thread::sleep_until(middle_pressed + 700ms);

    // The press is the very next message: the pointer stays where it is.
    const steady_clock::time_point left_pressed = steady_clock::now();
    button(d(), left_button, true);
    // Nothing is to show. A press that the loop took would have its marker
    // drawn at once and shown by the window thread right after, within the
    // settle's 60 ms (frames come 3 s apart here), which 200 ms covers.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(is_marker(shot(), middle_release)) << "no press marker";
    move(left_release);  // up and left of the middle click's press
    std::this_thread::sleep_until(left_pressed + 1100ms);
    const long held_ms = ms_since(middle_pressed);
    button(d(), left_button, false);
    EXPECT_TRUE(wait_until([&] { return is_marker(shot(), left_release); }, 1s)) << "release marker";

    const std::vector<std::string> sent = final_inputs(2);
    ASSERT_EQ(sent.size(), 2u) << ::testing::PrintToString(sent);
    expect_long_press(sent[1], middle_press, held_ms);
}

INSTANTIATE_TEST_SUITE_P(Gestures, Mirrored, ::testing::ValuesIn(phone_cases),
                         [](const ::testing::TestParamInfo<phone_case>& info) { return info.param.name; });

}  // namespace
