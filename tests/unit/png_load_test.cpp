/*
 * Tests a PNG loader, from memory and from files, against images built at run time with libpng's
 * writer. A plan describes an image, the encoder turns it into bytes, and chunk helpers then
 * insert, cut or patch parts of those bytes. The helpers can also recompute a CRC after an edit,
 * so a test decides whether the chunk check or something deeper has to notice the damage. Accepted
 * images are compared with expected pixels, while rejected ones must return false and leave a
 * pre-filled output unchanged. Patches work by offset, so an offset has to be looked up again once
 * bytes before it have moved.
 */
#include "platform/pixels/png_load.h"

#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// What the test encoder writes: samples are the rows exactly as PNG stores
// them (packed below 8 bits, big-endian at 16).
struct png_plan {
    // Both sides must be set above zero before encoding, since the row size comes from dividing by
    // the height.
    int width = 0;
    int height = 0;
    int colour_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    bool interlaced = false;
    bytes samples;
    std::vector<png_color> palette;
    bytes palette_alpha;                // tRNS for palette images
    // Not owned: the pointed-to key must outlive this plan and its copies.
    const png_color_16* key = nullptr;  // tRNS for grey and RGB images
};

// libpng calls this repeatedly with pieces of the output. The io pointer is the `bytes` handed to
// png_set_write_fn, so the pieces collect there in order.
void append(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Passing null instead would make libpng use its default flush, which treats the io pointer as a
// FILE*, and here it is a vector.
void no_flush(png_structp) {}

// Holds no C++ objects, since libpng may longjmp back into it.
bool write_png(const png_plan* plan, bytes* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error in any call below jumps back here with a nonzero value, so the structs are
    // freed on this path as well as at the end.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, append, no_flush);
    png_set_IHDR(png, info, png_uint_32(plan->width), png_uint_32(plan->height), plan->bit_depth, plan->colour_type,
                 plan->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency have to be set before png_write_info, which writes them out ahead
    // of the image data.
    if (!plan->palette.empty()) png_set_PLTE(png, info, plan->palette.data(), int(plan->palette.size()));
    if (!plan->palette_alpha.empty())
        png_set_tRNS(png, info, plan->palette_alpha.data(), int(plan->palette_alpha.size()), nullptr);
    if (plan->key) png_set_tRNS(png, info, nullptr, 0, plan->key);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    // Rows are taken to be equally long: 18 sample bytes over 2 rows give a pitch of 9.
    const size_t pitch = plan->samples.size() / size_t(plan->height);
    // Plain images take one pass, Adam7 takes seven. Each pass is given the full rows again, and
    // libpng picks out the pixels that belong to it.
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < plan->height; ++y) png_write_row(png, plan->samples.data() + size_t(y) * pitch);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// A failed write is reported without stopping the test, so the caller may get back a partial
// image.
bytes encode(const png_plan& plan) {
    bytes out;
    EXPECT_TRUE(write_png(&plan, &out));
    return out;
}

png_plan rgb_spec(int width, int height) {
    png_plan plan;
    plan.width = width;
    plan.height = height;
    // The values wrap modulo 256, as in 11, 48, 85 and, at i = 7, 270 - 256 = 14. Neighbouring
    // samples differ, so swapped channels or shifted pixels show up.
    for (int i = 0; i < width * height * 3; ++i) plan.samples.push_back(uint8_t(i * 37 + 11));
    return plan;
}

// A valid 1-bit grey image: a few KB whatever its sides.
bytes blank_png(int width, int height) {
    png_plan plan;
    plan.width = width;
    plan.height = height;
    plan.colour_type = PNG_COLOR_TYPE_GRAY;
    plan.bit_depth = 1;
    // Each row is rounded up to whole bytes: 8 pixels need 1 byte, 9 need 2.
    plan.samples.assign(size_t((width + 7) / 8) * size_t(height), 0);
    return encode(plan);
}

// Bitwise CRC-32 as PNG uses it: reflected polynomial, all ones to start and inverted at the end.
// It is computed apart from libpng, so edited chunks can be given a matching CRC.
uint32_t crc32_of(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
    }
    return ~crc;
}

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The casts come before the shifts because a byte of 128 or more, promoted to int and shifted by
// 24, would run into the sign bit.
uint32_t get_be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Builds length, type, data and CRC, which is 12 bytes around the data. The CRC covers type and
// data but not the length. With `good_crc` false its complement is stored, which can never match.
bytes chunk(const char* type, const bytes& data, bool good_crc = true) {
    bytes out(12 + data.size());
    put_be32(out.data(), uint32_t(data.size()));
    std::memcpy(out.data() + 4, type, 4);
    std::copy(data.begin(), data.end(), out.begin() + 8);
    const uint32_t crc = crc32_of(out.data() + 4, data.size() + 4);
    put_be32(out.data() + out.size() - 4, good_crc ? crc : ~crc);
    return out;
}

// Offset of the chunk's length field.
size_t find_chunk(const bytes& png, const char* type) {
    // Starts after the 8-byte signature and steps over whole chunks by their length fields, so
    // those must be consistent. With several chunks of one type the first is returned.
    for (size_t at = 8; at + 8 <= png.size(); at += 12 + get_be32(&png[at]))
        if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
    ADD_FAILURE() << "no " << type << " chunk";
    return 8;
}

size_t data_of(const bytes& png, const char* type) { return find_chunk(png, type) + 8; }

// The CRC follows the data, so its offset is the chunk start plus 8 plus the length.
size_t crc_of(const bytes& png, const char* type) {
    const size_t at = find_chunk(png, type);
    return at + 8 + get_be32(&png[at]);
}

// Takes the length from the chunk itself, so an edit that changes the data size must patch the
// length field before calling this.
void fix_crc(bytes& png, const char* type) {
    const size_t at = find_chunk(png, type);
    const uint32_t length = get_be32(&png[at]);
    put_be32(&png[at + 8 + length], crc32_of(&png[at + 4], length + 4));
}

// XOR with a nonzero value is certain to change the byte. The image is taken by value, so the
// caller's copy stays good for the next case.
bytes flipped(bytes png, size_t at) {
    png[at] ^= 0x5A;
    return png;
}

// `at` should be a chunk boundary, as returned by find_chunk. The chunk that stood there moves
// back behind the new one.
bytes inserted(bytes png, size_t at, const bytes& more) {
    png.insert(png.begin() + long(at), more.begin(), more.end());
    return png;
}

// A pre-filled `out` that a failed load must leave exactly as it was.
pixmap sentinel() { return pixmap{2, 1, pixel_layout::xrgb32, {1, 2, 3, 4, 5, 6, 7, 8}}; }

void expect_same(const pixmap& a, const pixmap& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.layout, b.layout);
    EXPECT_EQ(a.bytes, b.bytes);
}

// Writes `data` to a fresh temporary file and removes it when done.
struct temp_file {
    std::string path;
    explicit temp_file(const bytes& data) {
        // mkstemp replaces the six X characters in place, which is why the name is kept in a
        // writable string and stored as the path only afterwards.
        std::string name = ::testing::TempDir() + "mirrotap_png_XXXXXX";
        const int fd = mkstemp(name.data());
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
        close(fd);
        path = name;
    }
    ~temp_file() { std::remove(path.c_str()); }
};

// Runs the same bytes through both entry points. `out` goes into the second call without a reset,
// having just been compared with the sentinel.
void expect_rejected(const bytes& png, const std::string& what) {
    SCOPED_TRACE(what);
    pixmap out = sentinel();
    EXPECT_FALSE(load_png_bytes(png.data(), png.size(), out));
    expect_same(out, sentinel());
    const temp_file file(png);
    EXPECT_FALSE(load_png_file(file.path.c_str(), out));
    expect_same(out, sentinel());
}

struct good_case {
    const char* name;
    png_plan plan;
    pixel_layout layout;
    // Expected pixels from the top row down with no padding between rows, 3 bytes each for rgb8
    // and 4 for rgba8.
    bytes want;
};

std::vector<good_case> good_cases() {
    std::vector<good_case> cases;
    {
        png_plan s = rgb_spec(3, 2);
        cases.push_back({"8-bit RGB", s, pixel_layout::rgb8, s.samples});
    }
    {
        png_plan s;
        s.width = 3;
        s.height = 2;
        s.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
        s.samples = {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, 1, 2, 3, 255, 4, 5, 6, 1, 7, 8, 9, 0};
        cases.push_back({"8-bit RGBA", s, pixel_layout::rgba8, s.samples});
    }
    {
        png_plan s;
        s.width = 3;
        s.height = 2;
        s.colour_type = PNG_COLOR_TYPE_GRAY;
        s.samples = {0, 50, 100, 150, 200, 255};
        cases.push_back({"8-bit grey",
                         s,
                         pixel_layout::rgb8,
                         {0, 0, 0, 50, 50, 50, 100, 100, 100, 150, 150, 150, 200, 200, 200, 255, 255, 255}});
    }
    {
        png_plan s;
        s.width = 3;
        s.height = 2;
        s.colour_type = PNG_COLOR_TYPE_GRAY;
        s.bit_depth = 1;
        // Each row starts on a new byte: 0xA0 is 1010 0000 and 0x60 is 0110 0000, and the low five
        // bits are padding. A set bit must expand to 255, not to 1.
        s.samples = {0xA0, 0x60};  // 1 0 1 / 0 1 1
        cases.push_back({"1-bit grey",
                         s,
                         pixel_layout::rgb8,
                         {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255}});
    }
    {
        png_plan s;
        s.width = 3;
        s.height = 1;
        s.colour_type = PNG_COLOR_TYPE_GRAY_ALPHA;
        s.samples = {10, 0, 20, 128, 30, 255};
        cases.push_back({"grey with alpha", s, pixel_layout::rgba8, {10, 10, 10, 0, 20, 20, 20, 128, 30, 30, 30, 255}});
    }
    {
        png_plan s;
        s.width = 3;
        s.height = 2;
        s.colour_type = PNG_COLOR_TYPE_PALETTE;
        s.palette = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
        s.palette_alpha = {255, 0};  // entry 1 transparent, entry 2 opaque by default
        s.samples = {0, 1, 2, 2, 1, 0};
        cases.push_back(
            {"palette with tRNS", s, pixel_layout::rgba8, {200, 0, 0,   255, 0, 200, 0, 0, 0,   0, 200, 255,
                                                           0,   0, 200, 255, 0, 200, 0, 0, 200, 0, 0,   255}});
    }
    {
        png_plan s;
        s.width = 3;
        s.height = 1;
        s.colour_type = PNG_COLOR_TYPE_PALETTE;
        s.bit_depth = 2;
        s.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        // 0x24 is 00 10 01 00: indices 0, 2, 1 and two bits of padding. With no tRNS the result
        // has no alpha.
        s.samples = {0x24};  // 0 2 1
        cases.push_back({"2-bit palette", s, pixel_layout::rgb8, {1, 2, 3, 7, 8, 9, 4, 5, 6}});
    }
    {
        // Static because the plan stores only the pointer, and copies of the plan outlive this
        // block. The fields are index, red, green, blue and grey, so the key matches the first
        // pixel, 4,5,6.
        static const png_color_16 key = {0, 4, 5, 6, 0};
        png_plan s;
        s.width = 2;
        s.height = 1;
        s.samples = {4, 5, 6, 7, 8, 9};
        s.key = &key;
        cases.push_back({"RGB with tRNS key", s, pixel_layout::rgba8, {4, 5, 6, 0, 7, 8, 9, 255}});
    }
    {
        png_plan s;
        s.width = 2;
        s.height = 1;
        s.bit_depth = 16;
        // Only the high byte of each sample is kept. 0x12AB gives 0x12 and 0x00FF gives 0x00,
        // where scaling with rounding would give 0x13 and 0x01.
        s.samples = {0x12, 0xAB, 0x34, 0xCD, 0x56, 0xEF, 0xFF, 0xFF, 0x00, 0xFF, 0x80, 0x01};
        cases.push_back({"16-bit RGB", s, pixel_layout::rgb8, {0x12, 0x34, 0x56, 0xFF, 0x00, 0x80}});
    }
    {
        png_plan s;
        s.width = 1;
        s.height = 2;
        s.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
        s.bit_depth = 16;
        // The 9s are low bytes that must vanish. The alphas, 0 and 0xFFFF, become 0 and 0xFF.
        s.samples = {1, 9, 2, 9, 3, 9, 0, 0, 4, 9, 5, 9, 6, 9, 0xFF, 0xFF};
        cases.push_back({"16-bit RGBA", s, pixel_layout::rgba8, {1, 2, 3, 0, 4, 5, 6, 0xFF}});
    }
    {
        // 9x9 touches every pass of Adam7.
        png_plan s = rgb_spec(9, 9);
        s.interlaced = true;
        cases.push_back({"interlaced RGB", s, pixel_layout::rgb8, s.samples});
    }
    {
        png_plan s;
        s.width = 9;
        s.height = 9;
        s.colour_type = PNG_COLOR_TYPE_GRAY_ALPHA;
        s.interlaced = true;
        bytes want;
        for (int i = 0; i < 81; ++i) {
            // Neither value wraps: at i = 80 grey is 240 and alpha 175. All 81 pixels differ, so
            // one put in the wrong place by interlacing is caught.
            const auto v = uint8_t(i * 3), a = uint8_t(255 - i);
            s.samples.insert(s.samples.end(), {v, a});
            want.insert(want.end(), {v, v, v, a});
        }
        cases.push_back({"interlaced grey with alpha", s, pixel_layout::rgba8, want});
    }
    return cases;
}

// Looks a plan up by its exact label, so renaming a case in good_cases also means changing the
// tests that ask for it.
png_plan spec_named(const std::string& name) {
    for (const good_case& c : good_cases())
        if (c.name == name) return c.plan;
    ADD_FAILURE() << "no case " << name;
    return {};
}

TEST(LoadPng, DecodesEveryKindOfImage) {
    for (const good_case& c : good_cases()) {
        SCOPED_TRACE(c.name);
        const bytes png = encode(c.plan);
        pixmap out = sentinel();
        // Fatal, unlike the checks after it, because comparing pixels makes no sense after a
        // failed load.
        ASSERT_TRUE(load_png_bytes(png.data(), png.size(), out));
        EXPECT_EQ(out.width, c.plan.width);
        EXPECT_EQ(out.height, c.plan.height);
        EXPECT_EQ(out.layout, c.layout);
        EXPECT_EQ(bytes(out.bytes.begin(), out.bytes.end()), c.want);

        const temp_file file(png);
        pixmap from_file = sentinel();
        ASSERT_TRUE(load_png_file(file.path.c_str(), from_file));
        // The file result is compared with the memory result, which has already been checked
        // against the expected pixels.
        expect_same(from_file, out);
    }
}

TEST(LoadPng, TransparentPixelsReadBlack) {
    const bytes png = encode(spec_named("8-bit RGBA"));
    pixmap out;
    ASSERT_TRUE(load_png_bytes(png.data(), png.size(), out));
    EXPECT_EQ(pixel_at(out, 0, 0), 0u);         // alpha 0 over colour 10,20,30
    // 0x28323C is 40,50,60, the stored colour unchanged: it is not blended with black for its
    // alpha of 128.
    EXPECT_EQ(pixel_at(out, 1, 0), 0x28323Cu);  // alpha 128 reads opaque
    EXPECT_EQ(pixel_at(out, 2, 1), 0u);
}

TEST(LoadPng, IgnoresAncillaryChunksWithOddContents) {
    // Colour and text chunks the mirror has no use for: libpng would warn
    // about these, and a warning fails the load.
    const png_plan plan = rgb_spec(3, 2);
    bytes png = encode(plan);
    // This offset stays usable for all three insertions, since each new chunk goes in at it and
    // pushes IDAT back. IEND has moved by then and is looked up afresh.
    const size_t idat = find_chunk(png, "IDAT");
    // gAMA should hold 4 bytes, the sRGB intent stops at 3, the iCCP profile is junk and the tIME
    // date has month 13 and day 40. The CRCs are good, so only the contents are odd.
    png = inserted(png, idat, chunk("gAMA", {1, 2, 3}));
    png = inserted(png, idat, chunk("sRGB", {9}));
    png = inserted(png, idat, chunk("iCCP", {'x', 0, 0, 1, 2, 3}));
    png = inserted(png, find_chunk(png, "IEND"), chunk("tIME", {0, 0, 13, 40, 25, 61, 61}));
    ::testing::internal::CaptureStderr();
    pixmap out;
    EXPECT_TRUE(load_png_bytes(png.data(), png.size(), out));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(bytes(out.bytes.begin(), out.bytes.end()), plan.samples);
}

TEST(LoadPng, AcceptsSidesUpToTheLimit) {
    // Each side is tried at the limit with the other at 1, which keeps the pixel count small and
    // tests the two side limits separately.
    for (const auto& [width, height] : {std::pair{png_max_side, 1}, std::pair{1, png_max_side}}) {
        const bytes png = blank_png(width, height);
        pixmap out;
        ASSERT_TRUE(load_png_bytes(png.data(), png.size(), out)) << width << "x" << height;
        EXPECT_EQ(out.width, width);
        EXPECT_EQ(out.height, height);
    }
}

TEST(LoadPng, RejectsMissingAndUnreadableFiles) {
    pixmap out = sentinel();
    EXPECT_FALSE(load_png_file("/nonexistent/mirrotap/shot.png", out));
    EXPECT_FALSE(load_png_file(::testing::TempDir().c_str(), out));  // a directory
    EXPECT_FALSE(load_png_bytes(nullptr, 0, out));
    expect_same(out, sentinel());
}

TEST(LoadPng, RejectsDamagedFilesSilently) {
    const bytes good = encode(rgb_spec(5, 4));
    const size_t idat = find_chunk(good, "IDAT");
    // Measured once on the intact image. The small image fits in a single IDAT, so this is the
    // whole zlib stream, and its last 4 bytes are the Adler-32 check value.
    const size_t idat_length = get_be32(&good[idat]);
    std::vector<std::pair<std::string, bytes>> cases;
    const auto add = [&](std::string name, bytes png) { cases.emplace_back(name, std::move(png)); };

    add("empty", {});
    add("not a PNG", bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    add("signature only", bytes(good.begin(), good.begin() + 8));
    // Byte 3 of the IHDR data is the low byte of the width, so 5 becomes 95 while the CRC still
    // belongs to the old value.
    add("IHDR data flipped", flipped(good, data_of(good, "IHDR") + 3));
    add("IHDR CRC flipped", flipped(good, crc_of(good, "IHDR")));
    add("IDAT data flipped", flipped(good, data_of(good, "IDAT") + idat_length / 2));
    add("IDAT CRC flipped", flipped(good, crc_of(good, "IDAT") + 3));
    add("IEND CRC flipped", flipped(good, crc_of(good, "IEND")));
    {
        bytes png = flipped(good, data_of(good, "IDAT") + idat_length / 2);
        // With the chunk CRC made to match again, only the decompression can reveal the damage.
        fix_crc(png, "IDAT");
        add("zlib data damaged under a good CRC", png);
    }
    {
        bytes png = flipped(good, data_of(good, "IDAT") + idat_length - 1);
        fix_crc(png, "IDAT");
        add("zlib check value damaged under a good CRC", png);
    }
    {
        // The last row's data is all there, the stream's end is not.
        bytes png = good;
        // Drops the 4-byte check value. The length field is patched next and the CRC last, because
        // fix_crc uses the new length to find where the CRC belongs.
        png.erase(png.begin() + long(data_of(png, "IDAT") + idat_length - 4),
                  png.begin() + long(data_of(png, "IDAT") + idat_length));
        put_be32(&png[idat], uint32_t(idat_length - 4));
        fix_crc(png, "IDAT");
        add("zlib stream cut short under a good CRC", png);
    }
    {
        bytes png = good;
        // IHDR data starts with the width in bytes 0 to 3, followed by the height in bytes 4 to 7.
        put_be32(&png[data_of(png, "IHDR") + 4], 5);  // height 5 for 4 rows of data
        fix_crc(png, "IHDR");
        add("fewer rows than IHDR claims", png);
    }
    {
        bytes png = good;
        put_be32(&png[data_of(png, "IHDR") + 4], 3);  // height 3 for 4 rows of data
        fix_crc(png, "IHDR");
        add("more rows than IHDR claims", png);
    }
    {
        // The zlib check value alone in a second IDAT, damaged.
        bytes png = good;
        const size_t tail = data_of(png, "IDAT") + idat_length - 4;
        const bytes check(png.begin() + long(tail), png.begin() + long(tail + 4));
        png.erase(png.begin() + long(tail), png.begin() + long(tail + 4));
        put_be32(&png[idat], uint32_t(idat_length - 4));
        fix_crc(png, "IDAT");
        // chunk() computes its CRC over the already damaged bytes, so both IDATs pass the chunk
        // check and only the zlib check value is wrong.
        add("zlib check value damaged in its own IDAT",
            inserted(png, find_chunk(png, "IEND"), chunk("IDAT", flipped(check, 3))));
    }
    const bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
    add("tEXt with a bad CRC before IDAT", inserted(good, idat, chunk("tEXt", text, false)));
    add("tEXt with a bad CRC after IDAT", inserted(good, find_chunk(good, "IEND"), chunk("tEXt", text, false)));
    // The lowercase first letter marks a chunk as ancillary, so a decoder may skip its contents,
    // yet the bad CRC must still fail the load.
    add("private chunk with a bad CRC", inserted(good, idat, chunk("prVt", {1, 2, 3}, false)));
    {
        const bytes palette = encode(spec_named("2-bit palette"));
        // The palette has 3 entries and this gives 4 alphas. It sits after PLTE and before IDAT,
        // where tRNS belongs, so only its length is wrong.
        add("tRNS longer than the palette",
            inserted(palette, find_chunk(palette, "IDAT"), chunk("tRNS", {0, 0, 0, 0})));
    }
    // An uppercase first letter marks a chunk as critical: a decoder that doesn't know it must not
    // go on. The CRC is good, so the type alone is the reason to reject.
    add("unknown critical chunk", inserted(good, idat, chunk("CRIT", {1, 2, 3})));
    {
        bytes png = good;
        // Removes the whole chunk, its data and the 12 bytes around it, leaving IHDR followed
        // directly by IEND.
        png.erase(png.begin() + long(idat), png.begin() + long(idat + 12 + idat_length));
        add("no IDAT", png);
    }
    {
        bytes png = good;
        put_be32(&png[data_of(png, "IHDR")], 100000);
        put_be32(&png[data_of(png, "IHDR") + 4], 100000);
        fix_crc(png, "IHDR");
        add("claims 100000x100000", png);
    }
    add("valid but one column too wide", blank_png(png_max_side + 1, 1));
    add("valid but one row too tall", blank_png(1, png_max_side + 1));
    // Within the side limit, far beyond the pixel limit; if it were
    // allocated the load would succeed.
    add("valid 8192x8192", blank_png(png_max_side, png_max_side));

    ::testing::internal::CaptureStderr();
    // The images were all built before the capture began, so anything caught on stderr comes from
    // this loop.
    for (const auto& [name, png] : cases) expect_rejected(png, name);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(LoadPng, RejectsAFileCutAtAnyByte) {
    // A chunk after IDAT, so that cuts in the trailing chunks are covered too.
    const bytes good = encode(rgb_spec(3, 2));
    const bytes whole = inserted(good, find_chunk(good, "IEND"), chunk("tEXt", {'a', 0, 'b'}));
    pixmap out;
    // Shows that the uncut image loads, so the failures below are due to the cuts and not to the
    // added tEXt chunk.
    ASSERT_TRUE(load_png_bytes(whole.data(), whole.size(), out));
    // Runs from no bytes at all to one byte short, so the last cuts fall inside the CRC of IEND,
    // after all pixel data has been read.
    for (size_t size = 0; size < whole.size(); ++size) {
        pixmap cut = sentinel();
        ASSERT_FALSE(load_png_bytes(whole.data(), size, cut)) << "cut at " << size;
        expect_same(cut, sentinel());
    }
    // Through a file only the hardest cut is tried, the one missing just the final CRC byte.
    const temp_file file(bytes(whole.begin(), whole.end() - 1));
    pixmap cut = sentinel();
    EXPECT_FALSE(load_png_file(file.path.c_str(), cut));
    expect_same(cut, sentinel());
}

}  // namespace
