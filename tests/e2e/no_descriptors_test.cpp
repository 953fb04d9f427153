// The program where the kernel gives it neither a process descriptor nor an
// eventfd, as with its descriptors used up (no_descriptors.cpp): its runs are
// watched by threads instead, so the window still follows the phone, its
// gestures still go out, and a close still ends the run.
#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e/harness.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

constexpr auto patience = 20s;
constexpr uint32_t dot_red = 0xFF0000;

TEST(NoDescriptors, TheFramesStillChangeGesturesGoOutAndTheCloseEndsTheRun) {
    x_server x(1280, 1000);
    run_dir dir;
    dir.phone({{"show_counter", "0"}, {"compression", "1"}});
    program app(dir, x, {}, {NO_DESCRIPTORS_BINARY, MIRROTAP_BINARY});
    const window_info w = pass_tip_screen(x, dir, patience);
    ASSERT_NE(w.id, 0u) << "mirroring did not start: " << app.standard_error();
    Display* d = x.display();

    // A tap from outside in the middle of the 1080 x 1920 phone (screen_pi
    // 1.92): a later frame shows its red dot.
    ASSERT_EQ(run_adb(dir, "shell input tap 540 960"), 0);
    EXPECT_TRUE(wait_until([&] { return grab_pixel(d, w.id, 281, 500) == dot_red; }, patience)) << "first dot";

    // A click of the program's own: its tap reaches the phone, and a frame
    // after it shows its dot where the marker was (the marker is grey).
    pointer_to(d, w, 100, 100);
    button(d, 1, true);
    std::this_thread::sleep_for(40ms);
    button(d, 1, false);
    EXPECT_TRUE(wait_until([&] { return count_calls(dir, "shell input tap 192.000000 192.000000") == 1; }, patience));
    EXPECT_TRUE(wait_until([&] { return grab_pixel(d, w.id, 100, 100) == dot_red; }, patience)) << "second dot";

    request_close(d, w.id);
    EXPECT_EQ(app.wait_exit(patience), 0);
    EXPECT_FALSE(file_exists(dir.file("res/1.png")));
    EXPECT_TRUE(wait_until([&] { return processes_in(dir).empty(); }, patience));
}

}  // namespace
