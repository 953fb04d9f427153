// The faults injected while the program runs, and the checks that the window
// shows the phone's current screen again soon after each one ends.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tests/soak/recovery.h"
#include "tests/soak/soak.h"

using namespace std::chrono_literals;

namespace {

constexpr size_t fault_spacing = 10;         // cycles from one fault to the next
constexpr size_t lasting_fault_cycles = 15;  // an unplugged phone, an unwritable res/
constexpr int slow_screenshot_ms = 1500;
constexpr int slow_pull_ms = 1500;
constexpr auto adb_missing_for = 1500ms;
constexpr int recovery_cycles = 3;
constexpr auto recovery_limit = 15s;
constexpr auto pull_limit = 15s;

// Damaged screenshots come twice as often as the other faults.
const fault_kind rotation[] = {
    fault_kind::damaged_screenshot, fault_kind::screen_change,      fault_kind::damaged_screenshot,
    fault_kind::slow_screenshot,    fault_kind::damaged_screenshot, fault_kind::unplugged,
    fault_kind::damaged_screenshot, fault_kind::res_unwritable,     fault_kind::damaged_screenshot,
    fault_kind::adb_missing,        fault_kind::damaged_screenshot, fault_kind::slow_pull,
};

bool is_slow(fault_kind kind) { return kind == fault_kind::slow_screenshot || kind == fault_kind::slow_pull; }

const std::string adb_tool = "tool/adb";
const std::string adb_away = "tool/adb.away";

void problem(soak& s, const std::string& text) {
    s.problems.push_back(text);
    std::fprintf(stderr, "soak: %s (cycle %zu)\n", text.c_str(), cycles(s));
}

// Screens 1 and up take turns; screen 0 is the start-up screen, the one the
// window falls back to on a failed load, so a fallback never passes for the
// current screen.
void next_screen(soak& s) {
    s.screen = s.screen % (static_cast<int>(s.screen_files.size()) - 1) + 1;
    s.screencap_file = s.screen_files[s.screen];
}

std::string shown_name(soak& s) {
    const int shown = shown_frame(s.x.display(), s.window.id, s.frames);
    return shown < 0 ? "no known screen" : "screen " + std::to_string(shown);
}

// Called right after the fault's settings were undone. The fault's effect
// lasts until the cycle of screenshot `last_fault_screenshot` has drawn its
// frame, which it has once `earliest` screenshots are logged.
recovery check_recovery(soak& s, const std::string& name, size_t last_fault_screenshot, size_t earliest) {
    fault_record& record = s.faults[name];
    ++record.count;
    const recovery r = watch_recovery(s.x.display(), s.window.id, s.frames[s.screen], s.frames[0], s.log,
                                      last_fault_screenshot, earliest, recovery_limit);
    if (r.cycles >= 0 && r.cycles <= recovery_cycles) {
        ++record.recovered_in_time;
        record.worst_cycles = std::max(record.worst_cycles, r.cycles);
        return r;
    }
    record.worst_cycles = std::max(record.worst_cycles, r.cycles < 0 ? 9999 : r.cycles);
    problem(s, name + ": the window showed screen " + std::to_string(s.screen) +
                   (r.cycles < 0 ? " not within 15 s but " + shown_name(s)
                                 : " only after " + std::to_string(r.cycles) + " cycles"));
    return r;
}

// After a fault that ends when its settings are undone: the screenshot
// running then may still be under the fault.
void check_recovery_from_now(soak& s, const std::string& name) {
    refresh(s.log);
    check_recovery(s, name, s.log.screenshots, s.log.screenshots);
}

bool wait_for_pulls(soak& s, size_t pulls) {
    return e2e::wait_until([&] { return refresh(s.log), s.log.pulls >= pulls; }, pull_limit);
}

// One cycle's screenshot is a damaged file: the load fails, and the window
// falls back to the first frame until the next good cycle.
void damaged_screenshot_fault(soak& s) {
    const damaged_screenshot& file = s.damaged[s.next_damage++ % s.damaged.size()];
    s.screencap_file = file.path;
    write_phone(s);
    refresh(s.log);
    // The screenshot after the one now running starts after the change; once
    // its pull has begun, the next one may be good again.
    const size_t damaged = s.log.screenshots + 1;
    const bool taken = wait_for_pulls(s, damaged);
    s.screencap_file = s.screen_files[s.screen];
    write_phone(s);
    if (!taken) problem(s, "no pull within 15 s of a damaged screenshot");
    const std::string name = "damaged screenshot, " + file.kind;
    if (check_recovery(s, name, damaged, damaged + 1).saw_fallback) ++s.faults[name].held;
}

// The window keeps the last pulled screen while no new one arrives, and the
// local cache file keeps its bytes: proof that the pulls failed.
void check_held(soak& s, const lasting_fault& fault) {
    const bool kept_file =
        e2e::read_file(s.dir.file("res/1.png")) == e2e::read_file(s.screen_files[fault.screen_before]);
    const bool kept_screen = e2e::wait_until(
        [&] { return e2e::grab(s.x.display(), s.window.id).pixels == s.frames[fault.screen_before].pixels; }, 2s);
    if (kept_file && kept_screen) {
        ++s.faults[fault.name].held;
        return;
    }
    problem(s, fault.name + ": " + (kept_file ? "" : "res/1.png changed during the fault; ") +
                   (kept_screen ? "" : "the window left the last pulled screen for " + shown_name(s)));
}

void start_lasting_fault(soak& s, fault_kind kind) {
    const auto now = std::chrono::steady_clock::now();
    lasting_fault fault{kind, "", 0, 0, s.screen, now, now};
    next_screen(s);  // the phone's screen changes while it can't be seen
    refresh(s.log);
    switch (kind) {
        case fault_kind::slow_screenshot:
            fault.name = "slow screenshot, " + std::to_string(slow_screenshot_ms) + " ms";
            fault.end_pulls = s.log.screenshots + 1;
            s.delay_ms = slow_screenshot_ms;
            break;
        case fault_kind::slow_pull:
            fault.name = "slow pull, " + std::to_string(slow_pull_ms) + " ms";
            fault.end_pulls = s.log.pulls + 2;  // the slow one has ended when the next one begins
            s.pull_delay_ms = slow_pull_ms;
            break;
        case fault_kind::adb_missing:
            fault.name = "tool/adb missing for 1.5 s";
            fault.end_time = fault.began + adb_missing_for;
            std::rename(s.dir.file(adb_tool).c_str(), s.dir.file(adb_away).c_str());
            break;
        case fault_kind::unplugged:
            fault.name = "phone unplugged for " + std::to_string(lasting_fault_cycles) + " cycles";
            fault.end_cycle = cycles(s) + lasting_fault_cycles;
            s.plugged = false;
            break;
        case fault_kind::res_unwritable:
            fault.name = "res/ unwritable for " + std::to_string(lasting_fault_cycles) + " cycles";
            fault.end_cycle = cycles(s) + lasting_fault_cycles;
            chmod(s.dir.file("res").c_str(), 0555);
            if (access(s.dir.file("res").c_str(), W_OK) == 0)
                problem(s, "res/ is writable despite chmod 555: this user ignores permissions (root?)");
            break;
        default: break;
    }
    write_phone(s);
    s.active = fault;
}

bool lasting_fault_due(soak& s) {
    const lasting_fault& fault = *s.active;
    if (is_slow(fault.kind)) return s.log.pulls >= fault.end_pulls;
    if (fault.kind == fault_kind::adb_missing) return std::chrono::steady_clock::now() >= fault.end_time;
    return cycles(s) >= fault.end_cycle;
}

}  // namespace

size_t cycles(const soak& s) { return s.log.screenshots > 0 ? s.log.screenshots - 1 : 0; }

void write_phone(soak& s) {
    s.dir.phone({{"width", std::to_string(phone_width)},
                 {"height", std::to_string(phone_height)},
                 {"screencap_file", s.screencap_file},
                 {"plugged", s.plugged ? "1" : "0"},
                 {"screencap_delay_ms", std::to_string(s.delay_ms)},
                 {"pull_delay_ms", std::to_string(s.pull_delay_ms)},
                 {"process_log", "1"}});
}

void change_screen(soak& s) {
    next_screen(s);
    write_phone(s);
    check_recovery_from_now(s, "screen change");
}

void end_active_fault(soak& s) {
    if (!s.active) return;
    const lasting_fault fault = *s.active;
    s.active.reset();
    if (is_slow(fault.kind)) {
        const int delay = fault.kind == fault_kind::slow_pull ? slow_pull_ms : slow_screenshot_ms;
        if (std::chrono::steady_clock::now() - fault.began >= std::chrono::milliseconds(delay))
            ++s.faults[fault.name].held;
        else
            problem(s, fault.name + ": its cycle ended sooner than the delay");
    } else {
        check_held(s, fault);
    }
    s.plugged = true;
    s.delay_ms = 0;
    s.pull_delay_ms = 0;
    chmod(s.dir.file("res").c_str(), 0755);
    if (fault.kind == fault_kind::adb_missing) std::rename(s.dir.file(adb_away).c_str(), s.dir.file(adb_tool).c_str());
    write_phone(s);
    check_recovery_from_now(s, fault.name);
}

void step_faults(soak& s) {
    if (s.active) {
        if (!lasting_fault_due(s)) return;
        end_active_fault(s);
        s.next_fault_cycle = cycles(s) + fault_spacing;
        return;
    }
    if (cycles(s) < s.next_fault_cycle) return;
    const fault_kind kind = rotation[s.next_fault_slot++ % (sizeof rotation / sizeof rotation[0])];
    if (kind == fault_kind::damaged_screenshot)
        damaged_screenshot_fault(s);
    else if (kind == fault_kind::screen_change)
        change_screen(s);
    else
        start_lasting_fault(s, kind);
    s.next_fault_cycle = cycles(s) + fault_spacing;
}
