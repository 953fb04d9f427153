// What the phone remembers between invocations: the page it shows, the
// marks that inputs left on it, and how many screenshots were taken.
#pragma once

#include <string>
#include <vector>

enum class page { home, back, off };
enum class key { home, back, power };

struct point {
    double x = 0;
    double y = 0;
};

struct stroke {
    point from;
    point to;
};

struct phone_state {
    page current = page::home;
    long long shots = 0;
    std::vector<point> dots;      // taps since the last page change, oldest first
    std::vector<stroke> strokes;  // swipes since the last page change, oldest first
};

constexpr size_t max_marks = 64;

void add_tap(phone_state& state, point at);
void add_swipe(phone_state& state, stroke line);
// Home goes home, Back to the second page, Power toggles the screen off.
void press_key(phone_state& state, key pressed);

std::string format_state(const phone_state& state);
// Lines it does not understand are skipped: a damaged file still loads.
phone_state parse_state(const std::string& text);
