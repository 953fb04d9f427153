/*
 * Decodes a PNG through libpng in two guarded steps, header then rows, because the row buffer can
 * only be sized between them; success and libpng errors then share one path that frees the structs
 * and closes the file.
 */
#include "tests/bench/bare_decode.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace bench {

namespace {

// The setjmp helpers hold only plain C data, so libpng's longjmp skips no
// destructor; the row buffer lives in their caller.
bool read_header(png_structp png, png_infop info, size_t& row_bytes, png_uint_32& rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    row_bytes = png_get_rowbytes(png, info);
    rows = png_get_image_height(png, info);
    return true;
}

bool read_rows(png_structp png, png_infop info, png_bytep row, png_uint_32 rows) {
    // A fresh jump point is needed here: the one set in read_header ended when that function
    // returned.
    if (setjmp(png_jmpbuf(png))) return false;
    for (png_uint_32 y = 0; y < rows; ++y) png_read_row(png, row, nullptr);
    png_read_end(png, info);
    return true;
}

}  // namespace

bool bare_decode(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Info is null if either create call failed, so this one test covers both.
    bool ok = info != nullptr;
    if (ok) {
        png_init_io(png, file);
        size_t row_bytes = 0;
        png_uint_32 rows = 0;
        ok = read_header(png, info, row_bytes, rows);
        if (ok) {
            std::vector<png_byte> row(row_bytes);
            ok = read_rows(png, info, row.data(), rows);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok;
}

}  // namespace bench
