// The program's resident memory over 2,000 capture cycles: whether it grows,
// which is what a leak shows as, and its size beside its floor, what the
// mirroring must hold: the idle program on the tip screen (which holds the
// drawing surface and the window's), the first frame, one frame of the cycle
// and the decode of a whole screenshot. No bound is set above the floor: it
// would be a guess at what the libraries keep, and that holds steady (the
// decoder's code pages, mapped in by the first load, and its state, in the
// capture thread's own allocator arena). Usage: bench_memory W H.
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

    // Every frame has the window's size; the decode holds the whole screenshot.
    const long decode_kb = static_cast<long>(width) * height * 4 / 1024;
    const long frame_kb = static_cast<long>(window.width) * window.height * 4 / 1024;
    const long floor_kb = idle_kb + 2 * frame_kb + decode_kb;
    const long max_kb = static_cast<long>(bench::maximum(samples));
    const long anon_above_kb = anon_kb - idle_anon_kb - (2 * frame_kb + decode_kb),
               file_above_kb = file_kb - idle_file_kb;
    std::printf("%s (frame %dx%d), VmRSS every %d cycles over %d cycles, in kB:\n ", size.c_str(), window.width,
                window.height, cycles_per_sample, cycles);
    for (double s : samples) std::printf(" %.0f", s);
    std::printf("\n  idle %ld, first %.0f, last %.0f, max %ld, peak (VmHWM) %ld\n", idle_kb, samples.front(),
                samples.back(), max_kb, peak_kb);
    std::printf(
        "  floor = idle %ld (with the drawing surface and the window's, %ld each) + first frame %ld + one "
        "frame %ld + decode %ld = %ld kB\n",
        idle_kb, frame_kb, frame_kb, frame_kb, decode_kb, floor_kb);
    std::printf(
        "  peak %+ld kB from the floor: file pages %+ld kB (the decoder's code, mapped by the first load), "
        "anonymous %+ld kB beyond the frames and the decode (the decoder's state, the capture thread's arena)\n",
        peak_kb - floor_kb, file_above_kb, anon_above_kb);
    bench::summary("resident memory over " + std::to_string(cycles) + " cycles, " + size,
                   "peak " + std::to_string(peak_kb) + " kB, floor " + std::to_string(floor_kb) + " kB (" +
                       (peak_kb >= floor_kb ? "+" : "") + std::to_string(peak_kb - floor_kb) + ": code " +
                       std::to_string(file_above_kb) + ", data " + std::to_string(anon_above_kb) + ")");
    // A page that comes and goes (a stack's, the allocator's top) is no
    // growth: the second half of the run must hold no more than the first
    // half's most, which a leak of even a few bytes a cycle passes by pages.
    const std::vector<double> first_half(samples.begin(), samples.begin() + samples.size() / 2),
        second_half(samples.begin() + samples.size() / 2, samples.end());
    const double growth_kb = bench::maximum(second_half) - bench::maximum(first_half);
    std::printf("  growth: most of the second %d cycles %+.0f kB from most of the first %d\n", cycles / 2, growth_kb,
                cycles / 2);
    bench::summary("resident memory growth over " + std::to_string(cycles) + " cycles, most of each half, " + size,
                   bench::fixed(growth_kb, 0) + " kB", "none", growth_kb <= 0);
    return 0;
}
