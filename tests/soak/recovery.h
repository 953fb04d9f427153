// Whether the window shows a given frame, and how many capture cycles it
// takes to get there after a fault has ended.
#pragma once

#include <chrono>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/soak/call_log_tail.h"

// The index of the frame that the window shows exactly, or -1 for none of them.
int shown_frame(Display* display, Window window, const std::vector<e2e::screen_image>& frames);

struct recovery {
    int cycles = -1;            // screenshots logged after the fault's last one when the frame was seen; -1: never
    bool saw_fallback = false;  // the fallback frame was seen on the way
};

// Polls the window until it shows `frame` while at least `earliest`
// screenshots are logged (before that, what shows may predate the fault's
// effect), for at most `limit`.
recovery watch_recovery(Display* display, Window window, const e2e::screen_image& frame,
                        const e2e::screen_image& fallback, call_log_tail& log, size_t last_fault_screenshot,
                        size_t earliest, std::chrono::milliseconds limit);
