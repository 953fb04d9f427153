// Stalls between a button and the input loop. The program's own window
// set-up, capture thread and input loop run in this process on a private X
// server, mirroring a simulated phone that answers at once, while a driver
// thread clicks through XTest on a connection of its own. The link wraps
// SDL's event reads (the window thread's arrival of each button event) and
// getmouse (the loop's taking of each message), so both are timed where they
// happen without a line of the program changed.
//
// Figures: the longest time from a button event's arrival at the X server
// (the driver's XSync) to the window thread reading it into the queue, and
// from there to the input loop taking it; over 1,000 clicks (a move, 50 ms,
// a press, 50 ms, a release, 50 ms) how many reached the phone as anything but a tap
// at the click's point; and the share of short clicks (2, 5, 10 ms from press
// to release) that reached it as such taps.
// Usage: bench_click_stall [PHONE_WIDTH PHONE_HEIGHT]
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bridge/globals.h"
#include "bridge/probe.h"
#include "input/input_loop.h"
#include "mirror/capture.h"
#include "mirror/window.h"
#include "platform/kit/graphics.h"
#include "tests/bench/display.h"
#include "tests/bench/mirror_session.h"
#include "tests/bench/stats.h"
#include "tests/bench/summary.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int spaced_clicks = 1000;
constexpr auto spacing = 50ms;
constexpr int short_clicks_each = 200;
constexpr int short_holds_ms[] = {2, 5, 10};
const char* const tap_call = "shell input tap ";

double steady_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A button event by what tells it apart: every click has a point of its own.
using event_key = std::tuple<bool /*down*/, int, int>;

struct stamps {
    std::mutex mutex;
    std::map<event_key, double> sent, read, taken;
};

stamps& record() {
    static stamps* s = new stamps;
    return *s;
}

void note(std::map<event_key, double> stamps::*which, const event_key& key) {
    const double now = steady_ms();
    std::lock_guard<std::mutex> lock(record().mutex);
    (record().*which).emplace(key, now);
}

void note_read(const SDL_Event& e) {
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)
        note(&stamps::read, {e.type == SDL_MOUSEBUTTONDOWN, e.button.x, e.button.y});
}

struct click {
    int x, y;
    int hold_ms;
};

// Points spread over the window, so that a click measured against the one
// before it would go out as a swipe about half of the time.
std::vector<click> clicks(int count, int hold_ms, int width, int height, int seed) {
    std::vector<click> out;
    for (int i = 0; i < count; ++i) {
        const int k = i + seed;
        out.push_back({10 + (k * 97) % (width - 20), 10 + (k * 61) % (height - 20), hold_ms});
    }
    return out;
}

void drive(Display* d, const e2e::window_info& window, const std::vector<click>& run) {
    for (const click& c : run) {
        e2e::pointer_to(d, window, c.x, c.y);
        std::this_thread::sleep_for(spacing);
        e2e::button(d, 1, true);
        note(&stamps::sent, {true, c.x, c.y});
        std::this_thread::sleep_for(std::chrono::milliseconds(c.hold_ms));
        e2e::button(d, 1, false);
        note(&stamps::sent, {false, c.x, c.y});
        // The next move, too, comes a while after: the release's point is
        // where the pointer is when the loop handles it.
        std::this_thread::sleep_for(spacing);
    }
}

std::string decimal(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

// How many clicks of the run reached the phone as a tap at their own point;
// the calls are the run's own, in order.
int taps_where_clicked(const std::vector<click>& run, const std::vector<std::string>& calls, double pi) {
    std::map<std::string, int> expected;
    for (const click& c : run) ++expected[std::string(tap_call) + decimal(c.x * pi) + " " + decimal(c.y * pi)];
    int hits = 0;
    for (const std::string& call : calls) {
        auto it = expected.find(call);
        if (it != expected.end() && it->second > 0) --it->second, ++hits;
    }
    return hits;
}

std::vector<std::string> input_calls_since(const e2e::run_dir& dir, size_t& seen) {
    std::vector<std::string> all, fresh;
    for (const std::string& call : dir.calls())
        if (call.rfind("shell input ", 0) == 0) all.push_back(call);
    fresh.assign(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
    seen = all.size();
    return fresh;
}

struct delays {
    double arrival_to_queue = 0, queue_to_loop = 0;
    size_t events = 0, unread = 0, dropped = 0;
};

delays measure() {
    delays out;
    stamps& s = record();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto& [key, sent] : s.sent) {
        ++out.events;
        auto read = s.read.find(key);
        if (read == s.read.end()) {
            ++out.unread;
            continue;
        }
        out.arrival_to_queue = std::max(out.arrival_to_queue, read->second - sent);
        auto taken = s.taken.find(key);
        if (taken == s.taken.end()) {
            ++out.dropped;
            continue;
        }
        out.queue_to_loop = std::max(out.queue_to_loop, taken->second - read->second);
    }
    s.sent.clear();
    s.read.clear();
    s.taken.clear();
    return out;
}

}  // namespace

extern "C" {
int __real_SDL_WaitEvent(SDL_Event* event);
int __real_SDL_PollEvent(SDL_Event* event);
mouse_msg __real__Z8getmousev();

int __wrap_SDL_WaitEvent(SDL_Event* event) {
    const int got = __real_SDL_WaitEvent(event);
    if (got && event) note_read(*event);
    return got;
}

int __wrap_SDL_PollEvent(SDL_Event* event) {
    const int got = __real_SDL_PollEvent(event);
    if (got && event) note_read(*event);
    return got;
}

mouse_msg __wrap__Z8getmousev() {
    const mouse_msg msg = __real__Z8getmousev();
    if (msg.is_down() || msg.is_up()) note(&stamps::taken, {msg.is_down(), msg.x, msg.y});
    return msg;
}
}

int main(int argc, char** argv) {
    const int phone_width = argc > 2 ? std::atoi(argv[1]) : 1440;
    const int phone_height = argc > 2 ? std::atoi(argv[2]) : 3200;
    e2e::x_server x(bench::display_width, bench::display_height);
    e2e::run_dir dir;
    if (!bench::instant_phone_with_screenshot(dir, phone_width, phone_height)) return 1;
    setenv("DISPLAY", x.name().c_str(), 1);
    const fs::path start_dir = fs::current_path();
    fs::current_path(dir.path());

    win_height = full_screen_client_height();
    int width = 0, height = 0;
    if (!repareDeviceWidthAndHeight(width, height)) {
        std::fprintf(stderr, "click stall: the probe failed\n");
        return 1;
    }
    init(width, height, "Mirrotap");
    thread_handle capture = startMirroring();
    const e2e::window_info window = e2e::find_window(x.display(), "Mirrotap", 20s);
    if (!window.id) {
        std::fprintf(stderr, "click stall: no window\n");
        return 1;
    }
    const double pi = phone_height > win_height ? static_cast<double>(phone_height) / win_height : 2.0;

    struct result {
        std::string name;
        int clicks, taps;
        delays d;
    };
    std::vector<result> results;
    std::thread driver([&] {
        Display* d = x.display();
        size_t seen = 0;
        e2e::wait_until([&] { return e2e::count_calls_starting(dir, e2e::screenshot) >= 20; }, 20s);
        auto run = [&](const std::string& name, const std::vector<click>& run_clicks) {
            drive(d, window, run_clicks);
            std::this_thread::sleep_for(500ms);  // the last commands reach the phone
            const int taps = taps_where_clicked(run_clicks, input_calls_since(dir, seen), pi);
            results.push_back({name, static_cast<int>(run_clicks.size()), taps, measure()});
        };
        run("spaced", clicks(spaced_clicks, 50, window.width, window.height, 0));
        for (int hold : short_holds_ms)
            run(std::to_string(hold) + " ms",
                clicks(short_clicks_each, hold, window.width, window.height, hold * 1000));
        e2e::request_close(d, window.id);
    });
    respongYourRequset(height);
    driver.join();
    wait_thread(capture, 1000);
    const size_t cycles = e2e::count_calls_starting(dir, e2e::screenshot);
    fs::current_path(start_dir);
    fs::remove_all(dir.path());

    if (cycles == 0) {  // the run directory went before the log was read
        std::fprintf(stderr, "click stall: the phone's log holds no screenshot\n");
        std::quick_exit(1);
    }
    const std::string size = std::to_string(phone_width) + "x" + std::to_string(phone_height);
    std::printf("== Clicks while mirroring a %s phone as fast as it answers (%zu screenshots, window %dx%d)\n",
                size.c_str(), cycles, window.width, window.height);
    double worst_queue = 0, worst_loop = 0;
    for (const result& r : results) {
        std::printf(
            "  %-7s %4d clicks: %4d taps where clicked, %d not;  %zu button events, %zu unread, "
            "%zu dropped by the loop;  longest arrival to queue %.1f ms, queue to loop %.1f ms\n",
            r.name.c_str(), r.clicks, r.taps, r.clicks - r.taps, r.d.events, r.d.unread, r.d.dropped,
            r.d.arrival_to_queue, r.d.queue_to_loop);
        worst_queue = std::max(worst_queue, r.d.arrival_to_queue);
        worst_loop = std::max(worst_loop, r.d.queue_to_loop);
    }
    bench::summary(size + " longest button arrival to queue", bench::fixed(worst_queue, 1) + " ms");
    bench::summary(size + " longest queue to input loop", bench::fixed(worst_loop, 1) + " ms");
    for (const result& r : results) {
        if (r.name == "spaced")
            bench::summary(size + " spaced clicks not sent as their tap",
                           std::to_string(r.clicks - r.taps) + " of " + std::to_string(r.clicks), "0",
                           r.clicks == r.taps);
        else
            bench::summary(size + " " + r.name + " clicks sent as their tap",
                           bench::fixed(100.0 * r.taps / r.clicks, 1) + " %");
    }
    // The window thread still holds its connection to the X server, which
    // the server's end would make Xlib end the process for: leave at once.
    std::fflush(stdout);
    std::quick_exit(0);
}
