// `input tap|swipe|keyevent ...`: marks on the screen and page changes.
#include <charconv>
#include <cmath>
#include <functional>
#include <iostream>

#include "commands.h"
#include "state_store.h"

namespace {

// The whole word has to be a number: `12px` stops short of the end and fails. from_chars also
// accepts `inf` and `nan`, which the isfinite test turns away.
bool read_number(const std::string& word, double& value) {
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

// Reads words[first..] as numbers; all of them must be.
bool read_numbers(const args_t& words, size_t first, std::vector<double>& values) {
    values.clear();
    for (size_t i = first; i < words.size(); ++i) {
        double v = 0;
        if (!read_number(words[i], v)) return false;
        values.push_back(v);
    }
    return true;
}

// The change that a well-formed command makes; empty if it is not one.
std::function<void(phone_state&)> parse_input(const args_t& words) {
    // Shared by the branches below. read_numbers empties it before each use, so a branch that
    // fails leaves nothing behind for the next.
    std::vector<double> v;
    if (words.size() == 3 && words[0] == "tap" && read_numbers(words, 1, v)) {
        return [v](phone_state& st) { add_tap(st, {v[0], v[1]}); };
    }
    // A sixth word has to be a number of at least 0, but it is only checked: the stroke keeps just
    // the two end points.
    if ((words.size() == 5 || words.size() == 6) && words[0] == "swipe" && read_numbers(words, 1, v) &&
        (v.size() == 4 || v[4] >= 0)) {
        // The lambda copies `v`, because it runs after this function has returned.
        return [v](phone_state& st) { add_swipe(st, {{v[0], v[1]}, {v[2], v[3]}}); };
    }
    if (words.size() == 2 && words[0] == "keyevent") {
        // Codes are compared as text, so `03` is not taken for `3`.
        if (words[1] == "3") return [](phone_state& st) { press_key(st, key::home); };
        if (words[1] == "4") return [](phone_state& st) { press_key(st, key::back); };
        if (words[1] == "26") return [](phone_state& st) { press_key(st, key::power); };
    }
    if (words.size() == 3 && words[0] == "keyevent" && words[1] == "--longpress" && words[2] == "3") {
        return [](phone_state& st) { press_key(st, key::home); };
    }
    return {};
}

}  // namespace

int input(const args_t& words, const phone& device) {
    // Parsing comes first, so a malformed command never takes the lock or rewrites the state file.
    std::function<void(phone_state&)> change = parse_input(words);
    if (!change) {
        std::cerr << "Error: Invalid arguments for command: " << (words.empty() ? "" : words[0]) << "\n";
        return 1;
    }
    if (!update_state(device.dir, change)) {
        std::cerr << "Error: cannot update the display state\n";
        return 1;
    }
    return 0;
}
