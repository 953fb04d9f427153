// Which of the X server's monitors counts as the primary one, as a choice
// over the list RandR gives, apart from the X calls that read it.
#pragma once

#include <vector>

struct monitor_area {
    long x = 0, y = 0, width = 0, height = 0;
    bool primary = false;  // RandR's primary output is on it
};

// The index of the primary monitor in `monitors`, in RandR's order: the
// first one marked primary, else the first; -1 for an empty list.
int primary_monitor_index(const std::vector<monitor_area>& monitors);
