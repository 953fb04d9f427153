// The primary monitor among those RandR lists, by hand: the one marked
// primary wherever it stands in the list, else the first. A real X server
// puts its primary first, so only the list itself shows a primary elsewhere.
#include "platform/kit/monitor_choice.h"

#include <gtest/gtest.h>

namespace {

const monitor_area left{0, 0, 1280, 800, false};
const monitor_area left_primary{0, 0, 1280, 800, true};
const monitor_area right{1280, 0, 1280, 1200, false};
const monitor_area right_primary{1280, 0, 1280, 1200, true};
const monitor_area below_primary{0, 1200, 1920, 1080, true};

struct choice {
    const char* name;
    std::vector<monitor_area> monitors;
    int primary;
};

const choice choices[] = {
    {"none", {}, -1},
    {"one, not marked", {left}, 0},
    {"two, none marked: the first", {left, right}, 0},
    {"the first marked", {left_primary, right}, 0},
    {"the second marked", {left, right_primary}, 1},
    {"the last of three marked", {left, right, below_primary}, 2},
    {"two marked: the first of them", {left, right_primary, below_primary}, 1},
};

TEST(PrimaryMonitor, IsTheOneMarkedPrimaryElseTheFirst) {
    for (const choice& c : choices) EXPECT_EQ(primary_monitor_index(c.monitors), c.primary) << c.name;
}

}  // namespace
