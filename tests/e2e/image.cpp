/*
 * Writes 0x00RRGGBB pixels to a PNG file through libpng and makes a test picture whose colours
 * tell their coordinates. The encoder converts and writes one row at a time. It only borrows the
 * open file, so the caller closes it.
 */
#include "tests/e2e/image.h"

#include <png.h>

#include <cstdio>

namespace e2e {

namespace {

bool encode(const screen_image& image, std::FILE* file) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(static_cast<size_t>(image.width) * 4);
    // libpng reports errors by jumping back here, so row is built beforehand and the jump skips no
    // constructor or destructor.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint32_t p = image.at(x, y);
            png_byte* out = &row[static_cast<size_t>(x) * 4];
            out[0] = p >> 16 & 0xFF;
            out[1] = p >> 8 & 0xFF;
            out[2] = p & 0xFF;
            out[3] = 0xFF;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool save_png(const screen_image& image, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool encoded = encode(image, file);
    // Closing comes first, so it happens after a failed encode too, and a failed final flush
    // counts as failure.
    return std::fclose(file) == 0 && encoded;
}

// Blue holds each coordinate's bits above the low eight, four apiece, so colours stay unique up to
// 4096 pixels a side: (300, 600) gives 0x2C5812.
screen_image coordinate_pattern(int width, int height) {
    screen_image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels[static_cast<size_t>(y) * width + x] =
                uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t((x >> 8) << 4 | (y >> 8));
    return image;
}

}  // namespace e2e
