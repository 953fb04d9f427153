/*
 * Applies inputs to the phone's state in memory and turns that state into text and back, one
 * tagged line for each fact. Loading puts marks back through add_tap and add_swipe, so a file is
 * held to the same limit as live input. Key presses change the page through go_to, which drops the
 * marks, while parse_state sets the page directly and so keeps marks that stand before the `page`
 * line.
 */
#include "phone_state.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace {

// Keeps the newest max_marks items: the 65th pushes out the first. Lists grow only through here,
// one item at a time, so one erase is enough.
template <typename T>
void push_limited(std::vector<T>& list, const T& item) {
    list.push_back(item);
    if (list.size() > max_marks) list.erase(list.begin());
}

// Going to the page already shown changes nothing, so Home pressed on the home page keeps its
// marks.
void go_to(phone_state& state, page next) {
    if (state.current == next) return;
    state.current = next;
    state.dots.clear();
    state.strokes.clear();
}

const char* page_name(page p) {
    switch (p) {
        case page::back: return "back";
        case page::off: return "off";
        case page::home: break;
    }
    return "home";
}

// to_chars gives the shortest text that reads back as the same double, so marks survive repeated
// saves unchanged. It writes no terminator, hence the string is built from the range.
std::string number(double value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Reads `count` finite numbers from the rest of a line.
bool read_numbers(std::istringstream& words, double* values, int count) {
    // A failure can leave `values` partly overwritten, so callers use them only after true.
    for (int i = 0; i < count; ++i) {
        std::string word;
        if (!(words >> word)) return false;
        const char* end = word.data() + word.size();
        auto [ptr, ec] = std::from_chars(word.data(), end, values[i]);
        if (ec != std::errc() || ptr != end || !std::isfinite(values[i])) return false;
    }
    return true;
}

}  // namespace

void add_tap(phone_state& state, point at) { push_limited(state.dots, at); }

void add_swipe(phone_state& state, stroke line) { push_limited(state.strokes, line); }

void press_key(phone_state& state, key pressed) {
    switch (pressed) {
        case key::home: go_to(state, page::home); break;
        case key::back: go_to(state, page::back); break;
        // Power does not remember the page it turned off: pressed twice on the back page, it ends
        // on home.
        case key::power: go_to(state, state.current == page::off ? page::home : page::off); break;
    }
}

std::string format_state(const phone_state& state) {
    std::string out = "page " + std::string(page_name(state.current)) + "\n";
    out += "shots " + std::to_string(state.shots) + "\n";
    for (const point& p : state.dots) out += "dot " + number(p.x) + " " + number(p.y) + "\n";
    for (const stroke& s : state.strokes) {
        out +=
            "stroke " + number(s.from.x) + " " + number(s.from.y) + " " + number(s.to.x) + " " + number(s.to.y) + "\n";
    }
    return out;
}

phone_state parse_state(const std::string& text) {
    phone_state state;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        double v[4];
        if (tag == "page") {
            std::string name;
            words >> name;
            // No test for `home` is needed, since a new state starts there and an unknown name
            // leaves it.
            if (name == "back") state.current = page::back;
            if (name == "off") state.current = page::off;
        } else if (tag == "shots") {
            // Text that is no number, as in `shots x`, gives 0.
            words >> state.shots;
        } else if (tag == "dot" && read_numbers(words, v, 2)) {
            add_tap(state, {v[0], v[1]});
        } else if (tag == "stroke" && read_numbers(words, v, 4)) {
            add_swipe(state, {{v[0], v[1]}, {v[2], v[3]}});
        }
    }
    return state;
}
