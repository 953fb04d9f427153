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

struct gesture_kind {
    const char* name;
    int weight;
    gesture intended;
    int button;
    bool held_long;
    stroke motion;
};

// Long holds are few: each costs more than a second.
const std::vector<gesture_kind> kinds = {
    {"left click", 28, gesture::tap, 1, false, stroke::none},
    {"left drag right or down", 18, gesture::drag_swipe, 1, false, stroke::forward},
    {"left drag left or up", 5, gesture::tap, 1, false, stroke::back},
    {"left long press", 2, gesture::long_press_swipe, 1, true, stroke::none},
    {"left long drag", 1, gesture::tap, 1, true, stroke::forward},
    {"right click", 10, gesture::back, 3, false, stroke::none},
    {"right drag", 2, gesture::back, 3, false, stroke::forward},
    {"right long press", 1, gesture::power, 3, true, stroke::none},
    {"middle click", 8, gesture::home, 2, false, stroke::none},
    {"middle long press", 1, gesture::home_long, 2, true, stroke::back},
    {"wheel away", 12, gesture::wheel_down, 4, false, stroke::none},
    {"wheel toward", 12, gesture::wheel_up, 5, false, stroke::none},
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

button_kind button_of(int x_button) {
    switch (x_button) {
        case 1: return button_kind::left;
        case 2: return button_kind::middle;
        case 3: return button_kind::right;
        default: return button_kind::none;
    }
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The command as the phone logs it: its arguments after the program, one
// blank apart (the commands hold no quotes, so blanks alone separate them).
std::string log_form(const char* command) {
    const std::vector<std::string> words = words_of(command);
    std::string out;
    for (size_t i = 1; i < words.size(); ++i) out += (i > 1 ? " " : "") + words[i];
    return out;
}

}  // namespace

planned_gesture plan_gesture(std::mt19937& rng, int window_width, int window_height, bool armed) {
    int total = 0;
    for (const gesture_kind& k : kinds)
        if (armed || k.button < 4) total += k.weight;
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
    plan.intended = kind->intended;
    plan.button = kind->button;
    int dx, dy;
    stroke_offsets(rng, kind->motion, dx, dy);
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
    if (!std::equal(want.begin(), want.end() - 1, got.begin())) return false;
    return std::abs(std::atoi(want.back().c_str()) - std::atoi(got.back().c_str())) <= duration_tolerance_ms;
}

performed_gesture perform(Display* display, const e2e::window_info& window, const planned_gesture& plan,
                          gesture_state& model, double pi, int phone_height) {
    e2e::pointer_to(display, window, plan.x0, plan.y0);
    sleep_ms(settle_ms);
    performed_gesture out;
    if (plan.button >= 4) {
        e2e::button(display, plan.button, true);
        e2e::button(display, plan.button, false);
        const int delta = plan.button == 4 ? wheel_notch : -wheel_notch;
        out.decided = decide_gesture(model, message_kind::wheel, button_kind::none, delta);
    } else {
        e2e::button(display, plan.button, true);
        const steady_clock::time_point pressed = steady_clock::now();
        note_press(model, 0, plan.x0, plan.y0);
        if (plan.x1 != plan.x0 || plan.y1 != plan.y0) {
            sleep_ms(settle_ms);
            for (int step = 1; step <= drag_steps; ++step) {
                e2e::pointer_to(display, window, plan.x0 + (plan.x1 - plan.x0) * step / drag_steps,
                                plan.y0 + (plan.y1 - plan.y0) * step / drag_steps);
                sleep_ms(10);
            }
            sleep_ms(settle_ms);
        }
        std::this_thread::sleep_until(pressed + milliseconds(plan.hold_ms));
        e2e::button(display, plan.button, false);
        const long held = static_cast<long>(
            std::chrono::duration_cast<milliseconds>(steady_clock::now() - pressed).count());
        note_release(model, held, plan.x1, plan.y1);
        out.decided = decide_gesture(model, message_kind::release, button_of(plan.button), 0);
    }
    char command[command_size];
    const int pointer_x = plan.button >= 4 ? plan.x0 : plan.x1;
    const int pointer_y = plan.button >= 4 ? plan.y0 : plan.y1;
    format_gesture(command, ".\\tool\\adb shell input", out.decided, model, pointer_x, pointer_y, pi, phone_height);
    out.call.text = log_form(command);
    out.call.measured_duration = out.decided == gesture::long_press_swipe;
    return out;
}

void feed_dropped_message(Display* display, const e2e::window_info& window, const planned_gesture& plan) {
    e2e::pointer_to(display, window, plan.x1 + (plan.x1 > margin ? -1 : 1), plan.y1);
    sleep_ms(settle_ms);
}
