// The soak's shared state: the run, what it injected and what it saw.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/soak/call_log_tail.h"
#include "tests/soak/gesture_driver.h"
#include "tests/soak/process_sample.h"
#include "tests/soak/screens.h"

struct soak_options {
    size_t cycles = 3000;
    size_t gestures = 3000;
    unsigned seed = 0;
    int max_minutes = 90;
};

enum class fault_kind {
    damaged_screenshot,
    screen_change,
    slow_screenshot,
    slow_pull,
    unplugged,
    res_unwritable,
    adb_missing
};

// How the faults of one name went.
struct fault_record {
    int count = 0;
    int recovered_in_time = 0;  // the current screen within three cycles of the end
    int worst_cycles = 0;
    int held = 0;  // the fault was seen to take effect
};

// A fault that lasts while gestures go on.
struct lasting_fault {
    fault_kind kind;
    std::string name;
    size_t end_cycle = 0;  // unplugged, res unwritable: ends at this cycle
    size_t end_pulls = 0;  // slow screenshot or pull: ends once this many pulls are logged
    int screen_before = 0;
    std::chrono::steady_clock::time_point began;
    std::chrono::steady_clock::time_point end_time;  // adb missing: no call is logged meanwhile
};

struct soak {
    soak_options options;
    e2e::x_server x{1280, 1000};  // 1000 rows: the 960-row phone keeps screen_pi 2.0
    e2e::run_dir dir;
    std::unique_ptr<e2e::program> app;
    e2e::window_info window;
    call_log_tail log;
    std::mt19937 rng;

    // The phone's screens, their frames, and what the phone answers now.
    std::vector<std::string> screen_files;
    std::vector<e2e::screen_image> frames;
    std::vector<damaged_screenshot> damaged;
    size_t next_damage = 0;
    int screen = 0;
    std::string screencap_file;
    bool plugged = true;
    int delay_ms = 0;
    int pull_delay_ms = 0;

    // Faults.
    size_t next_fault_cycle = 0;
    size_t next_fault_slot = 0;
    std::optional<lasting_fault> active;
    std::map<std::string, fault_record> faults;

    // Gestures: what was sent, and where its call starts in the log.
    bool armed = false;  // as the input loop's: a release sets it, a press clears it
    std::vector<expected_call> expected;
    std::vector<size_t> first_line;
    std::vector<std::string> gesture_names;
    std::map<std::string, int> sent_by_kind;
    int slow_arrivals = 0;  // not logged within the arrival limit

    // Samples of the process.
    size_t next_sample_cycle = 0;
    std::vector<process_sample> samples;
    int transient_zombies = 0;
    std::vector<pid_t> lingering_zombies;

    std::vector<std::string> problems;  // every failed check, in words
};

// Capture cycles so far: the screenshots logged, less the one at start-up.
size_t cycles(const soak& s);

// Writes the phone's settings from the soak's state.
void write_phone(soak& s);

// Starts the next fault of the rotation, or ends the lasting one when it is due.
void step_faults(soak& s);
// Ends a lasting fault at once (before the close, or when the run breaks off).
void end_active_fault(soak& s);
// Shows the phone's next screen and checks that the window follows.
void change_screen(soak& s);
