// The program's start-up against a bare SDL2 program's (bench_bare_window):
// from the start of each to its window mapped, as a listener on the X server
// sees the MapNotify, with the bare window of the program's window's size.
// The bare program runs plain, and matched: with the two settings the
// program gives SDL's video start (no session bus autolaunched where none
// runs, no compose table), which the plain one pays for and the program
// doesn't, so that the matched ratio is the program's own cost. The
// program's start-up holds its probe of a phone that answers at once. Runs
// take turns, the first of each round another one, so that drift of the
// machine's speed falls on all three alike.
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tests/bench/display.h"
#include "tests/bench/mirror_session.h"
#include "tests/bench/stats.h"
#include "tests/bench/summary.h"

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

namespace {

constexpr int warm_up_rounds = 1;
constexpr int rounds = 9;
constexpr double target_ratio = 1.0;
constexpr int phone_width = 1080, phone_height = 1920;

// When the next top-level window is mapped on the listener's display (the
// display has no window manager, so the program's own window is the one
// mapped); false when none is before the deadline.
bool next_mapped(Display* listener, steady::time_point deadline, steady::time_point& when) {
    for (;;) {
        while (XPending(listener)) {
            XEvent e;
            XNextEvent(listener, &e);
            if (e.type != MapNotify || e.xmap.override_redirect) continue;
            when = steady::now();
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
        if (left <= 0) return false;
        pollfd p{ConnectionNumber(listener), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
    }
}

// Starts a program, times it to its window mapped and closes that window,
// found by its title, as a window manager's close button does; -1 when no
// window came.
double start_up_ms(const e2e::x_server& x, Display* listener, const e2e::run_dir& dir,
                   const std::vector<std::string>& command, const std::string& title, e2e::window_info& window) {
    XSync(listener, True);  // what the last run's windows did is no news of this one
    const steady::time_point start = steady::now();
    e2e::program app(dir, x, {}, command);
    steady::time_point mapped;
    if (!next_mapped(listener, start + 20s, mapped)) {
        std::fprintf(stderr, "start-up: %s mapped no window%s\n%s", command[0].c_str(),
                     app.running() ? "" : " and ended", app.standard_error().c_str());
        return -1;
    }
    window = e2e::find_window(x.display(), title, 10s);
    e2e::request_close(x.display(), window.id);
    if (const int code = app.wait_exit(10s); code != 0)
        std::fprintf(stderr, "start-up: %s ended with %d\n%s", command[0].c_str(), code, app.standard_error().c_str());
    return std::chrono::duration<double, std::milli>(mapped - start).count();
}

}  // namespace

int main() {
    e2e::x_server x(bench::display_width, bench::display_height);
    Display* listener = XOpenDisplay(x.name().c_str());
    if (!listener) return 1;
    XSelectInput(listener, DefaultRootWindow(listener), SubstructureNotifyMask);
    XSync(listener, False);
    e2e::run_dir dir;
    if (!bench::instant_phone_with_screenshot(dir, phone_width, phone_height)) return 1;

    // The program's window gives the bare window its size.
    const std::vector<std::string> program_command = {MIRROTAP_BINARY};
    e2e::window_info window;
    if (start_up_ms(x, listener, dir, program_command, "Mirrotap", window) < 0 || !window.id) {
        std::fprintf(stderr, "start-up: the program showed no window\n");
        return 1;
    }
    const std::string width = std::to_string(window.width), height = std::to_string(window.height);
    struct contender {
        const char* name;
        std::vector<std::string> command;
        const char* title;
        std::vector<double> ms;
    } contenders[] = {
        {"program", program_command, "Mirrotap", {}},
        {"bare SDL2", {BARE_WINDOW_BINARY, width, height}, "bare", {}},
        {"bare SDL2, matched", {BARE_WINDOW_BINARY, width, height, "matched"}, "bare", {}},
    };
    constexpr int count = static_cast<int>(std::size(contenders));
    for (int round = 0; round < warm_up_rounds + rounds; ++round) {
        for (int turn = 0; turn < count; ++turn) {
            contender& c = contenders[(turn + round) % count];
            e2e::window_info shown;
            const double ms = start_up_ms(x, listener, dir, c.command, c.title, shown);
            if (ms < 0) {
                std::fprintf(stderr, "start-up: %s showed no window\n", c.name);
                return 1;
            }
            if (round >= warm_up_rounds) c.ms.push_back(ms);
        }
    }
    XCloseDisplay(listener);

    std::printf("== Start-up, from the start to the window mapped (%dx%d), %d interleaved runs each\n", window.width,
                window.height, rounds);
    for (const contender& c : contenders)
        std::printf("  %-20s median %7.2f ms  min %7.2f ms  max %7.2f ms\n", c.name, bench::median(c.ms),
                    bench::minimum(c.ms), bench::maximum(c.ms));
    const double program = bench::median(contenders[0].ms);
    for (int i = 1; i < count; ++i) {
        const contender& c = contenders[i];
        const double ratio = program / bench::median(c.ms);
        std::printf("  ratio of medians program / %s %.3f (target at most %.1f)\n", c.name, ratio, target_ratio);
        bench::summary(
            std::string("start-up to the window mapped, program / ") + c.name,
            bench::fixed(program, 1) + " / " + bench::fixed(bench::median(c.ms), 1) + " ms = " + bench::fixed(ratio, 3),
            "<= " + bench::fixed(target_ratio, 1), ratio <= target_ratio);
    }
    return 0;
}
