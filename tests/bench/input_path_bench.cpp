// The input loop's work for one release, in this process: the release's
// note, its marker (line, circle and fill on a window-sized surface through
// the pixel code that the kit's drawing calls run), the gesture's decision
// and command text, and the detached start of that command with the
// simulated phone as tool/adb, up to os_start_detached's return. Gestures
// alternate a tap (whose release disc lands on the press disc, so the fill
// stops at once) and a short drag (whose release disc is filled whole).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "input/gesture.h"
#include "mirror/frame_size.h"
#include "platform/os/os.h"
#include "platform/pixels/pixels.h"
#include "platform/pixels/png_load.h"
#include "tests/bench/mirror_session.h"
#include "tests/bench/screenshots.h"
#include "tests/bench/stats.h"
#include "tests/bench/summary.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int warm_up_gestures = 20;
constexpr int gestures = 1000;
constexpr auto between_gestures = 10ms;  // a brisk user; lets each phone run end
constexpr double target_median_ms = 1.0;
// The last hundred's median over the first hundred's beyond which the path
// counts as growing; below it is noise of a shared machine.
constexpr double growth_limit = 1.25;
constexpr uint32_t marker_color = 0xB1B2B8;  // the input loop's
constexpr int phone_width = 1080, phone_height = 1920;

void draw_disc(pixmap& surface, int x, int y, int radius) {
    draw_circle(surface, x, y, radius, marker_color);
    flood_fill(surface, x, y, marker_color, marker_color);
}

}  // namespace

int main() {
    e2e::run_dir dir;
    const std::string png = dir.file("screenshot.png");
    if (!bench::write_phone_screenshot(png, phone_width, phone_height)) return 1;
    const double pi = phone_height / static_cast<double>(bench::display_height);
    pixmap screenshot, frame = make_pixmap(shrunk_side(phone_width, pi), shrunk_side(phone_height, pi));
    if (!load_png_file(png.c_str(), screenshot)) return 1;
    stretch_copy(frame, 0, 0, frame.width, frame.height, screenshot, 0, 0, screenshot.width, screenshot.height);
    pixmap surface = make_pixmap(frame.width, frame.height);
    const fs::path start_dir = fs::current_path();
    fs::current_path(dir.path());

    char prefix[30] = ".\\tool\\adb shell input";
    char command[command_size];
    gesture_state state;
    const int radius = phone_height / 100;
    std::vector<double> times;
    for (int i = 0; i < warm_up_gestures + gestures; ++i) {
        // As between two gestures: a frame drawn, then a press with its disc.
        blit(surface, 0, 0, frame);
        const int px = 40 + (i * 37) % (frame.width - 120), py = 40 + (i * 53) % (frame.height - 140);
        const bool drag = i % 2 == 1;
        const int rx = px + (drag ? 40 : 0), ry = py + (drag ? 60 : 0);
        note_press(state, os_clock(), px, py);
        draw_disc(surface, px, py, radius);

        const auto start = std::chrono::steady_clock::now();
        const long now = os_clock();
        draw_line(surface, px, py, rx, ry, marker_color);
        draw_disc(surface, rx, ry, radius);
        note_release(state, now, rx, ry);
        const gesture g = decide_gesture(state, mouse_msg{mouse_msg_up, mouse_button_left});
        format_gesture(command, prefix, g, state, rx, ry, pi, phone_height);
        os_start_detached(command);
        if (i >= warm_up_gestures) times.push_back(bench::milliseconds_since(start));
        std::this_thread::sleep_for(between_gestures);
    }
    const size_t total = warm_up_gestures + gestures;
    const bool all_started =
        e2e::wait_until([&] { return e2e::count_calls_starting(dir, "shell input ") == total; }, 30s);
    fs::current_path(start_dir);

    const double med = bench::median(times), first = bench::median(bench::part_of(times, 0, 100));
    const double last = bench::median(bench::part_of(times, times.size() - 100, times.size()));
    std::printf("== Input path in process: release to os_start_detached's return, %d gestures (surface %dx%d)\n",
                gestures, frame.width, frame.height);
    std::printf("  median %.3f ms  mean %.3f ms  max %.3f ms\n", med, bench::mean(times), bench::maximum(times));
    std::printf("  first hundred median %.3f ms, last hundred median %.3f ms (last / first %.2f)\n", first, last,
                last / first);
    std::printf("  medians by hundred:");
    for (double m : bench::medians_by(times, 100)) std::printf(" %.3f", m);
    std::printf(" ms\n");
    if (!all_started) std::printf("  NOTE: the phone did not log all %zu commands\n", total);
    bench::summary("input path in process, median (max)",
                   bench::fixed(med, 3) + " (" + bench::fixed(bench::maximum(times), 3) + ") ms",
                   "< " + bench::fixed(target_median_ms, 1) + " ms", med < target_median_ms);
    bench::summary("input path in process, last / first hundred", bench::fixed(last / first, 2), "no growth",
                   last / first <= growth_limit);
    return all_started ? 0 : 1;
}
