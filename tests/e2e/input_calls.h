// What a gesture on the mirror window must send the phone, worked out apart
// from the program's input code: the gesture table and the calls as the
// simulated phone logs them (its arguments, one blank apart). The gesture
// tests and the soak both expect their calls from here.
#pragma once

#include <string>

namespace e2e {

enum class sends { tap, drag_swipe, long_press_swipe, back, power, home, long_home, wheel_down, wheel_up };

// X buttons, as XTest presses them.
constexpr int left_button = 1, middle_button = 2, right_button = 3;
constexpr int wheel_away = 4, wheel_toward = 5;

// What a button's release sends: held long is held more than a second;
// moved is a release further right or further down than its press.
sends rule_for(int button, bool held_long, bool moved);

struct point {
    int x, y;
};

// The call for a release: `press` and `release` are the points in window
// pixels, `pointer` the pointer when the release is sent (a tap goes there).
// A long-press swipe's duration is the program's own measure of the hold,
// so its call ends after the coordinates and their blank: compare the
// duration apart (long_press_duration).
std::string release_call(sends what, double pi, point press, point release, point pointer);
// The call for a wheel notch after a release, with the pointer at `pointer`.
std::string wheel_call(int wheel_button, double pi, int phone_height, point pointer);

// A long-press call's duration in milliseconds, when the call starts with
// the long-press swipe at `press`; -1 otherwise.
long long_press_duration(const std::string& call, double pi, point press);

}  // namespace e2e
