// The soak: the real program for thousands of capture cycles under Xvfb
// against the simulated phone, with faults injected while it runs and random
// gestures through real pointer events. It samples the process every hundred
// cycles, closes the window at the end and prints a summary; exit code 0
// when every check held, 1 when one failed, 2 when the run could not start.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/soak/recovery.h"
#include "tests/soak/soak.h"
#include "tests/soak/summary.h"

using namespace std::chrono_literals;
using std::chrono::steady_clock;

namespace {

// Half the phone's size each way: 480 rows times 2.0 give its 960. start_program insists on
// exactly this size, because the window is compared pixel for pixel with frames shrunk to it, and
// gestures are planned within it.
constexpr int window_width = 270, window_height = 480;  // the phone at screen_pi 2.0
constexpr double expected_pi = 2.0;
constexpr int screen_count = 4;
constexpr size_t sample_every = 100;
constexpr auto arrival_limit = 5s;
constexpr auto zombie_recheck = 300ms;
constexpr auto close_limit = 10s;
constexpr int missed_calls_in_a_row_limit = 3;  // the phone no longer logs: stop rather than wait on
constexpr auto capture_stall_limit = 30s;       // twenty times the slowest screenshot the faults make

// An argument without an equals sign is looked up whole, with an empty value that reads as 0. The
// random seed stands unless --seed replaces it; the summary prints the one used, so it can be
// passed in again. The first unknown name ends the parsing with false, and main then prints the
// usage.
bool read_options(int argc, char** argv, soak_options& options) {
    options.seed = static_cast<unsigned>(std::random_device{}());
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const char* value = eq == std::string::npos ? "" : argv[i] + eq + 1;
        if (name == "--cycles")
            options.cycles = std::strtoul(value, nullptr, 10);
        else if (name == "--gestures")
            options.gestures = std::strtoul(value, nullptr, 10);
        else if (name == "--seed")
            options.seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
        else if (name == "--max-minutes")
            options.max_minutes = std::atoi(value);
        else
            return false;
    }
    return true;
}

// Fills screen_files and frames in step: index i gives a screenshot and the frame the window
// should show for it. start_program needs entry 0 of both, so this must run before it.
void make_screens(soak& s) {
    const std::string dir = s.dir.file("screens");
    std::filesystem::create_directories(dir);
    for (int i = 0; i < screen_count; ++i) {
        const std::string path = dir + "/screen" + std::to_string(i) + ".png";
        const e2e::screen_image shot = screen_pattern(i);
        e2e::save_png(shot, path);
        s.screen_files.push_back(path);
        s.frames.push_back(e2e::shrunk_frame(shot, window_width, window_height));
    }
    s.damaged = write_damaged_copies(s.screen_files[1], dir);
}

// Up to the first frame of the mirroring: the window, the tip screen, a key.
void start_program(soak& s) {
    // The phone has to answer with screen 0 before the program is started, since the first frame
    // is compared with frames[0] below.
    s.screencap_file = s.screen_files[0];
    write_phone(s);
    s.log.path = s.dir.file("tool/phone/calls.log");
    s.app = std::make_unique<e2e::program>(s.dir, s.x);
    s.window = e2e::wait_for_tip_screen(s.x, s.dir, 15s);
    if (s.window.id == 0) throw std::runtime_error("no window or first screenshot: " + s.app->standard_error());
    if (s.window.width != window_width || s.window.height != window_height)
        throw std::runtime_error("the window is " + std::to_string(s.window.width) + "x" +
                                 std::to_string(s.window.height) + ", not 270x480");
    if (!e2e::end_tip_screen(s.x, s.dir, s.window, 15s)) throw std::runtime_error("mirroring did not start");
    if (!e2e::wait_until([&] { return e2e::grab(s.x.display(), s.window.id).pixels == s.frames[0].pixels; }, 15s))
        throw std::runtime_error("the first frame never showed");
}

void sample(soak& s) {
    process_sample p = sample_process(s.app->pid());
    p.cycle = cycles(s);
    // An exited child stays a zombie until its parent reaps it, so a single look proves nothing.
    // Only those still there 300 ms later count as lingering: of three seen with one left, two go
    // to transient_zombies and one pid to the list. The sample itself keeps the first look's list.
    if (!p.zombies.empty()) {
        std::this_thread::sleep_for(zombie_recheck);
        const std::vector<pid_t> still = still_zombies(p.zombies);
        s.transient_zombies += static_cast<int>(p.zombies.size() - still.size());
        s.lingering_zombies.insert(s.lingering_zombies.end(), still.begin(), still.end());
        if (!still.empty()) s.problems.push_back("a zombie outlived its sample by 300 ms");
    }
    s.samples.push_back(p);
    if (s.samples.size() % 10 == 0)
        std::fprintf(stderr, "soak: cycle %zu, %zu gestures, RSS %ld kB, %d fds, %d threads, %d children\n", p.cycle,
                     s.expected.size(), p.rss_kb, p.fds, p.threads, p.children);
}

void step_sampling(soak& s) {
    if (cycles(s) < s.next_sample_cycle) return;
    sample(s);
    // Rounds up to the next multiple of 100, so steps that were passed over are not made up: a
    // sample due at cycle 100 but taken at 215 sets the next one to 300.
    s.next_sample_cycle = (cycles(s) / sample_every + 1) * sample_every;
}

// One gesture, then a wait for its call: the input loop drops what arrives
// while it handles a message, so the next gesture waits for this one's call.
// False when the call did not come.
bool step_gesture(soak& s) {
    const planned_gesture plan = plan_gesture(s.rng, window_width, window_height, s.armed);
    refresh(s.log);
    // The log's length before sending marks where this gesture's calls begin; gesture_checks gives
    // it the lines up to the next gesture's mark. Without the refresh above, a late call of the
    // previous gesture would be charged to this one.
    s.first_line.push_back(s.log.inputs.size());
    const performed_gesture done = perform(s.x.display(), s.window, plan, s.armed, expected_pi, phone_height);
    s.expected.push_back(done.call);
    s.gesture_names.push_back(plan.name);
    ++s.sent_by_kind[plan.name];
    const size_t wanted = s.first_line.back() + 1;
    const bool arrived = e2e::wait_until([&] { return refresh(s.log), s.log.inputs.size() >= wanted; }, arrival_limit);
    if (!arrived) ++s.slow_arrivals;
    // Nothing is added to expected for this message, so a call it did cause would be counted as
    // extra.
    if (done.sent == e2e::sends::home) feed_dropped_message(s.x.display(), s.window, plan);
    return arrived;
}

// Both targets must be met, so the slower one decides the length and the other count may
// overshoot. A lasting fault holds the run open until step_faults has ended it.
bool finished(const soak& s) {
    return cycles(s) >= s.options.cycles && s.expected.size() >= s.options.gestures && !s.active;
}

// Each round first checks that the run can still go on, then samples, steps the faults and sends
// one gesture. A break still leads to the closing steps after the loop; the two returns skip them,
// because the program or its directory is gone.
void run(soak& s) {
    const auto deadline = steady_clock::now() + std::chrono::minutes(s.options.max_minutes);
    change_screen(s);
    s.next_sample_cycle = sample_every;
    int missed_in_a_row = 0;
    size_t last_screenshots = 0;
    auto last_screenshot_seen = steady_clock::now();
    while (!finished(s)) {
        if (!s.app->running()) {
            s.problems.push_back("the program ended on its own, status " + std::to_string(s.app->wait_exit(0ms)) +
                                 "; its standard error: " + s.app->standard_error());
            return;
        }
        if (steady_clock::now() > deadline) {
            s.problems.push_back("the run hit its time limit of " + std::to_string(s.options.max_minutes) + " min");
            break;
        }
        if (!e2e::file_exists(s.log.path)) {
            s.problems.push_back("the run directory " + s.dir.path() + " was deleted from outside");
            return;
        }
        refresh(s.log);
        // Only a growing count moves the time stamp. The check also runs while adb is missing,
        // when no call is logged, so that fault has to end well within the 30 s.
        if (s.log.screenshots != last_screenshots) {
            last_screenshots = s.log.screenshots;
            last_screenshot_seen = steady_clock::now();
        } else if (steady_clock::now() - last_screenshot_seen > capture_stall_limit) {
            s.problems.push_back("the capture stopped: no screenshot for 30 s");
            break;
        }
        step_sampling(s);
        step_faults(s);
        // The continue leaves missed_in_a_row as it was, so the fault's duration is not held
        // against the gestures. Sampling and step_faults still run every 20 ms, and the latter is
        // what ends the fault.
        if (s.active && s.active->kind == fault_kind::adb_missing) {  // gestures would reach no phone
            std::this_thread::sleep_for(20ms);
            continue;
        }
        // Only misses in a row add up: two misses followed by an arrival start again from 0.
        missed_in_a_row = step_gesture(s) ? 0 : missed_in_a_row + 1;
        if (missed_in_a_row >= missed_calls_in_a_row_limit) {
            s.problems.push_back("three gestures in a row made no call: the run stops");
            break;
        }
    }
    end_active_fault(s);
    std::this_thread::sleep_for(1s);  // a late or doubled call would show by now
    refresh(s.log);
    sample(s);
}

close_result close_program(soak& s) {
    close_result c;
    chmod(s.dir.file("res").c_str(), 0755);  // in case the run broke off during that fault
    // The count so far is subtracted later, so that only removals made during the close are
    // reported.
    const size_t removals_before = s.log.phone_removals;
    // The run ends in one of three ways, by the seed: a close, a close while
    // a screenshot hangs, or SIGTERM.
    const unsigned way = s.options.seed % 3;
    // Seed 7 leaves 1 and comes here. The delay of ten minutes far exceeds the 10 s allowed for
    // the exit, so the screenshot cannot finish by itself. Waiting for one more logged screenshot
    // puts the request after its start; if none comes within 15 s, the close goes ahead anyway.
    if (way == 1) {
        s.delay_ms = 600000;
        write_phone(s);
        refresh(s.log);
        const size_t before = s.log.screenshots;
        e2e::wait_until([&] { return refresh(s.log), s.log.screenshots > before; }, 15s);
    }
    c.how = way == 0 ? "close request" : way == 1 ? "close request during a hung screenshot" : "SIGTERM";
    // A process ended by SIGTERM is expected to report 128 + 15 = 143. It gets no chance to delete
    // its cache files, so close_checks leaves them out.
    if (way == 2) {
        c.expected_exit_code = 128 + SIGTERM;
        c.cleans_up = false;
        kill(s.app->pid(), SIGTERM);
    } else
        e2e::request_close(s.x.display(), s.window.id);
    const auto asked = steady_clock::now();
    // The wait is longer than the 1500 ms the summary accepts, so a slow exit of, say, 2300 ms is
    // still measured and reported with its real exit code.
    c.exit_code = s.app->wait_exit(close_limit);
    c.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - asked).count();
    refresh(s.log);
    c.phone_removals = static_cast<int>(s.log.phone_removals - removals_before);
    c.local_cache_left = e2e::file_exists(s.dir.file("res/1.png"));
    c.phone_cache_left = e2e::file_exists(s.dir.file("tool/phone/sdcard/android/1.png"));
    std::this_thread::sleep_for(2s);  // detached input commands end by then
    c.processes_left = static_cast<int>(e2e::processes_in(s.dir).size());
    std::istringstream noted(e2e::read_file(s.dir.file("tool/phone/processes.log")));
    // One line stands for one call; the negated result adds 1 for a call that inherited something
    // and 0 otherwise.
    for (std::string line; std::getline(noted, line); ++c.calls_noted)
        c.calls_inheriting += !e2e::inherited_nothing(line);
    c.standard_error = s.app->standard_error();
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    soak_options options;
    if (!read_options(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--cycles=N] [--gestures=N] [--seed=N] [--max-minutes=N]\n", argv[0]);
        return 2;
    }
    if (geteuid() == 0) {
        std::fprintf(stderr,
                     "soak: root ignores the permissions that the unwritable res/ fault relies on; "
                     "start it through tests/soak/run, which runs it as an unprivileged user\n");
        return 2;
    }
    try {
        soak s;
        s.options = options;
        s.rng.seed(options.seed);
        make_screens(s);
        start_program(s);
        // Timed from the first correct frame, so start-up is not part of the reported minutes. The
        // close must come before the summary, which reads the log as close_program last refreshed
        // it.
        const auto began = steady_clock::now();
        run(s);
        const double minutes = std::chrono::duration<double>(steady_clock::now() - began).count() / 60.0;
        const close_result closing = close_program(s);
        return print_summary(s, closing, minutes) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soak: %s\n", e.what());
        return 2;
    }
}
