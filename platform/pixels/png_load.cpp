#include "platform/pixels/png_load.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

// libpng reports errors by longjmp. The functions that call setjmp below
// hold only plain C data, so the jump never skips a destructor; everything
// with one lives in their callers.

namespace {

constexpr png_alloc_size_t max_chunk_bytes = png_alloc_size_t{8} * 1024 * 1024;

// What the setjmp helpers share with their caller.
struct decoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool warned = false;  // a warning means damage: see on_warning
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    int passes = 0;
};

struct memory_source {
    const uint8_t* data;
    size_t left;
};

[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// libpng only warns about a bad zlib check value, a stream cut short after
// the last row, extra image data and other benign errors; we take each as
// a fault. Ancillary chunks, which warn about odd but harmless contents,
// are skipped unread (see read_header), so a sound file never warns.
void on_warning(png_structp png, png_const_charp) { static_cast<decoder*>(png_get_error_ptr(png))->warned = true; }

void read_memory(png_structp png, png_bytep out, size_t length) {
    auto* source = static_cast<memory_source*>(png_get_io_ptr(png));
    if (length > source->left) png_error(png, "truncated");
    std::memcpy(out, source->data, length);
    source->data += length;
    source->left -= length;
}

void read_file(png_structp png, png_bytep out, size_t length) {
    if (std::fread(out, 1, length, static_cast<std::FILE*>(png_get_io_ptr(png))) != length) png_error(png, "truncated");
}

// Reads up to the first IDAT and sets the transforms: none at all for 8-bit
// RGB and RGBA, which are decoded as they are stored.
bool read_header(decoder* d) {
    if (setjmp(png_jmpbuf(d->png))) return false;
    png_structp png = d->png;
    png_infop info = d->info;
    png_set_user_limits(png, png_max_side, png_max_side);
    png_set_chunk_malloc_max(png, max_chunk_bytes);
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    // Every chunk but IHDR, PLTE, tRNS, IDAT and IEND is CRC-checked and dropped.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (static_cast<long long>(width) * height > png_max_pixels) return false;
    const int depth = png_get_bit_depth(png, info);
    const int colour = png_get_color_type(png, info);
    if (depth == 16) png_set_strip_16(png);
    // Palette to RGB, grey below 8 bits to 8 bits, tRNS to an alpha channel.
    if (colour == PNG_COLOR_TYPE_PALETTE || depth < 8 || png_get_valid(png, info, PNG_INFO_tRNS)) png_set_expand(png);
    if ((colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    if (png_get_bit_depth(png, info) != 8 || (channels != 3 && channels != 4) ||
        png_get_rowbytes(png, info) != static_cast<size_t>(width) * static_cast<size_t>(channels))
        return false;
    d->width = width;
    d->height = height;
    d->channels = channels;
    d->passes = passes;
    return true;
}

// Decodes every row into `pixels` and reads on to IEND, so that damage or
// truncation anywhere in the file is seen.
bool read_rows(decoder* d, uint8_t* pixels) {
    if (setjmp(png_jmpbuf(d->png))) return false;
    const size_t pitch = static_cast<size_t>(d->width) * static_cast<size_t>(d->channels);
    for (int pass = 0; pass < d->passes; ++pass)
        for (png_uint_32 y = 0; y < d->height; ++y) png_read_row(d->png, pixels + y * pitch, nullptr);
    png_read_end(d->png, d->info);
    return true;
}

bool load(void* io, png_rw_ptr read, pixmap& out) {
    decoder d;
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, on_error, on_warning);
    if (!d.png) return false;
    d.info = png_create_info_struct(d.png);
    struct cleanup {
        decoder& d;
        ~cleanup() { png_destroy_read_struct(&d.png, &d.info, nullptr); }
    } guard{d};
    if (!d.info) return false;
    png_set_read_fn(d.png, io, read);

    if (!read_header(&d) || d.warned) return false;
    pixmap image;
    image.width = static_cast<int>(d.width);
    image.height = static_cast<int>(d.height);
    image.layout = d.channels == 4 ? pixel_layout::rgba8 : pixel_layout::rgb8;
    try {
        image.bytes.resize(static_cast<size_t>(d.width) * d.height * static_cast<size_t>(d.channels));
    } catch (const std::bad_alloc&) {  // too big for the memory left: a failed load
        return false;
    }
    if (!read_rows(&d, image.bytes.data()) || d.warned) return false;
    out = std::move(image);
    return true;
}

}  // namespace

bool load_png_file(const char* path, pixmap& out) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    const bool ok = load_png_stream(file, out);
    std::fclose(file);
    return ok;
}

bool load_png_stream(std::FILE* file, pixmap& out) { return load(file, read_file, out); }

bool load_png_bytes(const uint8_t* data, size_t size, pixmap& out) {
    memory_source source{data, size};
    return load(&source, read_memory, out);
}
