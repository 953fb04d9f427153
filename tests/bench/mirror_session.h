// The real program mirroring a simulated phone that answers at once: every
// screenshot is a pre-encoded PNG file that the phone only copies.
#pragma once

#include <string>

#include "tests/bench/display.h"
#include "tests/e2e/harness.h"

namespace bench {

extern const char* const screenshot_call;  // as the phone's call log has it

// A phone of this size whose screenshots are the file at `png_path`.
void instant_phone(e2e::run_dir& dir, int width, int height, const std::string& png_path);

// How many calls in the phone's log begin with `call_start`. Cheap enough
// to poll while thousands of cycles fill the log: no line is copied.
size_t count_calls_starting(const e2e::run_dir& dir, const std::string& call_start);

// Waits for the tip screen: the window shown and the first screenshot
// pulled. The window's id is 0 when it didn't come in time.
e2e::window_info wait_for_tip_screen(const e2e::x_server& x, const e2e::run_dir& dir);

// Puts the pointer on the window and presses a key there, which ends the
// tip screen; true once the capture thread's first screenshot has begun.
bool end_tip_screen(const e2e::x_server& x, const e2e::run_dir& dir, const e2e::window_info& window);

}  // namespace bench
