/*
 * Makes the soak's test images: a computed pixel pattern for each screen number, and files spoilt
 * in different ways from the bytes of one good PNG.
 */
#include "tests/soak/screens.h"

#include <fstream>

namespace {

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

e2e::screen_image screen_pattern(int number) {
    e2e::screen_image image;
    image.width = phone_width;
    image.height = phone_height;
    image.pixels.resize(static_cast<size_t>(phone_width) * phone_height);
    for (int y = 0; y < phone_height; ++y)
        for (int x = 0; x < phone_width; ++x) {
            // x and y exceed 255, so their upper bits go into blue: two bits for x (at most 2) and
            // two for y (at most 3), 14 at most together. Steps of 32 keep screens 0 to 7 apart; 8
            // would wrap round to 0. On screen 2, the pixel at x 300, y 600 gets red 44, green 88
            // and blue 9 + 64 = 73.
            const uint32_t high_bits = static_cast<uint32_t>((x >> 8) | (y >> 8) << 2);
            const uint32_t blue = (high_bits + 32u * static_cast<uint32_t>(number)) & 0xFF;
            image.pixels[static_cast<size_t>(y) * phone_width + x] =
                static_cast<uint32_t>(x & 0xFF) << 16 | static_cast<uint32_t>(y & 0xFF) << 8 | blue;
        }
    return image;
}

std::vector<damaged_screenshot> write_damaged_copies(const std::string& good_png, const std::string& dir) {
    const std::string good = e2e::read_file(good_png);
    std::string scrambled = good;  // the middle of the image data, bytes flipped: a CRC and zlib fault
    // XOR with a nonzero value changes every byte it touches, and the second bound stops at the
    // end of a short file.
    for (size_t i = good.size() / 2; i < good.size() / 2 + 64 && i < good.size(); ++i) scrambled[i] ^= 0x5A;
    const std::vector<std::pair<std::string, std::string>> copies = {
        {"cut in half", good.substr(0, good.size() / 2)},
        {"data scrambled", scrambled},
        {"header only", good.substr(0, 33)},  // signature and IHDR, no image data
        {"not a PNG", "Error: failed to capture the screen\n"},
        {"empty", ""},
    };
    std::vector<damaged_screenshot> written;
    for (size_t i = 0; i < copies.size(); ++i) {
        const std::string path = dir + "/damaged" + std::to_string(i) + ".png";
        write_bytes(path, copies[i].second);
        written.push_back({copies[i].first, path});
    }
    return written;
}
