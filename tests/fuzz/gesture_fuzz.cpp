// The gesture rules fed any run of mouse messages, clock readings and
// pointer positions, exactly as the input loop feeds them: every command is
// shorter than its buffer and of the form its gesture sends; a command is
// cut at the buffer's end only for inputs that the program can't meet.
//
// What the program can meet: window coordinates within +-100000, clock
// readings that never go back (CLOCK_MONOTONIC milliseconds), the phone's
// height of four digits at most (the probe's fields), and screen_pi 2.0 or
// the scale rule's factor for a display at least 1000 pixels high. Past
// that, inputs range as far as the arithmetic stays defined.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "input/gesture.h"

namespace {

const char* const prefix = ".\\tool\\adb shell input";

void require(bool holds) {
    if (!holds) std::abort();
}

struct limits {
    bool reachable;
    int coordinate;  // largest distance from 0
    long long time;  // largest clock reading, and largest step
};

constexpr limits reachable{true, 100000, 1LL << 40};
constexpr limits extreme{false, (1 << 30) - 1, 1LL << 61};  // differences stay in range

// A number as printf's "%4f" writes it: right-aligned in four, finite or not.
bool match_float(const char*& s, bool finite_only) {
    const char* start = s;
    while (*s == ' ') ++s;
    const char* number = s;
    if (*s == '-') ++s;
    if (!finite_only && (std::strncmp(s, "inf", 3) == 0 || std::strncmp(s, "nan", 3) == 0)) {
        s += 3;
    } else {
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
        while (std::isdigit(static_cast<unsigned char>(*s))) ++s;
        if (*s++ != '.') return false;
        for (int i = 0; i < 6; ++i, ++s)
            if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
        if (s - number < 8) return false;
    }
    return s - start >= 4 && (number == start || s - start == 4);  // pads only up to four
}

// An int as "%4d" writes it.
bool match_int(const char*& s) {
    const char* start = s;
    while (*s == ' ') ++s;
    const char* number = s;
    if (*s == '-') ++s;
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    if (*s == '0' && std::isdigit(static_cast<unsigned char>(s[1]))) return false;
    while (std::isdigit(static_cast<unsigned char>(*s))) ++s;
    return s - start >= 4 && (number == start || s - start == 4);
}

// A text against a pattern of literal bytes, %f and %d.
bool matches(const char* s, const char* pattern, bool finite_only) {
    while (*pattern) {
        if (pattern[0] == '%' && pattern[1] == 'f') {
            if (!match_float(s, finite_only)) return false;
            pattern += 2;
        } else if (pattern[0] == '%' && pattern[1] == 'd') {
            if (!match_int(s)) return false;
            pattern += 2;
        } else if (*s++ != *pattern++) {
            return false;
        }
    }
    return *s == '\0';
}

const char* form_of(gesture g) {
    switch (g) {
        case gesture::long_press_swipe:
        case gesture::drag_swipe: return " swipe %f %f %f %f %d";
        case gesture::tap: return " tap %f %f";
        case gesture::power: return " keyevent  26";
        case gesture::back: return " keyevent 4";
        case gesture::wheel_down:
        case gesture::wheel_up: return " swipe %f %f %f %f";
        case gesture::home_long: return "  keyevent --longpress 3";
        case gesture::home: return "  keyevent  3";
        case gesture::none: break;
    }
    std::abort();
}

double screen_pi_for(FuzzedDataProvider& in, const limits& range, int height) {
    if (range.reachable) {
        const int display = in.ConsumeIntegralInRange(1000, 9999);
        return height > display ? static_cast<double>(height) / display : 2.0;
    }
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: return std::numeric_limits<double>::infinity();
        case 1: return std::numeric_limits<double>::quiet_NaN();
        case 2: return -in.ConsumeFloatingPoint<double>();
        default: return in.ConsumeFloatingPoint<double>();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const limits& range = in.ConsumeBool() ? reachable : extreme;
    const int height = range.reachable ? in.ConsumeIntegralInRange(0, 9999) : in.ConsumeIntegral<int>();
    const double pi = screen_pi_for(in, range, height);
    const auto coordinate = [&] { return in.ConsumeIntegralInRange(-range.coordinate, range.coordinate); };
    long long now = in.ConsumeIntegralInRange(range.reachable ? 0 : -range.time, range.time);

    gesture_state state;
    char command[command_size];
    char uncut[command_size];
    bool drop_next = false;
    while (in.remaining_bytes() > 0) {
        mouse_msg msg;
        msg.kind = static_cast<mouse_msg_kind>(in.ConsumeIntegralInRange(0, 4));
        msg.button = static_cast<mouse_button>(in.ConsumeIntegralInRange(0, 3));
        msg.wheel = in.ConsumeBool() ? (in.ConsumeBool() ? wheel_notch : -wheel_notch) : in.ConsumeIntegral<int>();
        const long long step = in.ConsumeIntegralInRange(range.reachable ? 0 : -range.time, range.time);
        now = std::max(-range.time, std::min(range.time, now + step));
        const int x = coordinate(), y = coordinate();
        if (drop_next) {  // the message after a short middle click
            drop_next = false;
            continue;
        }
        if (msg.is_down()) note_press(state, static_cast<long>(now), x, y);
        if (msg.is_up()) note_release(state, static_cast<long>(now), x, y);
        const gesture g = decide_gesture(state, msg);
        if (g == gesture::none) continue;
        int pointer_x = 0, pointer_y = 0;
        if (uses_pointer(g)) pointer_x = coordinate(), pointer_y = coordinate();
        format_gesture(command, prefix, g, state, pointer_x, pointer_y, pi, height);
        // The same command after an empty prefix has room for 22 more bytes:
        // where the two differ after their prefixes, the command was cut.
        format_gesture(uncut, "", g, state, pointer_x, pointer_y, pi, height);
        require(memchr(command, 0, sizeof command) != nullptr);
        const size_t prefix_length = std::strlen(prefix);
        require(std::strncmp(command, prefix, prefix_length) == 0);
        const bool cut = std::strcmp(command + prefix_length, uncut) != 0;
        if (cut) {
            require(!range.reachable);
        } else {
            require(matches(command + prefix_length, form_of(g), range.reachable));
        }
        drop_next = g == gesture::home;
    }
    return 0;
}
