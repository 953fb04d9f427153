#include "platform/kit/monitor_choice.h"

#include <algorithm>

int primary_monitor_index(const std::vector<monitor_area>& monitors) {
    if (monitors.empty()) return -1;
    const auto marked = std::find_if(monitors.begin(), monitors.end(), [](const monitor_area& m) { return m.primary; });
    return marked == monitors.end() ? 0 : static_cast<int>(marked - monitors.begin());
}
