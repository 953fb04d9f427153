// Gesture decisions and input command texts: pure functions of values, so
// the input loop's rules can be checked without a window.
#pragma once

#include <cstddef>

#include "platform/kit/mouse_msg.h"

// What the loop remembers between messages.
struct gesture_state {
    bool armed = false;  // commands go out only from a release to the next press
    bool long_press = false;
    bool moved = false;
    double hold_time = 0.0;  // seconds
    long press_time = 0;     // clock milliseconds
    int press_x = 0, press_y = 0;
    long release_time = 0;
    int release_x = 0, release_y = 0;
};

enum class gesture {
    none,
    long_press_swipe,  // left held long, not moved
    drag_swipe,        // left short, moved
    tap,               // left otherwise
    power,             // right held long, not moved
    back,              // right otherwise
    wheel_down,        // a notch away from the user
    wheel_up,          // a notch toward the user
    home_long,         // middle held long
    home,              // middle otherwise
};

constexpr size_t command_size = 100;
constexpr double long_press_seconds = 1.0;
constexpr int drag_swipe_ms = 130;
constexpr int wheel_notch = 120;

void note_press(gesture_state& state, long now, int x, int y);
void note_release(gesture_state& state, long now, int x, int y);

// What a message sends, given the flags of the last release. The message is
// read through the kit's predicates and its wheel delta alone.
gesture decide_gesture(const gesture_state& state, const mouse_msg& msg);

// Whether the command is sent at the pointer position read anew.
bool uses_pointer(gesture g);

// Formats the command for `g` into `command` (at most command_size bytes with
// its terminating zero; a longer text is cut). pointer_x/y are the window
// position read anew, pi is screen_pi and height the phone's height.
void format_gesture(char (&command)[command_size], const char* prefix, gesture g, const gesture_state& state,
                    int pointer_x, int pointer_y, double pi, int height);
