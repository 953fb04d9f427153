// Pictures for the tests, benchmarks and the soak: pixels as 0x00RRGGBB and
// their PNG files, written with libpng apart from the program's own code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// Pixels as 0x00RRGGBB, row by row.
struct screen_image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Every pixel a colour of its own (x and y in its channels), so that a picture
// cut, shifted or sampled from the wrong pixels shows.
screen_image coordinate_pattern(int width, int height);

// Writes the image as an opaque 8-bit RGBA PNG, the way a phone's screencap
// writes one: zlib level 6, libpng's default filters. False when the file
// can't be written.
bool save_png(const screen_image& image, const std::string& path);

}  // namespace e2e
