/*
 * Turns a press and a release into a gesture, and the gesture into the text of an adb input
 * command. A press records its place and disarms the state; the release measures the hold and the
 * movement and arms it again. The decision reads those flags, both for the release message itself
 * and for wheel messages after it, so a release has to be noted before its decision is asked for.
 */
#include "input/gesture.h"

#include <climits>
#include <cstdio>

void note_press(gesture_state& state, long now, int x, int y) {
    state.press_time = now;
    state.press_x = x;
    state.press_y = y;
    // Until the release, every decision is none, so a wheel turned while a button is down sends
    // nothing.
    state.armed = false;
    state.long_press = false;
    state.moved = false;
}

void note_release(gesture_state& state, long now, int x, int y) {
    state.release_time = now;
    state.release_x = x;
    state.release_y = y;
    // A press at 5000 and a release at 6200 give 1.2 seconds, a long press; exactly 1000 ms apart
    // is still a short one.
    state.hold_time = static_cast<double>(state.release_time - state.press_time) / 1000.0;
    state.long_press = state.hold_time > long_press_seconds;
    state.moved = (state.release_x - state.press_x > 0) || (state.release_y - state.press_y > 0);
    state.armed = true;
}

gesture decide_gesture(const gesture_state& state, const mouse_msg& msg) {
    if (!state.armed) return gesture::none;
    if (msg.is_wheel()) {
        if (msg.wheel == wheel_notch) return gesture::wheel_down;
        if (msg.wheel == -wheel_notch) return gesture::wheel_up;
        return gesture::none;
    }
    if (!msg.is_up()) return gesture::none;
    if (msg.is_left()) {
        if (state.long_press && !state.moved) return gesture::long_press_swipe;
        if (!state.long_press && state.moved) return gesture::drag_swipe;
        // Reached by a short click that didn't move and also by a long hold that did.
        return gesture::tap;
    }
    if (msg.is_right()) return state.long_press && !state.moved ? gesture::power : gesture::back;
    if (msg.is_mid()) return state.long_press ? gesture::home_long : gesture::home;
    return gesture::none;
}

// These are the gestures whose text uses pointer_x and pointer_y; the input loop passes zeros for
// the others, so a new gesture using the pointer must be added here.
bool uses_pointer(gesture g) { return g == gesture::tap || g == gesture::wheel_down || g == gesture::wheel_up; }

namespace {

// The hold time in whole milliseconds, truncated; bounded so that a clock
// that jumped can't overflow the conversion.
int hold_milliseconds(double hold_time) {
    const double ms = hold_time * 1000.0;
    // Written as a negated comparison so that a NaN also ends here and never reaches the cast.
    if (!(ms < static_cast<double>(INT_MAX))) return INT_MAX;
    if (!(ms > static_cast<double>(INT_MIN))) return INT_MIN;
    return static_cast<int>(ms);
}

}  // namespace

void format_gesture(char (&command)[command_size], const char* prefix, gesture g, const gesture_state& state,
                    int pointer_x, int pointer_y, double pi, int height) {
    // Window positions become phone pixels: with pi 1.5 a press at 100, 200 is sent as 150.000000
    // 300.000000.
    const double px = state.press_x * pi, py = state.press_y * pi;
    const double x = pointer_x * pi, y = pointer_y * pi;
    switch (g) {
        case gesture::long_press_swipe:
            // Start and end are the same point, so the swipe's duration makes it a press held in
            // place.
            std::snprintf(command, command_size, "%s swipe %4f %4f %4f %4f %4d", prefix, px, py, px, py,
                          hold_milliseconds(state.hold_time));
            break;
        case gesture::drag_swipe:
            std::snprintf(command, command_size, "%s swipe %4f %4f %4f %4f %4d", prefix, px, py, state.release_x * pi,
                          state.release_y * pi, drag_swipe_ms);
            break;
        case gesture::tap: std::snprintf(command, command_size, "%s tap %4f %4f", prefix, x, y); break;
        case gesture::power: std::snprintf(command, command_size, "%s keyevent  26", prefix); break;
        case gesture::back: std::snprintf(command, command_size, "%s keyevent 4", prefix); break;
        case gesture::wheel_down:
            std::snprintf(command, command_size, "%s swipe %4f %4f %4f %4f", prefix, x, y, x, y + height / pi);
            break;
        case gesture::wheel_up:
            std::snprintf(command, command_size, "%s swipe %4f %4f %4f %4f", prefix, x, y, x, y - height / pi);
            break;
        case gesture::home_long: std::snprintf(command, command_size, "%s  keyevent --longpress 3", prefix); break;
        case gesture::home: std::snprintf(command, command_size, "%s  keyevent  3", prefix); break;
        case gesture::none: command[0] = '\0'; break;
    }
}
