// The frame loader's cost against a bare libpng decode of the same file.
// Measured: one frame loaded and drawn as the capture thread does it
// (tests/bench/frame_load.h).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bridge/globals.h"
#include "mirror/frame_size.h"
#include "platform/pixels/pixels.h"
#include "platform/pixels/png_load.h"
#include "tests/bench/bare_decode.h"
#include "tests/bench/display.h"
#include "tests/bench/frame_load.h"
#include "tests/bench/screenshots.h"
#include "tests/bench/stats.h"
#include "tests/bench/summary.h"

namespace fs = std::filesystem;

namespace {

// These rounds run in full but their times are dropped, which keeps first-run costs such as a cold
// file cache out of the medians.
constexpr int warm_up_rounds = 3;
constexpr int rounds = 40;
// Highest passing ratio of the medians: a loader at 10.4 ms against a bare 10 ms gives 1.04 and
// passes, 10.6 ms does not.
constexpr double target_ratio = 1.05;

// The kit's PNG decode alone, to show what of the difference is decoding
// into a whole image and what is scaling and drawing.
bool kit_decode() {
    // Starts empty on each run, so the making of the whole image counts in the time.
    pixmap loaded;
    return load_png_file("res/1.png", loaded);
}

bool bare() { return bench::bare_decode("res/1.png"); }

// One way of loading the file, with its kept run times in milliseconds.
struct contender {
    const char* name;
    std::function<bool()> run;
    std::vector<double> times;
};

// Each round runs every contender once, starting with a different one each
// round, so that drift of the machine's speed falls on all of them alike.
bool measure(std::vector<contender>& contenders, int round, bool keep) {
    for (size_t i = 0; i < contenders.size(); ++i) {
        // With three contenders, round 4 starts at index 1 and runs 1, 2, 0.
        contender& c = contenders[(i + static_cast<size_t>(round)) % contenders.size()];
        const auto start = std::chrono::steady_clock::now();
        if (!c.run()) return false;
        if (keep) c.times.push_back(bench::milliseconds_since(start));
    }
    return true;
}

bool bench_size(const fs::path& root, int width, int height) {
    const fs::path dir = root / (std::to_string(width) + "x" + std::to_string(height));
    fs::create_directories(dir / "res");
    if (!bench::write_phone_screenshot((dir / "res" / "1.png").string(), width, height)) return false;
    // Every contender opens res/1.png relative to the working directory, which stays here until
    // the next size or main changes it.
    if (chdir(dir.c_str()) != 0) return false;
    // Must be set before the window is sized and before getImage runs; a height of 1920 gives
    // 1.92, 3200 gives 3.2.
    screen_pi = height / static_cast<double>(bench::display_height);
    pixmap window = make_pixmap(shrunk_side(width, screen_pi), shrunk_side(height, screen_pi));
    PIMAGE held = newimage();
    // The order matters: front() is read below as the baseline and back() as the loader under
    // test. The lambda borrows held and window, so both must last until the rounds are over.
    std::vector<contender> contenders = {
        {"bare libpng decode", bare, {}},
        {"kit decode (load_png_file)", kit_decode, {}},
        {"frame loader (getImage + blit)", [&] { return bench::load_and_draw(held, window); }, {}},
    };
    bool ok = true;
    for (int i = 0; ok && i < warm_up_rounds; ++i) ok = measure(contenders, i, false);
    // Counts from 0 again, so over 40 rounds the three contenders go first 14, 13 and 13 times.
    for (int i = 0; ok && i < rounds; ++i) ok = measure(contenders, i, true);
    // Freed before ok is tested, so a failed run releases it too.
    delimage(held);
    if (!ok) {
        std::fprintf(stderr, "frame loader: %dx%d failed to load\n", width, height);
        return false;
    }
    std::printf("%dx%d (%ju bytes, screen_pi %.2f, frame %dx%d), %d runs each:\n", width, height,
                static_cast<uintmax_t>(fs::file_size(dir / "res" / "1.png")), screen_pi, window.width, window.height,
                rounds);
    const double bare_ms = bench::median(contenders.front().times);
    for (const contender& c : contenders)
        std::printf("  %-32s median %7.2f ms  min %7.2f ms  ratio %.3f\n", c.name, bench::median(c.times),
                    bench::minimum(c.times), bench::median(c.times) / bare_ms);
    const double loader_ms = bench::median(contenders.back().times);
    const double ratio = loader_ms / bare_ms;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    bench::summary("frame loader / bare decode, " + size,
                   bench::fixed(loader_ms, 2) + " / " + bench::fixed(bare_ms, 2) + " ms = " + bench::fixed(ratio, 3),
                   "<= " + bench::fixed(target_ratio, 2), ratio <= target_ratio);
    // True means that the size was measured; a missed target shows only in the summary and does
    // not change the exit code.
    return true;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/mirrotap-bench-XXXXXX";
    // mkdtemp writes the final name over the X's, hence a writable array.
    if (!mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    const fs::path start = fs::current_path();
    std::printf("== Frame loader (getImage + blit onto a window-sized surface) vs bare libpng decode\n");
    bool ok = bench_size(root, 1080, 1920) && bench_size(root, 1440, 3200);
    // bench_size leaves the process inside root, so step out before the tree is removed.
    fs::current_path(start);
    fs::remove_all(root);
    return ok ? 0 : 1;
}
