// PNG decoding for the graphics kit's getimage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/pixels/pixels.h"

// Largest image accepted: no phone screen comes near it, and it bounds the
// memory a small file claiming a huge image could make us allocate.
constexpr int png_max_side = 8192;
constexpr long long png_max_pixels = 16LL * 1024 * 1024;

// Decodes a whole PNG file into `out`. 8-bit RGB and RGBA keep their row
// layout (rgb8, rgba8); grey, grey with alpha, palette, tRNS and 16-bit
// images are expanded to one of those two. Interlaced images are handled.
// Any fault (missing, empty, truncated, not a PNG, damaged chunk or CRC,
// bad zlib data, dimensions beyond the limits above) returns false and
// leaves `out` untouched.
bool load_png_file(const char* path, pixmap& out);

// The same, from an open file, read from where it stands; it stays open.
bool load_png_stream(std::FILE* file, pixmap& out);

// The same, from bytes in memory.
bool load_png_bytes(const uint8_t* data, size_t size, pixmap& out);
