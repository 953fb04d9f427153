// Follows the simulated phone's call log as it grows: each look reads only
// what was appended since the last one, so a log of tens of thousands of
// lines can be watched every few milliseconds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct call_log_tail {
    std::string path;
    long long offset = 0;
    std::string partial_line;  // a line whose end has not been written yet
    size_t screenshots = 0;    // one a capture cycle, and one at start-up
    size_t pulls = 0;
    size_t phone_removals = 0;
    std::vector<std::string> inputs;  // "shell input ..." calls, in order
};

// Reads what was appended since the last look.
void refresh(call_log_tail& log);
