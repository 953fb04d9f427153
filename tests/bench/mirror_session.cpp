#include "tests/bench/mirror_session.h"

#include <chrono>

namespace bench {

using namespace std::chrono_literals;

const char* const screenshot_call = "shell screencap -p /sdcard/android/1.png";

namespace {
const char* const pull_call = "pull /sdcard/android/1.png ./res";
}  // namespace

void instant_phone(e2e::run_dir& dir, int width, int height, const std::string& png_path) {
    dir.phone({{"width", std::to_string(width)}, {"height", std::to_string(height)}, {"screencap_file", png_path}});
}

size_t count_calls_starting(const e2e::run_dir& dir, const std::string& call_start) {
    const std::string log = e2e::read_file(dir.file("tool/phone/calls.log"));
    const std::string after_stamp = " " + call_start;
    size_t count = 0;
    for (size_t at = log.find(after_stamp); at != std::string::npos; at = log.find(after_stamp, at + 1)) ++count;
    return count;
}

e2e::window_info wait_for_tip_screen(const e2e::x_server& x, const e2e::run_dir& dir) {
    e2e::window_info window = e2e::find_window(x.display(), "Mirrotap", 20s);
    if (window.id && !e2e::wait_until([&] { return count_calls_starting(dir, pull_call) >= 1; }, 20s)) window.id = 0;
    return window;
}

bool end_tip_screen(const e2e::x_server& x, const e2e::run_dir& dir, const e2e::window_info& window) {
    e2e::pointer_to(x.display(), window, window.width / 2, window.height / 2);
    e2e::tap_key(x.display(), "a");
    return e2e::wait_until([&] { return count_calls_starting(dir, screenshot_call) >= 2; }, 20s);
}

}  // namespace bench
