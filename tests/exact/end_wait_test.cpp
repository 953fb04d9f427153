// The program's main with everything it calls stood in for except the
// threads: how long it waits for the capture thread after the input loop has
// returned. The capture thread either ends a moment after the loop or is
// stuck in its cleanup.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>

#include "bridge/bridge.h"
#include "bridge/probe.h"
#include "input/input_loop.h"
#include "mirror/capture.h"
#include "mirror/window.h"
#include "platform/kit/graphics.h"

int program_main();  // mirror/main.cpp's main, compiled under this name

namespace {

using clock_type = std::chrono::steady_clock;

// How long the capture thread runs on after the input loop has returned;
// negative: until the test lets it go.
long capture_runs_on_ms = 0;
clock_type::time_point loop_returned;
std::mutex mutex;
std::condition_variable changed;
bool loop_has_returned = false, let_go = false, capture_ended = false;

unsigned capture(void*) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [] { return loop_has_returned; });
    if (capture_runs_on_ms < 0)
        changed.wait(lock, [] { return let_go; });
    else
        changed.wait_until(lock, loop_returned + std::chrono::milliseconds(capture_runs_on_ms), [] { return let_go; });
    capture_ended = true;
    changed.notify_all();
    return 0;
}

}  // namespace

void deletLocalCachePic() {}
bool repareDeviceWidthAndHeight(int& width, int& height) {
    width = 1080;
    height = 1920;
    return true;
}
void showConnectionFailure() {}
void init(int, int, const char*) {}
int getch() { return 'a'; }
thread_handle startMirroring() { return begin_thread(capture, nullptr); }
void respongYourRequset(int) {
    std::lock_guard<std::mutex> lock(mutex);
    loop_returned = clock_type::now();
    loop_has_returned = true;
    changed.notify_all();
}
int full_screen_client_height() { return 1000; }
void os_prepare_signals() {}

namespace {

struct end_case {
    const char* name;
    long capture_runs_on_ms;
    long least_ms, most_ms;  // main's return after the loop's
};

// The bound is 1000 ms; 250 ms above it leaves room for a loaded machine
// under the sanitizers and still fails a wait of 1500 ms by as much.
const end_case end_cases[] = {
    {"CaptureEndsSoonAfterTheLoop", 200, 200, 450},
    {"CaptureStuckInItsCleanup", -1, 1000, 1250},
};

void PrintTo(const end_case& c, std::ostream* out) { *out << c.name; }

class EndWait : public ::testing::TestWithParam<end_case> {};

TEST_P(EndWait, MainReturnsWithinTheBoundAfterTheInputLoop) {
    const end_case& c = GetParam();
    capture_runs_on_ms = c.capture_runs_on_ms;
    loop_has_returned = let_go = capture_ended = false;
    EXPECT_EQ(program_main(), 0);
    const auto since_loop = clock_type::now() - loop_returned;
    const long waited = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(since_loop).count());
    EXPECT_GE(waited, c.least_ms) << "main returned " << waited << " ms after the input loop";
    EXPECT_LE(waited, c.most_ms) << "main returned " << waited << " ms after the input loop";
    RecordProperty("waited_ms", static_cast<int>(waited));
    std::unique_lock<std::mutex> lock(mutex);
    let_go = true;
    changed.notify_all();
    changed.wait(lock, [] { return capture_ended; });
}

INSTANTIATE_TEST_SUITE_P(Exact, EndWait, ::testing::ValuesIn(end_cases),
                         [](const ::testing::TestParamInfo<end_case>& info) { return info.param.name; });

}  // namespace
