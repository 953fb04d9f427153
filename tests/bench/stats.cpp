/*
 * Reduces series of measurements to single figures or shorter series, without shared state; an
 * empty series gives 0 or an empty vector.
 */
#include "tests/bench/stats.h"

#include <algorithm>
#include <numeric>

namespace bench {

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    const size_t mid = values.size() / 2;
    // Reorders the vector, hence the by-value parameter; afterwards nothing before mid is larger
    // than values[mid].
    std::nth_element(values.begin(), values.begin() + static_cast<long>(mid), values.end());
    if (values.size() % 2) return values[mid];
    const double upper = values[mid];
    // For 4, 1, 3, 2 mid is 2 and upper is 3; the largest before mid is 2, giving 2.5.
    return (upper + *std::max_element(values.begin(), values.begin() + static_cast<long>(mid))) / 2;
}

double mean(const std::vector<double>& values) {
    if (values.empty()) return 0;
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

double minimum(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double maximum(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

std::vector<double> part_of(const std::vector<double>& values, size_t first, size_t last) {
    // Cutting last first makes a start past the end return empty.
    last = std::min(last, values.size());
    if (first >= last) return {};
    return std::vector<double>(values.begin() + static_cast<long>(first), values.begin() + static_cast<long>(last));
}

// group must be at least 1, or first never advances; five values by two give three medians, the
// last of a single value.
std::vector<double> medians_by(const std::vector<double>& values, size_t group) {
    std::vector<double> out;
    for (size_t first = 0; first < values.size(); first += group)
        out.push_back(median(part_of(values, first, first + group)));
    return out;
}

std::vector<double> intervals(const std::vector<double>& stamps) {
    std::vector<double> out;
    // One stamp or none gives no intervals.
    for (size_t i = 1; i < stamps.size(); ++i) out.push_back(stamps[i] - stamps[i - 1]);
    return out;
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
