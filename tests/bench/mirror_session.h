// The real program mirroring a simulated phone that answers at once: every
// screenshot is a pre-encoded PNG file that the phone only copies.
#pragma once

#include <string>

#include "tests/bench/display.h"
#include "tests/e2e/harness.h"

namespace bench {

// A phone of this size whose screenshots are the file at `png_path`.
void instant_phone(e2e::run_dir& dir, int width, int height, const std::string& png_path);
// The same with a phone-like screenshot of that size written into the run
// directory itself, so that it goes with it; false when it can't be written.
bool instant_phone_with_screenshot(e2e::run_dir& dir, int width, int height);

}  // namespace bench
