// Summary figures of a series of measurements.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace bench {

double median(std::vector<double> values);
double mean(const std::vector<double>& values);
double minimum(const std::vector<double>& values);
double maximum(const std::vector<double>& values);
// values[first, last), cut at the series' end.
std::vector<double> part_of(const std::vector<double>& values, size_t first, size_t last);
// The median of each run of `group` values, in order.
std::vector<double> medians_by(const std::vector<double>& values, size_t group);
// Successive differences: from time stamps to the intervals between them.
std::vector<double> intervals(const std::vector<double>& stamps);

double milliseconds_since(std::chrono::steady_clock::time_point start);

}  // namespace bench
