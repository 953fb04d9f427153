/*
 * Plays random mouse gestures on a window and works out the call each one should put in the log.
 * plan_gesture() only draws numbers, perform() sends the events and fills in the expected call,
 * and matches() compares that call with a logged one. The caller's armed flag links the first two:
 * perform() clears it at a button press and sets it again at the release, and plan_gesture()
 * leaves out the wheel while it is false.
 */
#include "tests/soak/gesture_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Long enough for the input loop to take one message before the next comes,
// since it flushes whatever arrives while it handles one.
constexpr int settle_ms = 30;
constexpr int margin = 12;      // keeps the marker discs inside the window
constexpr int max_stroke = 60;  // window pixels a drag moves at most
constexpr int drag_steps = 4;
// The program measures a long press itself, from the press it handled to the
// release it handled; the driver's own measure differs by scheduling delays.
constexpr int duration_tolerance_ms = 300;

enum class stroke { none, forward, back };  // forward: right or down; back: left or up

// Weights are relative shares. They add up to 100 with the wheel and to 76 without it, so a left
// click comes up 28 times in 100 or 28 in 76.
struct gesture_kind {
    const char* name;
    int weight;
    int button;
    bool held_long;
    stroke motion;
};

// Long holds are few: each costs more than a second.
const std::vector<gesture_kind> kinds = {
    {"left click", 28, e2e::left_button, false, stroke::none},
    {"left drag right or down", 18, e2e::left_button, false, stroke::forward},
    {"left drag left or up", 5, e2e::left_button, false, stroke::back},
    {"left long press", 2, e2e::left_button, true, stroke::none},
    {"left long drag", 1, e2e::left_button, true, stroke::forward},
    {"right click", 10, e2e::right_button, false, stroke::none},
    {"right drag", 2, e2e::right_button, false, stroke::forward},
    {"right long press", 1, e2e::right_button, true, stroke::none},
    {"middle click", 8, e2e::middle_button, false, stroke::none},
    {"middle long press", 1, e2e::middle_button, true, stroke::back},
    {"wheel away", 12, e2e::wheel_away, false, stroke::none},
    {"wheel toward", 12, e2e::wheel_toward, false, stroke::none},
};

int uniform(std::mt19937& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

void sleep_ms(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

// The offsets of a stroke: at least one of them nonzero, both of one sign.
void stroke_offsets(std::mt19937& rng, stroke motion, int& dx, int& dy) {
    dx = dy = 0;
    if (motion == stroke::none) return;
    const int shape = uniform(rng, 0, 2);  // along x, along y, or both
    if (shape != 1) dx = uniform(rng, 1, max_stroke);
    if (shape != 0) dy = uniform(rng, 1, max_stroke);
    if (motion == stroke::back) {
        dx = -dx;
        dy = -dy;
    }
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace

planned_gesture plan_gesture(std::mt19937& rng, int window_width, int window_height, bool armed) {
    int total = 0;
    for (const gesture_kind& k : kinds)
        if (armed || k.button < 4) total += k.weight;
    // Walks the table, taking off each weight until the pick falls inside one: 50 becomes 22 after
    // the left click, then 4, which is below 5 and gives the left drag left or up. The loop must
    // skip the same kinds as the sum above, or the shares shift.
    int pick = uniform(rng, 0, total - 1);
    const gesture_kind* kind = &kinds.front();
    for (const gesture_kind& k : kinds) {
        if (!armed && k.button >= 4) continue;
        if (pick < k.weight) {
            kind = &k;
            break;
        }
        pick -= k.weight;
    }
    planned_gesture plan;
    plan.name = kind->name;
    plan.button = kind->button;
    plan.held_long = kind->held_long;
    int dx, dy;
    stroke_offsets(rng, kind->motion, dx, dy);
    // Shrinks the range of the start by the stroke, so that both ends keep the margin: with dx =
    // -60 the start is at least 72 and the end at least 12. The range must not be empty, so a 60
    // pixel stroke needs a window at least 85 pixels wide.
    plan.x0 = uniform(rng, margin + std::max(0, -dx), window_width - 1 - margin - std::max(0, dx));
    plan.y0 = uniform(rng, margin + std::max(0, -dy), window_height - 1 - margin - std::max(0, dy));
    plan.x1 = plan.x0 + dx;
    plan.y1 = plan.y0 + dy;
    plan.hold_ms = kind->held_long ? uniform(rng, 1200, 1400) : uniform(rng, 40, 150);
    return plan;
}

bool matches(const expected_call& expected, const std::string& logged) {
    if (!expected.measured_duration) return expected.text == logged;
    const std::vector<std::string> want = words_of(expected.text), got = words_of(logged);
    if (want.size() != got.size() || want.empty()) return false;
    // All words but the last must be equal; the last is the duration, so 1250 matches 1400 but not
    // 1600.
    if (!std::equal(want.begin(), want.end() - 1, got.begin())) return false;
    return std::abs(std::atoi(want.back().c_str()) - std::atoi(got.back().c_str())) <= duration_tolerance_ms;
}

performed_gesture perform(Display* display, const e2e::window_info& window, const planned_gesture& plan, bool& armed,
                          double pi, int phone_height) {
    e2e::pointer_to(display, window, plan.x0, plan.y0);
    sleep_ms(settle_ms);
    performed_gesture out;
    // A wheel turn is a press and release with no hold, and leaves armed as it was.
    if (plan.button == e2e::wheel_away || plan.button == e2e::wheel_toward) {
        e2e::button(display, plan.button, true);
        e2e::button(display, plan.button, false);
        out.sent = plan.button == e2e::wheel_away ? e2e::sends::wheel_down : e2e::sends::wheel_up;
        out.call.text = e2e::wheel_call(plan.button, pi, phone_height, {plan.x0, plan.y0});
        return out;
    }
    e2e::button(display, plan.button, true);
    armed = false;
    const steady_clock::time_point pressed = steady_clock::now();
    if (plan.x1 != plan.x0 || plan.y1 != plan.y0) {
        sleep_ms(settle_ms);
        for (int step = 1; step <= drag_steps; ++step) {
            // Multiplying before dividing makes the last step land exactly on the end point: a
            // stroke of 10 moves to 2, 5, 7 and 10.
            e2e::pointer_to(display, window, plan.x0 + (plan.x1 - plan.x0) * step / drag_steps,
                            plan.y0 + (plan.y1 - plan.y0) * step / drag_steps);
            sleep_ms(10);
        }
        sleep_ms(settle_ms);
    }
    // Counted from the press, so the time spent dragging is part of the hold. A drag takes at
    // least 100 ms, and a shorter planned hold then adds no wait.
    std::this_thread::sleep_until(pressed + milliseconds(plan.hold_ms));
    e2e::button(display, plan.button, false);
    const long held =
        static_cast<long>(std::chrono::duration_cast<milliseconds>(steady_clock::now() - pressed).count());
    armed = true;
    // Only movement right or down counts: a stroke of -20, -5 goes to rule_for() as not moved.
    const bool moved = plan.x1 > plan.x0 || plan.y1 > plan.y0;
    out.sent = e2e::rule_for(plan.button, plan.held_long, moved);
    const e2e::point press{plan.x0, plan.y0}, release{plan.x1, plan.y1};
    out.call.text = e2e::release_call(out.sent, pi, press, release, release);  // the pointer stays at the release
    // The time really held, not the planned one, becomes the last word, which matches() then
    // compares with a tolerance.
    if (out.sent == e2e::sends::long_press_swipe) {
        out.call.text += std::to_string(held);
        out.call.measured_duration = true;
    }
    return out;
}

void feed_dropped_message(Display* display, const e2e::window_info& window, const planned_gesture& plan) {
    // One pixel to the left, or to the right when the end is at the margin, so the pointer really
    // moves and stays inside the margin.
    e2e::pointer_to(display, window, plan.x1 + (plan.x1 > margin ? -1 : 1), plan.y1);
    sleep_ms(settle_ms);
}
