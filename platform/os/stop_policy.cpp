#include "platform/os/stop_policy.h"

namespace {

// The program waits a second for its capture thread after a close. A run of
// the cycle under way is ended well inside it, so that the thread's cleanup
// still fits; the runs begun after the close get as long as can be, and none
// starts after that.
constexpr long end_running_runs_ms = 700;
constexpr long end_later_runs_ms = 950;

}  // namespace

long run_deadline(long started, long close_requested) {
    if (close_requested == no_close) return no_close;
    return close_requested + (started < close_requested ? end_running_runs_ms : end_later_runs_ms);
}

long run_time_left(long started, long close_requested, long now) {
    const long deadline = run_deadline(started, close_requested);
    if (deadline == no_close) return -1;
    return deadline > now ? deadline - now : 0;
}

bool run_may_start(long close_requested, long now) {
    return close_requested == no_close || now < close_requested + end_later_runs_ms;
}
