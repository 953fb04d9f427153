// Phone-like screenshots for the benchmarks: flat app surfaces, text-like
// strokes on light rows and a photo of smooth gradients with noise, written
// as 8-bit RGBA PNG files the way a phone's screencap writes them.
#pragma once

#include <string>

namespace bench {

// Writes a width x height screenshot to `path` (an opaque 8-bit RGBA PNG
// file); false when the file can't be written.
bool write_phone_screenshot(const std::string& path, int width, int height);

}  // namespace bench
