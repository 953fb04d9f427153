// The capture cycle's rate against its floor. The floor is what a cycle
// can't do without, measured here: two runs of the simulated phone
// (screenshot, then pull, each started and waited for as the program does
// it), the 15 ms pause and one bare decode of the pulled file. The
// program's rate comes from the time stamps of the screenshots in the
// phone's call log while it mirrors on a private X server.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/bench/bare_decode.h"
#include "tests/bench/mirror_session.h"
#include "tests/bench/run_and_wait.h"
#include "tests/bench/screenshots.h"
#include "tests/bench/stats.h"
#include "tests/bench/summary.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int warm_up_cycles = 5;
constexpr int floor_cycles = 100;
constexpr int program_cycles = 150;
constexpr double target_ratio = 0.9;

struct floor_figures {
    std::vector<double> cycle, screenshot, pull, pause, decode;
};

floor_figures measure_floor(const std::string& png, int width, int height) {
    e2e::run_dir dir;
    bench::instant_phone(dir, width, height, png);
    const fs::path start = fs::current_path();
    fs::current_path(dir.path());
    // The program's runs of the adb tool inherit its environment, as the
    // harness gives it; so do these.
    const std::vector<std::string> env = bench::environment_with({});
    floor_figures f;
    for (int i = 0; i < warm_up_cycles + floor_cycles; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        bench::run_and_wait({"./tool/adb", "shell", "screencap", "-p", "/sdcard/android/1.png"}, env);
        const auto t1 = std::chrono::steady_clock::now();
        bench::run_and_wait({"./tool/adb", "pull", "/sdcard/android/1.png", "./res"}, env);
        const auto t2 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(15ms);
        const auto t3 = std::chrono::steady_clock::now();
        if (!bench::bare_decode("res/1.png")) std::fprintf(stderr, "floor: the pulled file did not decode\n");
        if (i < warm_up_cycles) continue;
        using ms = std::chrono::duration<double, std::milli>;
        f.screenshot.push_back(ms(t1 - t0).count());
        f.pull.push_back(ms(t2 - t1).count());
        f.pause.push_back(ms(t3 - t2).count());
        f.decode.push_back(bench::milliseconds_since(t3));
        f.cycle.push_back(bench::milliseconds_since(t0));
    }
    fs::current_path(start);
    return f;
}

// The program's cycle lengths, from one screenshot's start to the next.
std::vector<double> measure_program(const std::string& png, int width, int height) {
    e2e::x_server x(bench::display_width, bench::display_height);
    e2e::run_dir dir;
    bench::instant_phone(dir, width, height, png);
    e2e::program app(dir, x);
    const e2e::window_info window = e2e::pass_tip_screen(x, dir);
    if (!window.id) return {};
    // The first screenshot is the start-up's; the capture thread's follow.
    const size_t wanted = 1 + warm_up_cycles + program_cycles + 1;
    const bool enough = e2e::wait_until([&] { return e2e::count_calls_starting(dir, e2e::screenshot) >= wanted; },
                                        std::chrono::milliseconds(program_cycles * 2000));
    e2e::request_close(x.display(), window.id);
    if (app.wait_exit(10s) != 0) std::fprintf(stderr, "cycle: the program did not end cleanly\n");
    if (!enough) return {};
    std::vector<double> stamps;
    for (const auto& [stamp, call] : dir.timed_calls())
        if (call == e2e::screenshot) stamps.push_back(stamp);
    return bench::part_of(bench::intervals(bench::part_of(stamps, 1 + warm_up_cycles, wanted)), 0, program_cycles);
}

bool bench_size(const fs::path& root, int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string png = (root / (size + ".png")).string();
    if (!bench::write_phone_screenshot(png, width, height)) return false;
    const floor_figures f = measure_floor(png, width, height);
    const std::vector<double> cycles = measure_program(png, width, height);
    if (cycles.empty()) {
        std::fprintf(stderr, "cycle: %s: the program did not mirror\n", size.c_str());
        return false;
    }
    std::printf(
        "%s, floor over %d cycles (medians): screenshot run %.2f ms, pull run %.2f ms, pause %.2f ms, "
        "decode %.2f ms\n",
        size.c_str(), floor_cycles, bench::median(f.screenshot), bench::median(f.pull), bench::median(f.pause),
        bench::median(f.decode));
    std::printf("  floor cycle    median %.2f ms  mean %.2f ms  (%.2f cycles/s)\n", bench::median(f.cycle),
                bench::mean(f.cycle), 1000 / bench::mean(f.cycle));
    std::printf("  program cycle  median %.2f ms  mean %.2f ms  (%.2f cycles/s) over %zu cycles\n",
                bench::median(cycles), bench::mean(cycles), 1000 / bench::mean(cycles), cycles.size());
    const double ratio = bench::mean(f.cycle) / bench::mean(cycles);
    std::printf("  rate ratio program / floor %.3f (of medians %.3f; target at least %.2f)\n", ratio,
                bench::median(f.cycle) / bench::median(cycles), target_ratio);
    bench::summary("capture cycle rate / floor, " + size,
                   bench::fixed(1000 / bench::mean(cycles), 2) + " / " + bench::fixed(1000 / bench::mean(f.cycle), 2) +
                       " per s = " + bench::fixed(ratio, 3),
                   ">= " + bench::fixed(target_ratio, 2), ratio >= target_ratio);
    return true;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/mirrotap-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    std::printf("== Capture cycle of the real program vs its floor (phone answering at once)\n");
    const bool ok = bench_size(root, 1080, 1920) && bench_size(root, 1440, 3200);
    fs::remove_all(root);
    return ok ? 0 : 1;
}
