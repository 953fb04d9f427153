/*
 * Compares grabbed window pixels exactly with known frames, once in shown_frame and repeatedly in
 * watch_recovery, which refreshes the call log after each grab.
 */
#include "tests/soak/recovery.h"

int shown_frame(Display* display, Window window, const std::vector<e2e::screen_image>& frames) {
    const std::vector<uint32_t> pixels = e2e::grab(display, window).pixels;
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].pixels == pixels) return static_cast<int>(i);
    return -1;
}

recovery watch_recovery(Display* display, Window window, const e2e::screen_image& frame,
                        const e2e::screen_image& fallback, call_log_tail& log, size_t last_fault_screenshot,
                        size_t earliest, std::chrono::milliseconds limit) {
    recovery result;
    e2e::wait_until(
        [&] {
            const std::vector<uint32_t> pixels = e2e::grab(display, window).pixels;
            refresh(log);
            // Noted before the early return, so a fallback seen in any poll stays recorded.
            if (pixels == fallback.pixels) result.saw_fallback = true;
            if (pixels != frame.pixels || log.screenshots < earliest) return false;
            // With the last fault screenshot at 7 and 9 logged, this gives 2 cycles.
            result.cycles = static_cast<int>(log.screenshots - last_fault_screenshot);
            return true;
        },
        limit);
    return result;
}
