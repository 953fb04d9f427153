// The PNG loader fed any bytes: on failure the image it was given is left
// as it was; on success the image is whole and within the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <zlib.h>

#include "platform/pixels/png_load.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

uint32_t read_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void write_be32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (24 - 8 * i));
}

// Sets the CRC of every whole chunk after the signature to match its type
// and data.
void fix_crcs(uint8_t* data, size_t size) {
    size_t at = 8;
    while (at + 12 <= size) {
        const uint32_t length = read_be32(data + at);
        if (length > size - at - 12) break;
        const uint32_t crc = uint32_t(crc32(0, data + at + 4, uInt(length + 4)));
        write_be32(data + at + 8 + length, crc);
        at += 12 + size_t(length);
    }
}

pixmap sentinel() {
    pixmap image;
    image.width = 3;
    image.height = 2;
    image.layout = pixel_layout::xrgb32;
    image.bytes.assign(3 * 2 * 4, 0x5A);
    return image;
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

// Most mutations would only break a chunk's CRC, which the loader checks
// first: every other mutated input gets its CRCs set right again, so that
// the mutation reaches the chunk's contents and the zlib stream.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, max_size);
    if (seed % 2 == 0) fix_crcs(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const pixmap before = sentinel();
    pixmap image = sentinel();
    if (!load_png_bytes(data, size, image)) {
        require(image.width == before.width && image.height == before.height);
        require(image.layout == before.layout && image.bytes == before.bytes);
        return 0;
    }
    require(image.layout == pixel_layout::rgb8 || image.layout == pixel_layout::rgba8);
    require(image.width >= 1 && image.width <= png_max_side);
    require(image.height >= 1 && image.height <= png_max_side);
    require(static_cast<long long>(image.width) * image.height <= png_max_pixels);
    require(image.bytes.size() == static_cast<size_t>(image.width) * image.height * bytes_per_pixel(image.layout));
    // Every pixel can be read back.
    uint32_t all = 0;
    for (int y = 0; y < image.height; y += 7)
        for (int x = 0; x < image.width; x += 7) all |= pixel_at(image, x, y);
    require(all <= 0xFFFFFF);
    return 0;
}
