// The capture loop's cycles as they run, with the kit and the OS layer stood
// in for: each cycle's two runs, the pause between the screenshot and the
// load asked of the kit, and the cleanup after the last cycle.
#include <gtest/gtest.h>

#include <vector>

#include "mirror/capture.h"
#include "tests/exact/stand_ins.h"

namespace {

using stand_in::hidden_run;

TEST(CaptureLoop, EachCyclePausesExactly15MsAndTheCleanupFollowsTheLast) {
    stand_in::clear();
    stand_in::run_for(3);
    EXPECT_EQ(Catpic(nullptr), 0u);
    EXPECT_EQ(stand_in::sleeps(), (std::vector<long>{15, 15, 15}));
    const hidden_run screenshot{".\\tool\\adb", " shell screencap -p /sdcard/android/1.png"};
    const hidden_run pull{".\\tool\\adb", " pull /sdcard/android/1.png .\\res"};
    const hidden_run remove{".\\tool\\adb", " shell rm /sdcard/android/1.png"};
    EXPECT_EQ(stand_in::hidden_runs(),
              (std::vector<hidden_run>{screenshot, pull, screenshot, pull, screenshot, pull, remove}));
}

}  // namespace
