// The input path from end to end, with the real program mirroring a
// simulated phone on a private X server: from an XTest release of a left
// click (time t0, steady clock) to the time stamp that the phone's tap run
// logs at its start (t1, the same clock). An upper bound of the input
// loop's own path: it also holds the X server, SDL, the window thread, the
// exec and the loading of the phone program.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/bench/mirror_session.h"
#include "tests/bench/stats.h"
#include "tests/bench/summary.h"

using namespace std::chrono_literals;

namespace {

constexpr int gestures = 1000;
constexpr auto hold = 30ms;              // press to release: the loop must see the press first
constexpr auto between_gestures = 10ms;  // after the tap has reached the phone
constexpr int phone_width = 1080, phone_height = 1920;
constexpr double growth_limit = 1.25;  // as for the path in process
const char* const tap_call = "shell input tap ";

double steady_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main() {
    e2e::x_server x(bench::display_width, bench::display_height);
    e2e::run_dir dir;
    if (!bench::instant_phone_with_screenshot(dir, phone_width, phone_height)) return 1;
    e2e::program app(dir, x);
    const e2e::window_info window = e2e::pass_tip_screen(x, dir);
    if (!window.id) {
        std::fprintf(stderr, "input latency: the program did not mirror\n");
        return 1;
    }
    Display* d = x.display();
    e2e::pointer_to(d, window, window.width / 2, window.height / 2);
    std::vector<double> released;
    for (int i = 0; i < gestures; ++i) {
        e2e::button(d, 1, true);
        std::this_thread::sleep_for(hold);
        released.push_back(steady_ms());
        e2e::button(d, 1, false);
        if (!e2e::wait_until([&] { return e2e::count_calls_starting(dir, tap_call) > static_cast<size_t>(i); }, 10s)) {
            std::fprintf(stderr, "input latency: tap %d did not reach the phone\n", i + 1);
            return 1;
        }
        std::this_thread::sleep_for(between_gestures);
    }
    e2e::request_close(d, window.id);
    if (app.wait_exit(10s) != 0) std::fprintf(stderr, "input latency: the program did not end cleanly\n");

    std::vector<double> latencies;
    for (const auto& [stamp, call] : dir.timed_calls())
        if (call.compare(0, std::strlen(tap_call), tap_call) == 0)
            latencies.push_back(stamp - released[latencies.size()]);
    const double med = bench::median(latencies), first = bench::median(bench::part_of(latencies, 0, 100));
    const double last = bench::median(bench::part_of(latencies, latencies.size() - 100, latencies.size()));
    std::printf("== Input path end to end: XTest release to the phone's tap run, %zu taps (%dx%d phone)\n",
                latencies.size(), phone_width, phone_height);
    std::printf("  median %.3f ms  mean %.3f ms  max %.3f ms\n", med, bench::mean(latencies),
                bench::maximum(latencies));
    std::printf("  first hundred median %.3f ms, last hundred median %.3f ms (last / first %.2f)\n", first, last,
                last / first);
    std::printf("  medians by hundred:");
    for (double m : bench::medians_by(latencies, 100)) std::printf(" %.3f", m);
    std::printf(" ms\n");
    bench::summary("input path end to end (upper bound), median (max)",
                   bench::fixed(med, 3) + " (" + bench::fixed(bench::maximum(latencies), 3) + ") ms");
    bench::summary("input path end to end, last / first hundred", bench::fixed(last / first, 2), "no growth",
                   last / first <= growth_limit);
    return 0;
}
