// Random gestures on the mirror window through real pointer events, and the
// input call each must make the phone log, from the gesture table that the
// end-to-end tests use too.
#pragma once

#include <random>
#include <string>

#include "tests/e2e/harness.h"
#include "tests/e2e/input_calls.h"

struct planned_gesture {
    const char* name = "";
    int button = 1;      // X buttons: 1 left, 2 middle, 3 right, 4 and 5 the wheel
    int x0 = 0, y0 = 0;  // press point, or the pointer for a wheel notch
    int x1 = 0, y1 = 0;  // release point
    int hold_ms = 0;
    bool held_long = false;
};

// A gesture that must send a command: no wheel notch while nothing is armed
// (before the first release, or from a press until its release).
planned_gesture plan_gesture(std::mt19937& rng, int window_width, int window_height, bool armed);

// The call the phone must log: for a long press the program measures the
// hold itself, so the duration is compared within a tolerance.
struct expected_call {
    std::string text;
    bool measured_duration = false;
};
bool matches(const expected_call& expected, const std::string& logged);

struct performed_gesture {
    e2e::sends sent = e2e::sends::tap;
    expected_call call;
};

// Moves, presses, holds and releases (or turns the wheel) as a user would,
// with pauses that keep each message from being flushed by the input loop.
// `armed` follows the loop's: set by a release, cleared by a press.
performed_gesture perform(Display* display, const e2e::window_info& window, const planned_gesture& plan, bool& armed,
                          double pi, int phone_height);

// After a short middle click the loop drops the next mouse message: give it one.
void feed_dropped_message(Display* display, const e2e::window_info& window, const planned_gesture& plan);
