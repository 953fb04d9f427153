// The real program mirroring a simulated phone that answers at once (or, for
// its screenshots, after a set delay, as a real phone does): every
// screenshot is a pre-encoded PNG file that the phone only copies.
#pragma once

#include <string>

#include "tests/bench/display.h"
#include "tests/e2e/harness.h"

namespace bench {

// A phone of this size whose screenshots are the file at `png_path`, each
// written `screencap_delay_ms` after it was asked for.
void instant_phone(e2e::run_dir& dir, int width, int height, const std::string& png_path, int screencap_delay_ms = 0);
// The same with a phone-like screenshot of that size written into the run
// directory itself, so that it goes with it; false when it can't be written.
bool instant_phone_with_screenshot(e2e::run_dir& dir, int width, int height, int screencap_delay_ms = 0);

}  // namespace bench
