// The desktop that the benchmarks assume: a 1080p display's client area.
// Both phones are taller, so the probe's rule scales them down by their
// height / display_height.
#pragma once

namespace bench {

constexpr int display_width = 1280;
constexpr int display_height = 1000;

}  // namespace bench
