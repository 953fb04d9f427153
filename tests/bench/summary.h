// Figures for the closing table of tests/bench/run, which collects every
// line that starts with "SUMMARY|" from the benchmarks' output.
#pragma once

#include <string>

namespace bench {

// "what | figure | target | verdict"; a figure with no target has "-" for
// both of them.
void summary(const std::string& what, const std::string& figure, const std::string& target, bool met);
void summary(const std::string& what, const std::string& figure);

// A number with `digits` digits after the point.
std::string fixed(double value, int digits);

}  // namespace bench
