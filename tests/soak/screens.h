// The phone's screens for the soak: screenshots made once as PNG files, so
// that the simulated phone answers a screenshot by copying a file, damaged
// copies of one, and the frame the window must show for a screenshot.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

constexpr int phone_width = 540;
constexpr int phone_height = 960;

// Every pixel tells its own position and the screen's number, so a frame
// that samples the wrong pixel or the wrong screen can't pass for the right one.
e2e::screen_image screen_pattern(int number);

struct damaged_screenshot {
    std::string kind;
    std::string path;
};

// Copies of a good PNG file, each damaged in its own way, written into `dir`.
std::vector<damaged_screenshot> write_damaged_copies(const std::string& good_png, const std::string& dir);
