// The stop policy, the same on every platform: what the window's close
// request means for the hidden runs. Times are milliseconds of one clock
// (os_clock in the program), and the present time is handed in, so that
// each answer depends on its arguments alone.
#pragma once

// No close request made yet.
constexpr long no_close = -1;

// When a run begun at `started` is ended; no_close while no close was requested.
long run_deadline(long started, long close_requested);

// How long that run may still go on at `now`: -1 without a limit, 0 when it
// must be ended now.
long run_time_left(long started, long close_requested, long now);

// Whether a run may start at `now`.
bool run_may_start(long close_requested, long now);
