// The program's resident memory over 2,000 capture cycles against its bound:
// the idle program on the tip screen, plus one full screenshot's pixels and
// two frames (the first frame and the cycle's). Usage: bench_memory W H.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/bench/mirror_session.h"
#include "tests/bench/proc_status.h"
#include "tests/bench/stats.h"
#include "tests/bench/summary.h"

using namespace std::chrono_literals;

namespace {

constexpr int cycles = 2000;
constexpr int cycles_per_sample = 100;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_memory WIDTH HEIGHT\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    e2e::x_server x(bench::display_width, bench::display_height);
    e2e::run_dir dir;
    if (!bench::instant_phone_with_screenshot(dir, width, height)) return 1;
    e2e::program app(dir, x);
    const e2e::window_info window = e2e::wait_for_tip_screen(x, dir);
    if (!window.id) {
        std::fprintf(stderr, "memory: %s: no tip screen\n", size.c_str());
        return 1;
    }
    std::this_thread::sleep_for(1s);  // let the window thread settle on the tip screen
    const long idle_kb = bench::status_kb(app.pid(), "VmRSS");
    const long idle_anon_kb = bench::status_kb(app.pid(), "RssAnon");
    const long idle_file_kb = bench::status_kb(app.pid(), "RssFile");
    if (!e2e::end_tip_screen(x, dir, window)) return 1;

    std::vector<double> samples;
    for (int done = cycles_per_sample; done <= cycles; done += cycles_per_sample) {
        // The start-up's screenshot comes first; a cycle has ended when the next one begins.
        const size_t wanted = 1 + static_cast<size_t>(done) + 1;
        if (!e2e::wait_until([&] { return e2e::count_calls_starting(dir, e2e::screenshot) >= wanted; }, 120s)) {
            std::fprintf(stderr, "memory: %s: mirroring stopped after fewer than %d cycles (program %s)\n%s",
                         size.c_str(), done, app.running() ? "still running" : "ended", app.standard_error().c_str());
            return 1;
        }
        samples.push_back(static_cast<double>(bench::status_kb(app.pid(), "VmRSS")));
    }
    const long peak_kb = bench::status_kb(app.pid(), "VmHWM");
    const long anon_kb = bench::status_kb(app.pid(), "RssAnon");
    const long file_kb = bench::status_kb(app.pid(), "RssFile");
    e2e::request_close(x.display(), window.id);
    if (app.wait_exit(10s) != 0) std::fprintf(stderr, "memory: the program did not end cleanly\n");

    // The window and every frame have the window's size.
    const long screenshot_kb = static_cast<long>(width) * height * 4 / 1024;
    const long frames_kb = 2L * window.width * window.height * 4 / 1024;
    const long bound_kb = idle_kb + screenshot_kb + frames_kb;
    const long max_kb = static_cast<long>(bench::maximum(samples));
    std::printf("%s (frame %dx%d), VmRSS every %d cycles over %d cycles, in kB:\n ", size.c_str(), window.width,
                window.height, cycles_per_sample, cycles);
    for (double s : samples) std::printf(" %.0f", s);
    std::printf("\n  idle %ld, first %.0f, last %.0f, max %ld, peak (VmHWM) %ld\n", idle_kb, samples.front(),
                samples.back(), max_kb, peak_kb);
    std::printf(
        "  bound = idle %ld + screenshot %ld + two frames %ld = %ld kB: max sample %s by %ld kB, peak %s by %ld kB\n",
        idle_kb, screenshot_kb, frames_kb, bound_kb, max_kb <= bound_kb ? "within" : "OVER",
        std::labs(bound_kb - max_kb), peak_kb <= bound_kb ? "within" : "OVER", std::labs(bound_kb - peak_kb));
    // Code pages of the decoder are first mapped in by the first load; they
    // are file pages, not the program's data, which the bound is about.
    std::printf("  from idle to the end: anonymous memory %+ld kB (bound's share %ld kB), file pages %+ld kB\n",
                anon_kb - idle_anon_kb, screenshot_kb + frames_kb, file_kb - idle_file_kb);
    bench::summary("resident memory over " + std::to_string(cycles) + " cycles, " + size,
                   "first " + bench::fixed(samples.front(), 0) + ", last " + bench::fixed(samples.back(), 0) +
                       ", max " + std::to_string(max_kb) + ", peak " + std::to_string(peak_kb) + " kB",
                   "<= " + std::to_string(bound_kb) + " kB", peak_kb <= bound_kb);
    const double growth_kb = samples.back() - samples.front();
    bench::summary("resident memory growth, first to last sample, " + size, bench::fixed(growth_kb, 0) + " kB", "none",
                   growth_kb <= 0);
    return 0;
}
