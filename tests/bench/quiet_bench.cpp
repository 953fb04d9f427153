// How quiet the real program is when nothing happens, on a private X server
// against the simulated phone: its CPU time (utime + stime from
// /proc/PID/stat) and its threads' context switches (their wake-ups) over
// 10 s of wall time
//  - on the tip screen, waiting for a key;
//  - in the first failure dialog, which on Linux is the kit's drawn one: the
//    X server has its built-in fonts only and zenity is not on PATH, so that
//    neither SDL's own box nor zenity stands in for it;
//  - after a tap, the phone's next screenshot hanging: the capture thread
//    waits for that run, the input loop for the mouse, and the tap's
//    command has ended and been reaped;
//  - mirroring a phone whose screenshot takes 500 ms, as a real phone's
//    does, beside the CPU that loading and drawing as many frames takes in
//    this process, on a thread, one every 500 ms: that much is the
//    mirroring's own work, the rest is what the program spends around it.
//    Spans and yardsticks take turns, three rounds of each.
// The program's runs of the adb tool are processes of their own, not counted.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bridge/globals.h"
#include "mirror/frame_size.h"
#include "tests/bench/display.h"
#include "tests/bench/frame_load.h"
#include "tests/bench/mirror_session.h"
#include "tests/bench/proc_status.h"
#include "tests/bench/summary.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto span = 10s;
constexpr auto settle = 1s;  // after a state is reached, before its span
constexpr double idle_target_percent = 0.3;
constexpr long idle_target_wakeups = 10;  // in the span: a handful, not thousands
constexpr double mirroring_margin_percent = 0.5;
constexpr int screenshot_delay_ms = 500;
constexpr int mirroring_rounds = 3;
constexpr int phone_width = 1080, phone_height = 1920;
constexpr int warm_up_frames = 3;

struct usage {
    long ticks = -1, switches = -1;
};

usage usage_of(pid_t pid) { return {bench::cpu_ticks(pid), bench::context_switches(pid)}; }

// The program's usage over the span; both -1 when it could not be read.
usage over_span(pid_t pid) {
    const usage start = usage_of(pid);
    std::this_thread::sleep_for(span);
    const usage end = usage_of(pid);
    if (start.ticks < 0 || start.switches < 0 || end.ticks < 0 || end.switches < 0) return {};
    return {end.ticks - start.ticks, end.switches - start.switches};
}

double span_seconds() { return std::chrono::duration<double>(span).count(); }

double percent_of_core(double cpu_seconds) { return 100 * cpu_seconds / span_seconds(); }

double seconds_of(long ticks) { return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)); }

// Anything else working in the run directory would be a dialog or a phone
// run that the figures leave out.
void note_other_processes(const e2e::run_dir& dir, pid_t program) {
    for (const e2e::process_entry& p : e2e::processes_in(dir))
        if (p.pid != program)
            std::printf("  note: %d runs in the run directory beside the program: %s\n", p.pid, p.command_line.c_str());
}

// Prints the two figures of an idle state and their summary rows.
void report_idle(const std::string& state, const usage& u) {
    const double percent = percent_of_core(seconds_of(u.ticks));
    std::printf("  over %.0f s: %ld ticks (%.2f %% of a core), %ld context switches (%.1f a second)\n", span_seconds(),
                u.ticks, percent, u.switches, u.switches / span_seconds());
    const std::string over = ", over " + bench::fixed(span_seconds(), 0) + " s";
    bench::summary("CPU " + state + over,
                   bench::fixed(percent, 2) + " % of a core (" + std::to_string(u.ticks) + " ticks)",
                   "<= " + bench::fixed(idle_target_percent, 1) + " %", percent <= idle_target_percent);
    bench::summary("wake-ups " + state + over, std::to_string(u.switches) + " context switches",
                   "<= " + std::to_string(idle_target_wakeups), u.switches <= idle_target_wakeups);
}

// The program's figures over the span once it has settled, then its window
// closed as a user closes it.
bool measure_then_close(const e2e::x_server& x, const e2e::run_dir& dir, e2e::program& app,
                        const e2e::window_info& window, const std::string& state) {
    std::this_thread::sleep_for(settle);
    note_other_processes(dir, app.pid());
    const usage u = over_span(app.pid());
    e2e::request_close(x.display(), window.id);
    if (app.wait_exit(10s) != 0) std::fprintf(stderr, "quiet: the program did not end cleanly\n");
    if (u.ticks < 0) return false;
    report_idle(state, u);
    return true;
}

bool tip_screen() {
    std::printf("== The program on the tip screen, waiting for a key\n");
    e2e::x_server x(bench::display_width, bench::display_height);
    e2e::run_dir dir;
    if (!bench::instant_phone_with_screenshot(dir, phone_width, phone_height)) return false;
    e2e::program app(dir, x);
    const e2e::window_info window = e2e::wait_for_tip_screen(x, dir);
    if (!window.id) {
        std::fprintf(stderr, "quiet: no tip screen\n");
        return false;
    }
    return measure_then_close(x, dir, app, window, "on the tip screen");
}

bool failure_dialog() {
    std::printf("== The program in its first failure dialog (the drawn one), the phone unplugged\n");
    e2e::x_server x(bench::display_width, bench::display_height, {"-fp", "built-ins"});
    e2e::run_dir dir;
    dir.phone({{"plugged", "0"}});
    e2e::program app(dir, x, {std::string("PATH=") + TEST_BIN_DIR});
    const e2e::window_info dialog = e2e::find_window(x.display(), e2e::first_caption, 20s);
    if (!dialog.id) {
        std::fprintf(stderr, "quiet: no failure dialog\n%s", app.standard_error().c_str());
        return false;
    }
    std::this_thread::sleep_for(settle);
    note_other_processes(dir, app.pid());
    const usage u = over_span(app.pid());
    // Answered as a user does: OK, then Cancel in the second dialog.
    e2e::focus(x.display(), dialog.id);
    e2e::tap_key(x.display(), "Return");
    const e2e::window_info second = e2e::find_window(x.display(), e2e::second_caption, 10s);
    if (second.id) {
        e2e::focus(x.display(), second.id);
        e2e::tap_key(x.display(), "Escape");
    }
    if (app.wait_exit(10s) != 1) std::fprintf(stderr, "quiet: the failure path did not end with exit code 1\n");
    if (u.ticks < 0) return false;
    report_idle("in a failure dialog", u);
    return true;
}

bool after_a_tap() {
    std::printf("== The program after a tap, the phone's next screenshot hanging\n");
    e2e::x_server x(bench::display_width, bench::display_height);
    e2e::run_dir dir;
    if (!bench::instant_phone_with_screenshot(dir, phone_width, phone_height)) return false;
    e2e::program app(dir, x);
    const e2e::window_info window = e2e::wait_for_tip_screen(x, dir);
    // Set while nothing runs, before the key: the capture thread's first
    // screenshot hangs.
    bench::instant_phone(dir, phone_width, phone_height, dir.file("screenshot.png"), 3600 * 1000);
    if (!window.id || !e2e::end_tip_screen(x, dir, window)) {
        std::fprintf(stderr, "quiet: the program did not begin to mirror\n");
        return false;
    }
    // A click, held as a hand does; then the tap's command runs and ends.
    e2e::pointer_to(x.display(), window, window.width / 2, window.height / 2);
    e2e::button(x.display(), 1, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    e2e::button(x.display(), 1, false);
    const auto tap_runs = [&] {
        for (const e2e::process_entry& p : e2e::processes_in(dir))
            if (p.command_line.find("input tap") != std::string::npos) return true;
        return false;
    };
    if (!e2e::wait_until([&] { return e2e::count_calls_starting(dir, "shell input tap") == 1 && !tap_runs(); }, 20s)) {
        std::fprintf(stderr, "quiet: the tap did not reach the phone and end\n");
        return false;
    }
    return measure_then_close(x, dir, app, window, "after a tap");
}

// The CPU time of the calling thread alone: the bench's other threads
// don't count.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The CPU seconds of loading and drawing `frames` frames of the screenshot
// at `png` in this process as the capture thread does them: on a thread of
// their own, each after the phone's screenshot time (the caches and the core
// are as cold as the program's are then); -1 on failure.
double frames_cpu_seconds(const std::string& png, int frames) {
    char pattern[] = "/tmp/mirrotap-bench-XXXXXX";
    if (!mkdtemp(pattern)) return -1;
    const fs::path root = pattern, start = fs::current_path();
    fs::create_directories(root / "res");
    fs::copy_file(png, root / "res" / "1.png");
    fs::current_path(root);
    screen_pi = phone_height / static_cast<double>(bench::display_height);
    pixmap window = make_pixmap(shrunk_side(phone_width, screen_pi), shrunk_side(phone_height, screen_pi));
    bool ok = true;
    double cpu = 0;
    std::thread capture([&] {
        PIMAGE held = newimage();
        for (int i = 0; ok && i < warm_up_frames; ++i) ok = bench::load_and_draw(held, window);
        for (int i = 0; ok && i < frames; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(screenshot_delay_ms));
            const double before = thread_cpu_seconds();
            ok = bench::load_and_draw(held, window);
            cpu += thread_cpu_seconds() - before;
        }
        delimage(held);
    });
    capture.join();
    fs::current_path(start);
    fs::remove_all(root);
    return ok ? cpu : -1;
}

bool mirroring() {
    std::printf("== The program mirroring a %dx%d phone whose screenshot takes %d ms, %d rounds\n", phone_width,
                phone_height, screenshot_delay_ms, mirroring_rounds);
    e2e::x_server x(bench::display_width, bench::display_height);
    e2e::run_dir dir;
    if (!bench::instant_phone_with_screenshot(dir, phone_width, phone_height, screenshot_delay_ms)) return false;
    e2e::program app(dir, x);
    const e2e::window_info window = e2e::pass_tip_screen(x, dir);
    // Past the first frame and the capture thread's first cycle.
    if (!window.id || !e2e::wait_until([&] { return e2e::count_calls_starting(dir, e2e::pull) >= 3; }, 20s)) {
        std::fprintf(stderr, "quiet: the program did not mirror\n");
        return false;
    }
    long program_ticks = 0, switches = 0;
    int frames = 0;
    double frames_cpu = 0;
    for (int round = 0; round < mirroring_rounds; ++round) {
        const size_t pulls_before = e2e::count_calls_starting(dir, e2e::pull);
        const usage u = over_span(app.pid());
        const int round_frames = static_cast<int>(e2e::count_calls_starting(dir, e2e::pull) - pulls_before);
        // The yardstick right after the span, with the program stopped so
        // that nothing of it competes: the machine's speed, which drifts,
        // is then about the same for both. The run of the phone that the
        // program waits for ends meanwhile, and the program goes on.
        kill(app.pid(), SIGSTOP);
        const double round_frames_cpu = frames_cpu_seconds(dir.file("screenshot.png"), round_frames);
        kill(app.pid(), SIGCONT);
        if (u.ticks < 0 || round_frames_cpu < 0) {
            std::fprintf(stderr, "quiet: the program's figures or the screenshot could not be read\n");
            return false;
        }
        std::printf("  round %d: %d frames; the program %ld ticks (%.2f %% of a core), frames in process %.2f %%\n",
                    round + 1, round_frames, u.ticks, percent_of_core(seconds_of(u.ticks)),
                    percent_of_core(round_frames_cpu));
        program_ticks += u.ticks;
        switches += u.switches;
        frames += round_frames;
        frames_cpu += round_frames_cpu;
    }
    e2e::request_close(x.display(), window.id);
    if (app.wait_exit(10s) != 0) std::fprintf(stderr, "quiet: the program did not end cleanly\n");
    const double seconds = mirroring_rounds * span_seconds();
    const double program_percent = 100 * seconds_of(program_ticks) / seconds;
    const double frames_percent = 100 * frames_cpu / seconds;
    const double beyond = program_percent - frames_percent;
    std::printf(
        "  over %.0f s: %d frames; the program %ld ticks (%.2f %% of a core), %ld context switches "
        "(%.1f a second)\n",
        seconds, frames, program_ticks, program_percent, switches, switches / seconds);
    std::printf("  loading and drawing %d frames in process: %.1f ms of CPU (%.2f ms a frame, %.2f %% of a core)\n",
                frames, frames_cpu * 1000, frames ? frames_cpu * 1000 / frames : 0.0, frames_percent);
    std::printf("  the program beyond its frames: %.2f %% of a core (target at most %.1f %%)\n", beyond,
                mirroring_margin_percent);
    bench::summary("CPU mirroring, screenshot " + std::to_string(screenshot_delay_ms) + " ms, over " +
                       bench::fixed(seconds, 0) + " s",
                   bench::fixed(program_percent, 2) + " % = frames " + bench::fixed(frames_percent, 2) + " % + " +
                       bench::fixed(beyond, 2) + " % (" + std::to_string(frames) + " frames, " +
                       std::to_string(switches) + " context switches)",
                   "<= frames + " + bench::fixed(mirroring_margin_percent, 1) + " %",
                   beyond <= mirroring_margin_percent);
    return true;
}

}  // namespace

int main() {
    const bool tip = tip_screen();
    const bool dialog = failure_dialog();
    const bool tap = after_a_tap();
    const bool mirror = mirroring();
    return tip && dialog && tap && mirror ? 0 : 1;
}
