// The soak's summary: the figures it measured and whether each check held.
#pragma once

#include <string>

#include "tests/soak/soak.h"

struct close_result {
    const char* how = "";        // how the run was ended
    int exit_code = -1;          // -1: still running when the wait ended
    int expected_exit_code = 0;  // 128 + 15 after SIGTERM, which ends the program by that signal
    bool cleans_up = true;       // false after SIGTERM: the next start deletes the local copy
    long long milliseconds = 0;
    int phone_removals = 0;
    bool local_cache_left = false;
    bool phone_cache_left = false;
    int processes_left = 0;    // still working in the run directory two seconds later
    int calls_noted = 0;       // in the phone's processes.log
    int calls_inheriting = 0;  // of them, calls that held more than 0, 1 and 2 or a blocked or ignored signal
    std::string standard_error;
};

// Prints the summary on standard output; true when every check held.
bool print_summary(const soak& s, const close_result& closing, double minutes);
