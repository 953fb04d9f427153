// Random gestures on the mirror window through real pointer events, and the
// input call each must make the phone log.
#pragma once

#include <random>
#include <string>

#include "input/gesture.h"
#include "tests/e2e/harness.h"

struct planned_gesture {
    const char* name = "";
    gesture intended = gesture::none;
    int button = 1;        // X buttons: 1 left, 2 middle, 3 right, 4 and 5 the wheel
    int x0 = 0, y0 = 0;    // press point, or the pointer for a wheel notch
    int x1 = 0, y1 = 0;    // release point
    int hold_ms = 0;
};

// A gesture that must send a command: no wheel notch while nothing is armed.
planned_gesture plan_gesture(std::mt19937& rng, int window_width, int window_height, bool armed);

// The call the phone must log: for a long press the program measures the
// hold itself, so the duration is compared within a tolerance.
struct expected_call {
    std::string text;
    bool measured_duration = false;
};
bool matches(const expected_call& expected, const std::string& logged);

struct performed_gesture {
    gesture decided = gesture::none;  // what the input loop's rules make of it
    expected_call call;
};

// Moves, presses, holds and releases (or turns the wheel) as a user would,
// with pauses that keep each message from being flushed by the input loop.
// `model` follows the loop's gesture state.
performed_gesture perform(Display* display, const e2e::window_info& window, const planned_gesture& plan,
                          gesture_state& model, double pi, int phone_height);

// After a short middle click the loop drops the next mouse message: give it one.
void feed_dropped_message(Display* display, const e2e::window_info& window, const planned_gesture& plan);
