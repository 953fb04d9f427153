#include "png_encode.h"

#include <png.h>

namespace {

void append(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void no_flush(png_structp) {}

}  // namespace

// libpng reports errors by longjmp; nothing here needs destroying but its own
// structures, which is why the function holds no C++ objects of its own.
bool encode_png(const canvas& c, int level, std::vector<uint8_t>& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    out.clear();
    png_set_write_fn(png, &out, append, no_flush);
    png_set_compression_level(png, level);
    // Most rows repeat the one above (wallpaper bands, tile sides): Up makes
    // them zeros, which deflates smallest and fastest of the filters.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, static_cast<png_uint_32>(c.width), static_cast<png_uint_32>(c.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < c.height; ++y) {
        png_write_row(png, reinterpret_cast<png_const_bytep>(&c.pixels[static_cast<size_t>(y) * c.width]));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
