/*
 * Works out the adb argument text that a gesture should produce. A table turns button, hold and
 * movement into a kind of call, and that kind is then written out with window points multiplied by
 * pi into phone coordinates. The long-press text is also used in reverse, as the prefix that a
 * logged call must have before its duration is read.
 */
#include "tests/e2e/input_calls.h"

#include <cstdio>
#include <cstdlib>

namespace e2e {

namespace {

struct gesture_rule {
    int button;
    bool held_long, moved;
    sends what;
};

// Every button with each of held long and moved.
const gesture_rule gesture_table[] = {
    {left_button, true, false, sends::long_press_swipe},
    {left_button, false, true, sends::drag_swipe},
    {left_button, false, false, sends::tap},
    {left_button, true, true, sends::tap},
    {right_button, true, false, sends::power},
    {right_button, false, false, sends::back},
    {right_button, false, true, sends::back},
    {right_button, true, true, sends::back},
    {middle_button, true, false, sends::long_home},
    {middle_button, true, true, sends::long_home},
    {middle_button, false, false, sends::home},
    {middle_button, false, true, sends::home},
};

// Calls are compared as text, so the six decimals of %f matter: window x 281 at pi 1.92 gives
// 539.520000.
std::string decimal(double phone_coordinate) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", phone_coordinate);
    return text;
}

std::string scaled(int window_coordinate, double pi) { return decimal(window_coordinate * pi); }

std::string swipe(double pi, point a, point b) {
    return "shell input swipe " + scaled(a.x, pi) + " " + scaled(a.y, pi) + " " + scaled(b.x, pi) + " " +
           scaled(b.y, pi);
}

}  // namespace

sends rule_for(int button, bool held_long, bool moved) {
    for (const gesture_rule& rule : gesture_table)
        if (rule.button == button && rule.held_long == held_long && rule.moved == moved) return rule.what;
    // Wheel buttons have no row in the table, so asking for one ends the whole test process.
    std::fprintf(stderr, "no gesture rule for button %d\n", button);
    std::abort();
}

std::string release_call(sends what, double pi, point press, point release, point pointer) {
    switch (what) {
        case sends::tap: return "shell input tap " + scaled(pointer.x, pi) + " " + scaled(pointer.y, pi);
        case sends::drag_swipe: return swipe(pi, press, release) + " 130";
        // Both ends are the press point, and the trailing blank is where the duration follows.
        case sends::long_press_swipe: return swipe(pi, press, press) + " ";
        case sends::back: return "shell input keyevent 4";
        case sends::power: return "shell input keyevent 26";
        case sends::home: return "shell input keyevent 3";
        case sends::long_home: return "shell input keyevent --longpress 3";
        case sends::wheel_down:
        case sends::wheel_up: break;
    }
    return "(a wheel notch sends no release call)";
}

// The swipe starts at the pointer and runs phone_height / pi phone pixels, downwards for
// wheel_away, otherwise upwards. With pi 1.92, height 1920 and pointer y 500 it goes from 960 to
// 1960 or to -40, as nothing clamps the end.
std::string wheel_call(int wheel_button, double pi, int phone_height, point pointer) {
    const double y = pointer.y * pi;
    const double length = phone_height / pi;
    return "shell input swipe " + scaled(pointer.x, pi) + " " + decimal(y) + " " + scaled(pointer.x, pi) + " " +
           decimal(wheel_button == wheel_away ? y + length : y - length);
}

long long_press_duration(const std::string& call, double pi, point press) {
    const std::string start = release_call(sends::long_press_swipe, pi, press, press, press);
    // Equal sizes mean that the call stops before any duration.
    if (call.compare(0, start.size(), start) != 0 || call.size() == start.size()) return -1;
    char* end = nullptr;
    const long duration = std::strtol(call.c_str() + start.size(), &end, 10);
    // Text left over after the number makes the call count as no match.
    return *end == '\0' ? duration : -1;
}

}  // namespace e2e
