/*
 * Turns the state gathered by a finished soak into a printed report and a single pass or fail.
 * print_summary hands one verdict through the process, gesture, fault and close sections; each
 * prints its figures first and then records its checks in it. A failed check does not stop the
 * report, so one run shows every failure. The samples, the gesture marks and the input log are
 * only read here, and they must be complete: the run has to be over and the log refreshed after
 * the close.
 */
#include "tests/soak/summary.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// From a request to the exit: the program's wait of at most 1000 ms for the
// capture thread, the rest of a cycle, the cleanup's two runs of the adb
// tool, and scheduling on a loaded machine.
constexpr long long close_limit_ms = 1000 + 500;
// Samples taken before memory settles (fonts, the first frames, the reaper).
constexpr size_t warm_up_samples = 3;
// Resident memory may move by allocator noise, not by anything per cycle: a
// frame is 518 kB, a screenshot 2 MB, and thousands of cycles of even a small
// leak go far past this.
constexpr long rss_growth_limit_kb = 1024;
// Besides them, a sample may catch the screenshot file open while it is
// loaded, or a pipe of a program start in flight; a leak grows past this.
constexpr long transient_fds = 2;
// Each running child holds a process file descriptor while it is reaped, and
// the capture thread has one hidden run going; a few input commands may still
// be running beside it.
constexpr int children_limit = 6;

// Starts out as passed and can only turn to failed; no later check that holds sets it back. The
// text names the failure, not the condition, because it is printed only when the condition does
// not hold.
struct verdict {
    bool ok = true;
    void check(bool holds, const char* what) {
        if (holds) return;
        ok = false;
        std::printf("  FAILED: %s\n", what);
    }
};

// Needs at least one sample, for front and back; process_checks returns early on too few before it
// gets here. The maximum may start from 0 because the fields are sizes and counts.
void print_row(const char* name, const std::vector<process_sample>& samples,
               const std::function<long(const process_sample&)>& field) {
    long max = 0;
    for (const process_sample& p : samples) max = std::max(max, field(p));
    std::printf("  %-26s %10ld %10ld %10ld\n", name, field(samples.front()), field(samples.back()), max);
}

long rss(const process_sample& p) { return p.rss_kb; }
// Process descriptors come and go with the running children, so they are taken out before looking
// for a leak: 14 open with 3 of them for processes count as 11.
long own_fds(const process_sample& p) { return p.fds - p.process_fds; }
long threads(const process_sample& p) { return p.threads; }
long children(const process_sample& p) { return p.children; }

bool process_checks(const soak& s, verdict& v) {
    const std::vector<process_sample>& all = s.samples;
    std::printf("\nprocess, sampled every 100 cycles: %zu samples, cycles %zu to %zu\n", all.size(),
                all.empty() ? 0 : all.front().cycle, all.empty() ? 0 : all.back().cycle);
    // With 3 warm-up samples, four in all would leave a single settled one and nothing to compare
    // it with. Five is the least that passes. The return also protects the front, back and begin +
    // 3 below.
    if (all.size() <= warm_up_samples + 1) {
        v.check(false, "too few samples");
        return false;
    }
    std::printf("  %-26s %10s %10s %10s\n", "", "first", "last", "max");
    print_row("RSS (kB)", all, rss);
    print_row("fds", all, [](const process_sample& p) { return static_cast<long>(p.fds); });
    print_row("  of them process fds", all, [](const process_sample& p) { return static_cast<long>(p.process_fds); });
    print_row("threads", all, threads);
    print_row("child processes", all, children);
    print_row("all descendants", all, [](const process_sample& p) { return static_cast<long>(p.descendants); });
    // Counts samples that saw a zombie at first look, for information only; the check at the end
    // goes by the lingering ones.
    int zombie_samples = 0;
    for (const process_sample& p : all) zombie_samples += p.zombies.empty() ? 0 : 1;
    std::printf("  zombies: seen at %d samples; still zombies 300 ms later: %zu\n", zombie_samples,
                s.lingering_zombies.size());

    const std::vector<process_sample> settled(all.begin() + warm_up_samples, all.end());
    long rss_max = 0, fds_min = own_fds(settled.front()), fds_max = fds_min;
    // Points into settled, which is not changed after this and lives until the open files are
    // printed.
    const process_sample* most_fds = &settled.front();
    bool threads_flat = true;
    int children_max = 0;
    for (const process_sample& p : settled) {
        rss_max = std::max(rss_max, p.rss_kb);
        fds_min = std::min(fds_min, own_fds(p));
        // The strict comparison keeps the earliest sample that reached the peak, so the files
        // printed below belong to the moment the count first got there.
        if (own_fds(p) > fds_max) {
            fds_max = own_fds(p);
            most_fds = &p;
        }
        threads_flat = threads_flat && p.threads == settled.front().threads;
        children_max = std::max(children_max, p.children);
    }
    std::printf(
        "  after %zu warm-up samples: RSS from %ld to %ld kB (max %ld); fds other than process fds "
        "%ld to %ld; threads %s\n",
        warm_up_samples, settled.front().rss_kb, settled.back().rss_kb, rss_max, fds_min, fds_max,
        threads_flat ? "constant" : "varying");
    std::printf("  open files at the sample with the most (cycle %zu):", most_fds->cycle);
    for (const std::string& target : most_fds->fd_targets) std::printf(" %s", target.c_str());
    std::printf("\n");
    // Measured from the first settled sample to the highest one, not to the last, so a rise that
    // later falls back counts too. From 20000 kB, a peak of 21024 kB still holds and 21025 kB
    // fails.
    v.check(rss_max - settled.front().rss_kb <= rss_growth_limit_kb, "resident memory grew by more than 1 MB");
    // The whole span counts, whichever way it moved: 11 to 13 holds, 10 to 13 fails.
    v.check(fds_max - fds_min <= transient_fds, "the program's own file descriptors grew");
    v.check(threads_flat, "the number of threads changed");
    v.check(children_max <= children_limit, "more child processes than a hidden run and a few input commands");
    v.check(s.lingering_zombies.empty(), "a zombie process outlived its sample");
    return true;
}

void gesture_checks(const soak& s, verdict& v) {
    const size_t sent = s.expected.size();
    int missing = 0, wrong = 0, extra = 0;
    std::string first_wrong;
    for (size_t k = 0; k < sent; ++k) {
        const size_t begin = s.first_line[k];
        // The last gesture has no successor and owns the rest of the log, including whatever came
        // in during the final wait and the close.
        const size_t end = k + 1 < sent ? s.first_line[k + 1] : s.log.inputs.size();
        if (end <= begin) {
            ++missing;
            continue;
        }
        extra += static_cast<int>(end - begin - 1);
        // Only the first call in the range is compared; the others have already been counted as
        // extra. The first difference is kept in words, later ones just as a number.
        if (!matches(s.expected[k], s.log.inputs[begin])) {
            if (first_wrong.empty())
                first_wrong = "gesture " + std::to_string(k) + " (" + s.gesture_names[k] + "): expected \"" +
                              s.expected[k].text + "\", logged \"" + s.log.inputs[begin] + "\"";
            ++wrong;
        }
    }
    std::printf(
        "\ngestures: %zu sent, %zu input calls logged; missing %d, extra %d, different %d; "
        "later than 5 s %d\n",
        sent, s.log.inputs.size(), missing, extra, wrong, s.slow_arrivals);
    for (const auto& [name, count] : s.sent_by_kind) std::printf("  %-26s %6d\n", name.c_str(), count);
    if (!first_wrong.empty()) std::printf("  first difference: %s\n", first_wrong.c_str());
    // The comparison of totals also catches calls logged before the first gesture's mark, which
    // belong to no range. Late arrivals are printed but do not fail the run by themselves.
    v.check(missing == 0 && extra == 0 && wrong == 0 && s.log.inputs.size() == sent,
            "not every gesture's call was logged exactly once");
}

void fault_checks(const soak& s, verdict& v) {
    std::printf(
        "\nfaults\n"
        "  recovered: the window showed the phone's current screen within 3 cycles of the fault's end;\n"
        "  worst: the most cycles that took; held: the fault was seen to take effect (damaged: the\n"
        "  window fell back to the first frame, for about one cycle, which a look can miss;\n"
        "  unplugged, res/, adb missing: no pull arrived and the window kept the last pulled screen;\n"
        "  slow: the cycle lasted the delay)\n");
    std::printf("  %-40s %6s %10s %6s %5s\n", "", "count", "recovered", "worst", "held");
    bool all_recovered = true;
    // Only the recoveries decide: a name with 4 faults and 3 timely recoveries fails the check,
    // while worst and held are just shown. With no faults recorded, the check holds.
    for (const auto& [name, r] : s.faults) {
        std::printf("  %-40s %6d %10d %6d %5d\n", name.c_str(), r.count, r.recovered_in_time, r.worst_cycles, r.held);
        all_recovered = all_recovered && r.recovered_in_time == r.count;
    }
    v.check(all_recovered, "the window did not show the current screen within 3 cycles of a fault's end");
}

void close_checks(const close_result& c, verdict& v) {
    std::printf(
        "\n%s: exit code %d after %lld ms; phone cache removals %d; res/1.png %s; "
        "sdcard/android/1.png %s; processes left in the run directory %d\n",
        c.how, c.exit_code, c.milliseconds, c.phone_removals, c.local_cache_left ? "LEFT" : "gone",
        c.phone_cache_left ? "LEFT" : "gone", c.processes_left);
    std::printf(
        "children: %d calls noted what they inherited; %d held more than descriptors 0, 1 and 2 or a "
        "blocked or ignored signal\n",
        c.calls_noted, c.calls_inheriting);
    if (!c.standard_error.empty()) std::printf("  the program's standard error:\n%s\n", c.standard_error.c_str());
    v.check(c.exit_code == c.expected_exit_code, "the program did not end with the expected exit code");
    // The exit code is tested again because the time means nothing without a proper exit: a crash
    // is quick, and -1 stands for a program still running. A wrong code therefore prints two
    // failures.
    v.check(c.exit_code == c.expected_exit_code && c.milliseconds <= close_limit_ms,
            "the program took longer than 1500 ms to end");
    if (c.cleans_up) v.check(!c.local_cache_left && !c.phone_cache_left, "a cache file was left behind");
    v.check(c.processes_left == 0, "processes were left running in the run directory");
    // Without the count above 0, an empty processes.log would pass as if no child had inherited
    // anything.
    v.check(c.calls_noted > 0 && c.calls_inheriting == 0, "a child inherited a descriptor or a signal setting");
}

}  // namespace

// Sections run in a fixed order whatever the earlier ones found, so the early return of
// process_checks does not cut the report short. Problems noted during the run fail it even if each
// figure is within its limit.
bool print_summary(const soak& s, const close_result& closing, double minutes) {
    verdict v;
    std::printf("mirrotap soak: seed %u, phone %dx%d, %zu capture cycles, %zu gestures, %.1f minutes\n", s.options.seed,
                phone_width, phone_height, cycles(s), s.expected.size(), minutes);
    v.check(cycles(s) >= s.options.cycles, "fewer capture cycles than asked for");
    v.check(s.expected.size() >= s.options.gestures, "fewer gestures than asked for");
    process_checks(s, v);
    gesture_checks(s, v);
    fault_checks(s, v);
    close_checks(closing, v);
    if (!s.problems.empty()) {
        std::printf("\nproblems seen during the run:\n");
        for (const std::string& p : s.problems) std::printf("  %s\n", p.c_str());
        v.check(false, "problems were seen during the run");
    }
    std::printf("\n%s\n", v.ok ? "PASSED" : "FAILED");
    return v.ok;
}
