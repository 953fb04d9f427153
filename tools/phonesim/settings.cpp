/*
 * Turns the text of a settings file into a settings value that the rest of the program can use
 * without checking its numeric ranges again. The text is read line by line over the struct's
 * defaults, with small helpers that change a field only when the value is well formed. Afterwards
 * numbers are brought into range, and the two size answers that the text did not give are built
 * from the final width and height.
 */
#include "settings.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "files.h"

namespace {

// A backslash before any other character is kept as it is, and so is one at the end. There is no
// escape for the backslash itself: two of them followed by n give one backslash and a line end.
std::string unescape(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The whole value must be a number that fits an int: "12px", " 12", "+12" and an empty value all
// leave the target as it was.
void read_int(const std::string& value, int& target) {
    int parsed = 0;
    const char* end = value.data() + value.size();
    auto [ptr, ec] = std::from_chars(value.data(), end, parsed);
    if (ec == std::errc() && ptr == end) target = parsed;
}

void read_flag(const std::string& value, bool& target) {
    if (value == "1") target = true;
    if (value == "0") target = false;
}

}  // namespace

settings parse_settings(const std::string& text) {
    settings s;
    // These tell an answer configured as empty, which is kept, from one not configured, which gets
    // a default below.
    bool has_wm_size = false;
    bool has_dumpsys = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // getline leaves the carriage return of a CRLF file, which would make read_int and
        // read_flag reject the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only the first '=' splits, so a value may contain more. Spaces are not trimmed: "width
        // =5" matches no key.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        std::string value = unescape(line.substr(eq + 1));
        if (key == "width")
            read_int(value, s.width);
        else if (key == "height")
            read_int(value, s.height);
        else if (key == "plugged")
            read_flag(value, s.plugged);
        else if (key == "wm_size") {
            s.wm_size = value;
            has_wm_size = true;
        } else if (key == "wm_size_status")
            read_int(value, s.wm_size_status);
        else if (key == "dumpsys") {
            s.dumpsys = value;
            has_dumpsys = true;
        } else if (key == "dumpsys_status")
            read_int(value, s.dumpsys_status);
        else if (key == "screencap_delay_ms")
            read_int(value, s.screencap_delay_ms);
        else if (key == "wm_size_delay_ms")
            read_int(value, s.wm_size_delay_ms);
        else if (key == "pull_delay_ms")
            read_int(value, s.pull_delay_ms);
        else if (key == "rm_delay_ms")
            read_int(value, s.rm_delay_ms);
        else if (key == "input_delay_ms")
            read_int(value, s.input_delay_ms);
        else if (key == "process_log")
            read_flag(value, s.process_log);
        else if (key == "screencap_fail")
            read_flag(value, s.screencap_fail);
        else if (key == "screencap_file")
            s.screencap_file = value;
        else if (key == "show_counter")
            read_flag(value, s.show_counter);
        else if (key == "compression")
            read_int(value, s.compression);
        else if (key == "authorized")
            read_flag(value, s.authorized);
        else if (key == "shell_v2")
            read_flag(value, s.shell_v2);
        else if (key == "model" && !value.empty() && value.find_first_of(" ;:=,") == std::string::npos)
            s.model = value;
        else if (key == "wlan_address" && value.find_first_not_of("0123456789.") == std::string::npos &&
                 std::count(value.begin(), value.end(), '.') == (value.empty() ? 0 : 3))
            s.wlan_address = value;
        else if (key == "android_version")
            s.android_version = value;
        else if (key == "storage_free_kb")
            read_int(value, s.storage_free_kb);
    }
    // Bounds that keep the drawing within memory and zlib within its levels.
    s.width = std::clamp(s.width, 1, 8192);
    s.height = std::clamp(s.height, 1, 8192);
    s.compression = std::clamp(s.compression, 0, 9);
    for (int* delay : {&s.screencap_delay_ms, &s.wm_size_delay_ms, &s.pull_delay_ms, &s.rm_delay_ms, &s.input_delay_ms})
        *delay = std::max(0, *delay);
    s.storage_free_kb = std::max(0, s.storage_free_kb);
    // Must follow the clamping, so that the default answers agree with the size in use: width=9000
    // alone gives "8192x1920".
    std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    if (!has_wm_size) s.wm_size = "Physical size: " + size + "\n";
    if (!has_dumpsys) s.dumpsys = "    mUnrestrictedScreen=(0,0) " + size + "\n";
    return s;
}

// The result of read_text is not checked, since empty text parses to the defaults.
settings load_settings(const std::filesystem::path& file) {
    std::string text;
    read_text(file, text);
    return parse_settings(text);
}
