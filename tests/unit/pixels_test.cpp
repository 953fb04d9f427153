/*
 * Checks the pixel functions by drawing into small images and comparing every pixel with a
 * hand-drawn picture, a formula or a slow reference routine. Pictures are rows of characters,
 * which from_art turns into an image and to_art reads back, so a failed comparison prints as a
 * drawing. Copy and coverage tests first paint the destination in a marker colour, so a write
 * outside the expected area shows up. Clipping tests draw one shape into a small and a large image
 * and compare the shared window. Random tests use fixed seeds, so a failing trial comes back on
 * the next run.
 */
#include "platform/pixels/pixels.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The top byte is zero in all three because they are compared directly with pixel_at, which
// returns only the 24 colour bits.
constexpr uint32_t kInk = 0x00FF00;   // '#'
constexpr uint32_t kFill = 0x0000FF;  // 'o'
constexpr uint32_t kMark = 0xABCDEF;  // '-': a pixel that must stay as it was

using art = std::vector<std::string>;

// Any character without its own case, '.' included, becomes 0, the black that make_pixmap starts
// with.
uint32_t colour_of(char c) {
    switch (c) {
        case '#': return kInk;
        case 'o': return kFill;
        case '-': return kMark;
        default: return 0;
    }
}

// Reverses colour_of by trying each picture character. A colour outside the palette gives '?',
// which no expected picture contains, so the comparison fails instead of passing by chance.
char char_of(uint32_t rgb) {
    for (const char c : std::string(".#o-"))
        if (colour_of(c) == rgb) return c;
    return '?';
}

// The first row sets the width, so there must be at least one row and no later row may be shorter
// than the first.
pixmap from_art(const art& rows) {
    pixmap image = make_pixmap(int(rows[0].size()), int(rows.size()));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) put_pixel(image, x, y, colour_of(rows[size_t(y)][size_t(x)]));
    return image;
}

art to_art(const pixmap& image) {
    art rows(size_t(image.height), std::string(size_t(image.width), '.'));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) rows[size_t(y)][size_t(x)] = char_of(pixel_at(image, x, y));
    return rows;
}

// Both sides should be at least 1: make_pixmap raises smaller ones to 1, but these loops run over
// the requested size and would leave that pixel black.
pixmap filled(int width, int height, uint32_t rgb) {
    pixmap image = make_pixmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) put_pixel(image, x, y, rgb);
    return image;
}

// A distinct colour for every pixel of a small source.
uint32_t pattern(int x, int y) { return uint32_t(x) << 16 | uint32_t(y) << 8 | 0x80; }

// A source in the given layout holding pattern(); rgba8 pixels are opaque
// and the top byte of xrgb32 pixels is junk, which must be ignored.
pixmap patterned(pixel_layout layout, int width, int height) {
    // The image is built by hand because make_pixmap gives only xrgb32 and put_pixel leaves other
    // layouts untouched.
    pixmap image;
    image.width = width;
    image.height = height;
    image.layout = layout;
    const size_t bpp = bytes_per_pixel(layout);
    image.bytes.resize(size_t(width) * size_t(height) * bpp);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.bytes.data() + (size_t(y) * size_t(width) + size_t(x)) * bpp;
            // Coordinates below 256 keep x and y in separate bytes: pattern(2, 1) is 0x020180. The
            // constant low byte means no pixel is black, so a pixel that was never copied cannot
            // pass for a copied one.
            const uint32_t rgb = pattern(x, y);
            // An xrgb32 pixel is one 32-bit word in the machine's byte order, so it is copied
            // whole. The other layouts have a fixed byte order of red, green, blue, which for
            // pattern(2, 1) is 02 01 80.
            if (layout == pixel_layout::xrgb32) {
                const uint32_t v = rgb | 0x5A000000u;
                std::memcpy(p, &v, 4);
            } else {
                p[0] = uint8_t(rgb >> 16);
                p[1] = uint8_t(rgb >> 8);
                p[2] = uint8_t(rgb);
                // Without full alpha here, pixel_at would be free to read the pixel as black, as
                // it does for alpha 0.
                if (layout == pixel_layout::rgba8) p[3] = 255;
            }
        }
    }
    return image;
}

const char* name_of(pixel_layout layout) {
    switch (layout) {
        case pixel_layout::xrgb32: return "xrgb32";
        case pixel_layout::rgba8: return "rgba8";
        case pixel_layout::rgb8: return "rgb8";
    }
    return "?";
}

// The layouts that the stretch test loops over. A new layout has to be added here by hand, as well
// as to name_of, to be covered.
constexpr pixel_layout kLayouts[] = {pixel_layout::xrgb32, pixel_layout::rgba8, pixel_layout::rgb8};

// Expects dst(x0 + i, y0 + j) == pattern(columns[i], rows[j]) and every
// other pixel to be kMark.
void expect_picked(const pixmap& dst, int x0, int y0, const std::vector<int>& columns, const std::vector<int>& rows) {
    for (int y = 0; y < dst.height; ++y) {
        for (int x = 0; x < dst.width; ++x) {
            // Position relative to the drawn area, negative to its left or above it. With y0 = 1,
            // row 0 gives j = -1 and is expected to keep kMark.
            const long long i = x - x0, j = y - y0;
            const bool covered = i >= 0 && j >= 0 && i < (long long)columns.size() && j < (long long)rows.size();
            const uint32_t want = covered ? pattern(columns[size_t(i)], rows[size_t(j)]) : kMark;
            // A fatal assertion leaves only this helper, so the calling test goes on to its next
            // case. The caller's SCOPED_TRACE tells which case failed.
            ASSERT_EQ(pixel_at(dst, x, y), want) << "at " << x << "," << y;
        }
    }
}

TEST(Pixmap, MakeGivesBlackXrgbWithSidesAtLeastOne) {
    // Zero and negative sides become 1, each on its own: 4 by -7 gives 4 by 1, which is 16 zero
    // bytes.
    const struct {
        int width, height, want_width, want_height;
    } cases[] = {{3, 2, 3, 2}, {0, 5, 1, 5}, {4, -7, 4, 1}, {INT_MIN, 0, 1, 1}};
    for (const auto& c : cases) {
        const pixmap image = make_pixmap(c.width, c.height);
        EXPECT_EQ(image.width, c.want_width);
        EXPECT_EQ(image.height, c.want_height);
        EXPECT_EQ(image.layout, pixel_layout::xrgb32);
        EXPECT_EQ(image.bytes, pixel_bytes(size_t(c.want_width * c.want_height * 4), 0));
    }
    EXPECT_EQ(bytes_per_pixel(pixel_layout::xrgb32), 4u);
    EXPECT_EQ(bytes_per_pixel(pixel_layout::rgba8), 4u);
    EXPECT_EQ(bytes_per_pixel(pixel_layout::rgb8), 3u);
}

TEST(Pixmap, PixelAtReadsEachLayout) {
    pixmap xrgb = make_pixmap(2, 1);
    // The first word has a filled top byte that must not reach the result, and the second has an
    // empty one.
    const uint32_t raw[] = {0xFF123456u, 0x00ABCDEFu};
    std::memcpy(xrgb.bytes.data(), raw, sizeof raw);
    EXPECT_EQ(pixel_at(xrgb, 0, 0), 0x123456u);
    EXPECT_EQ(pixel_at(xrgb, 1, 0), 0xABCDEFu);

    const pixmap rgb{3, 1, pixel_layout::rgb8, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
    EXPECT_EQ(pixel_at(rgb, 0, 0), 0x010203u);
    EXPECT_EQ(pixel_at(rgb, 2, 0), 0x070809u);

    // Alpha 0 is black whatever the colour bytes say; any other alpha is opaque.
    const pixmap rgba{1, 3, pixel_layout::rgba8, {10, 20, 30, 0, 10, 20, 30, 1, 40, 50, 60, 255}};
    EXPECT_EQ(pixel_at(rgba, 0, 0), 0u);
    EXPECT_EQ(pixel_at(rgba, 0, 1), 0x0A141Eu);
    EXPECT_EQ(pixel_at(rgba, 0, 2), 0x28323Cu);
}

TEST(Pixmap, PutPixelIgnoresPointsOutside) {
    pixmap image = filled(3, 2, kMark);
    const pixmap before = image;
    // The points just past each edge matter most. In a 3-pixel-wide image (3, 0) has linear index
    // 3, which is the valid pixel (0, 1), so checking the index against the buffer size would not
    // catch it; each coordinate has to be checked.
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{-1, 0}, {3, 0}, {0, -1}, {0, 2}, {INT_MIN, INT_MIN}, {INT_MAX, 1}})
        put_pixel(image, x, y, kInk);
    EXPECT_EQ(image.bytes, before.bytes);
    // The bits above the colour must not disturb it: the pixel still reads back as '#'.
    put_pixel(image, 2, 1, 0xFF000000u | kInk);
    EXPECT_EQ(to_art(image), (art{"---", "--#"}));
}

TEST(Pixmap, DrawingLeavesImagesItCannotHoldAlone) {
    // Drawing targets are xrgb32 whose bytes hold every pixel; anything else
    // is left as it is rather than written past its end.
    pixmap rgb{4, 4, pixel_layout::rgb8, pixel_bytes(48, 7)};
    // A 4 by 4 xrgb32 image needs 64 bytes, so 60 leaves out exactly the last pixel. The rgb8
    // image above has all its 48 bytes and is refused for its layout alone.
    pixmap short_bytes{4, 4, pixel_layout::xrgb32, pixel_bytes(60, 7)};
    const pixmap src = patterned(pixel_layout::xrgb32, 4, 4);
    const uint8_t mask[16] = {255};
    for (pixmap* image : {&rgb, &short_bytes}) {
        const pixel_bytes before = image->bytes;
        // Pixel (3, 3) starts at byte 60, just where the short buffer ends.
        put_pixel(*image, 3, 3, kInk);
        stretch_copy(*image, 0, 0, 4, 4, src, 0, 0, 4, 4);
        blit(*image, 0, 0, src);
        draw_coverage(*image, 0, 0, mask, 4, 4, 4, kInk, kFill);
        draw_line(*image, 0, 0, 3, 3, kInk);
        draw_circle(*image, 2, 2, 1, kInk);
        flood_fill(*image, 0, 0, kInk, kFill);
        EXPECT_EQ(image->bytes, before);
    }
    // A source whose bytes fall short is not read.
    pixmap dst = filled(4, 4, kMark);
    // One byte short of the 64 that 4 by 4 rgba8 needs; the whole copy is dropped, not just the
    // last pixel.
    const pixmap short_src{4, 4, pixel_layout::rgba8, pixel_bytes(63, 7)};
    stretch_copy(dst, 0, 0, 4, 4, short_src, 0, 0, 4, 4);
    EXPECT_EQ(dst.bytes, filled(4, 4, kMark).bytes);
}

TEST(StretchCopy, PicksTheFirstCoveredSourcePixelInEveryLayout) {
    // Destination column i takes source column i * 6 / width, rounded down, and rows work alike
    // with 4. At width 4 the exact positions 0, 1.5, 3 and 4.5 give 0, 1, 3, 4; at width 9 some
    // columns repeat. The list covers shrinking, equal size and enlarging.
    const struct {
        int width, height;
        std::vector<int> columns, rows;
    } cases[] = {
        {3, 2, {0, 2, 4}, {0, 2}},
        {4, 3, {0, 1, 3, 4}, {0, 1, 2}},
        {5, 3, {0, 1, 2, 3, 4}, {0, 1, 2}},
        {6, 4, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3}},
        {9, 1, {0, 0, 1, 2, 2, 3, 4, 4, 5}, {0}},
        {12, 8, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}, {0, 0, 1, 1, 2, 2, 3, 3}},
    };
    for (const pixel_layout layout : kLayouts) {
        const pixmap src = patterned(layout, 6, 4);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name_of(layout)) + " into " + std::to_string(c.width) + "x" +
                         std::to_string(c.height));
            pixmap dst = filled(c.width, c.height, kMark);
            stretch_copy(dst, 0, 0, c.width, c.height, src, 0, 0, 6, 4);
            expect_picked(dst, 0, 0, c.columns, c.rows);
        }
    }
}

TEST(StretchCopy, ClipsTheDestinationAndClampsTheSource) {
    const pixmap src = patterned(pixel_layout::rgba8, 6, 4);
    {
        SCOPED_TRACE("sub-rectangle doubled, hanging off the left and top of dst");
        pixmap dst = filled(4, 4, kMark);
        // Clipping must not restart the scaling: columns still count from the unclipped left edge
        // at -1. Visible offsets 1 to 4 give 2 + i * 3 / 6, that is 2, 3, 3, 4, and row offsets 0
        // to 2 give 1 + j * 2 / 4, that is 1, 1, 2.
        stretch_copy(dst, -1, 1, 6, 4, src, 2, 1, 3, 2);
        // Destination offsets 1..4 and 0..2 land inside.
        expect_picked(dst, 0, 1, {2, 3, 3, 4}, {1, 1, 2});
    }
    {
        SCOPED_TRACE("source rectangle reaching past the right and bottom edges");
        pixmap dst = filled(4, 4, kMark);
        // The scale is 1 to 1, so the columns asked for are 4, 5, 6, 7. The last two lie past the
        // source and repeat its edge column 5; rows past 3 repeat row 3.
        stretch_copy(dst, 0, 0, 4, 4, src, 4, 2, 4, 4);
        expect_picked(dst, 0, 0, {4, 5, 5, 5}, {2, 3, 3, 3});
    }
    {
        SCOPED_TRACE("source rectangle starting left of and above the source");
        pixmap dst = filled(3, 2, kMark);
        // Columns -2, -1, 0 all clamp to 0, and so do rows -1 and 0, so the whole area shows the
        // source's corner pixel.
        stretch_copy(dst, 0, 0, 3, 2, src, -2, -1, 3, 2);
        expect_picked(dst, 0, 0, {0, 0, 0}, {0, 0});
    }
}

TEST(StretchCopy, DegenerateOrDistantRectanglesDrawNothing) {
    const pixmap src = patterned(pixel_layout::xrgb32, 6, 4);
    // The first four cases have a zero or negative side. The others lie wholly outside: two touch
    // an edge without overlapping, one has a right edge that does not fit in an int, and the last
    // ends at INT_MIN + INT_MAX = -1.
    const struct {
        int dx, dy, dw, dh, sx, sy, sw, sh;
    } cases[] = {
        {0, 0, 0, 4, 0, 0, 6, 4},
        {0, 0, 4, -1, 0, 0, 6, 4},
        {0, 0, 4, 4, 0, 0, 0, 4},
        {0, 0, 4, 4, 0, 0, 6, -3},
        {4, 0, 4, 4, 0, 0, 6, 4},
        {0, -4, 4, 4, 0, 0, 6, 4},
        {INT_MAX, 0, INT_MAX, 4, 0, 0, 6, 4},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 6, 4},
    };
    for (const auto& c : cases) {
        pixmap dst = filled(4, 4, kMark);
        stretch_copy(dst, c.dx, c.dy, c.dw, c.dh, src, c.sx, c.sy, c.sw, c.sh);
        EXPECT_EQ(dst.bytes, filled(4, 4, kMark).bytes) << c.dx << "," << c.dy;
    }
}

TEST(StretchCopy, FarDestinationOffsetsDoNotOverflow) {
    // Column i of a 100000-wide destination takes source column i * 3 / 10;
    // i * sw passes 32 bits here.
    pixmap src;
    src.width = 30000;
    src.height = 1;
    src.layout = pixel_layout::xrgb32;
    src.bytes.resize(30000 * 4);
    // Each source pixel holds its own column number as its colour, so the value read back names
    // the column that was picked.
    for (uint32_t x = 0; x < 30000; ++x) std::memcpy(src.bytes.data() + x * 4, &x, 4);
    pixmap dst = make_pixmap(10, 1);
    // Only offsets 99990 to 99999 are visible. The first needs 99990 * 30000 = 2999700000, more
    // than an int can hold, and divided by 100000 it gives column 29997.
    stretch_copy(dst, -99990, 0, 100000, 1, src, 0, 0, 30000, 1);
    const uint32_t want[] = {29997, 29997, 29997, 29997, 29998, 29998, 29998, 29999, 29999, 29999};
    for (int x = 0; x < 10; ++x) EXPECT_EQ(pixel_at(dst, x, 0), want[x]) << x;
}

TEST(Blit, CopiesTheSourceCutAtEveryEdge) {
    // An rgba8 source with a transparent pixel, which lands as black.
    pixmap src = patterned(pixel_layout::rgba8, 3, 2);
    // Pixel 4 of a source 3 wide is (1, 1), and byte 3 of it is the alpha.
    src.bytes[4 * 4 + 3] = 0;
    const std::pair<int, int> places[] = {
        {1, 1},
        {-1, 1},
        {3, 1},
        {1, -1},
        {1, 3},
        {-2, -1},
        {4, 3},
        {5, 0},
        {-3, 0},
        {0, 4},
        {0, -2},
        {INT_MIN, INT_MIN},
        {INT_MAX, INT_MAX},
    };
    for (const auto& [px, py] : places) {
        SCOPED_TRACE(std::to_string(px) + "," + std::to_string(py));
        pixmap dst = filled(5, 4, kMark);
        blit(dst, px, py, src);
        for (int y = 0; y < dst.height; ++y) {
            for (int x = 0; x < dst.width; ++x) {
                // Widened before subtracting because x - INT_MIN does not fit in an int.
                const long long sx = (long long)x - px, sy = (long long)y - py;
                const bool covered = sx >= 0 && sy >= 0 && sx < 3 && sy < 2;
                const uint32_t want = covered ? pixel_at(src, int(sx), int(sy)) : kMark;
                ASSERT_EQ(pixel_at(dst, x, y), want) << "at " << x << "," << y;
            }
        }
    }
}

TEST(DrawCoverage, BlendsByCoverageAndClips) {
    // Rows of 3 coverage values padded to a pitch of 4; the pad is never drawn.
    const uint8_t mask[] = {0, 255, 128, 99, 64, 1, 0, 99};
    // At coverage 128 red is 255 * 128 / 255 = 128, green 128 * 128 / 255 = 64.25, rounded to 64,
    // and blue 255 * 127 / 255 = 127, which makes 0x80407F.
    const uint32_t fg = 0xFF8000, bg = 0x0000FF;
    // Each channel rounded to nearest: green at coverage 1 is 128 / 255.
    const uint32_t c0 = bg, c255 = fg, c128 = 0x80407F, c64 = 0x4020BF, c1 = 0x0101FE;

    pixmap image = filled(5, 4, kMark);
    draw_coverage(image, 1, 1, mask, 3, 2, 4, fg, bg);
    // Coverage 0 still paints: those pixels turn into the background colour and do not keep what
    // was there. The value 99 in the padding would show in column 4 if the pitch were taken for
    // the width.
    const uint32_t want[4][5] = {
        {kMark, kMark, kMark, kMark, kMark},
        {kMark, c0, c255, c128, kMark},
        {kMark, c64, c1, c0, kMark},
        {kMark, kMark, kMark, kMark, kMark},
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(pixel_at(image, x, y), want[y][x]) << x << "," << y;

    pixmap corner = filled(2, 2, kMark);
    // Only the second mask row, from its second value on, falls inside, so the top row receives
    // coverages 1 and 0. The row below has no mask row left and keeps its marker.
    draw_coverage(corner, -1, -1, mask, 3, 2, 4, fg, bg);
    EXPECT_EQ(pixel_at(corner, 0, 0), c1);
    EXPECT_EQ(pixel_at(corner, 1, 0), c0);
    EXPECT_EQ(pixel_at(corner, 0, 1), kMark);
    EXPECT_EQ(pixel_at(corner, 1, 1), kMark);

    pixmap far = filled(2, 2, kMark);
    // Just the first mask value, coverage 0, lands in the image. The two calls after it miss the
    // image entirely and must add nothing.
    draw_coverage(far, 1, 1, mask, 3, 2, 4, fg, bg);
    draw_coverage(far, 2, 0, mask, 3, 2, 4, fg, bg);
    draw_coverage(far, INT_MIN, INT_MIN, mask, 3, 2, 4, fg, bg);
    EXPECT_EQ(pixel_at(far, 1, 1), c0);
    EXPECT_EQ(pixel_at(far, 0, 0), kMark);

    pixmap untouched = filled(2, 2, kMark);
    // A null mask, a pitch smaller than the width and an empty width each make the call draw
    // nothing.
    draw_coverage(untouched, 0, 0, nullptr, 3, 2, 4, fg, bg);
    draw_coverage(untouched, 0, 0, mask, 3, 2, 2, fg, bg);  // pitch below width
    draw_coverage(untouched, 0, 0, mask, 0, 2, 4, fg, bg);
    EXPECT_EQ(untouched.bytes, filled(2, 2, kMark).bytes);
}

// A line leaves out its end point, as the Windows drawing calls do: the
// release marker's line runs up to the release point, and the fill that
// starts there must find it unpainted to fill the disc.
TEST(DrawLine, DrawsBresenhamLinesWithoutTheirEndPoint) {
    // From (0, 0) to (5, 2) the row is x * 2 / 5 rounded to nearest: 0, 0, 1, 1, 2 for x = 0 to 4,
    // with (5, 2) left out. Steep lines step along y instead. A line whose two ends coincide has
    // only its end point and so draws nothing.
    const struct {
        int x0, y0, x1, y1;
        art want;
    } cases[] = {
        {2, 1, 2, 1, {"....", "....", "...."}},       {0, 1, 3, 1, {"....", "###.", "...."}},
        {3, 1, 0, 1, {"....", ".###", "...."}},       {1, 2, 1, 0, {"....", ".#..", ".#.."}},
        {0, 0, 2, 2, {"#...", ".#..", "...."}},       {0, 0, 5, 2, {"##....", "..##..", "....#."}},
        {5, 2, 0, 0, {".#....", "..##..", "....##"}}, {0, 2, 5, 0, {"....#.", "..##..", "##...."}},
        {1, 0, 0, 3, {".#", ".#", "#.", ".."}},
    };
    for (const auto& c : cases) {
        pixmap image = make_pixmap(int(c.want[0].size()), int(c.want.size()));
        draw_line(image, c.x0, c.y0, c.x1, c.y1, kInk);
        EXPECT_EQ(to_art(image), c.want) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
    }
}

// Draws the same shape into a small image and into a big one that holds it
// whole, shifted by the small image's place in the big one, and expects the
// small image to be exactly its window of the big one.
template <class Draw>
void expect_window_of_whole(Draw draw) {
    // The window is 13 by 9 at (60, 50). Callers have to keep their shapes within 140 by 120, or
    // the big image would be clipped too and no longer show the whole shape.
    constexpr int big_w = 140, big_h = 120, ox = 60, oy = 50, w = 13, h = 9;
    pixmap big = make_pixmap(big_w, big_h);
    pixmap small = make_pixmap(w, h);
    draw(big, 0, 0);
    // Moving the shape by the negated window corner puts the big image's pixel (60, 50) at (0, 0)
    // here.
    draw(small, -ox, -oy);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(pixel_at(small, x, y), pixel_at(big, x + ox, y + oy)) << x << "," << y;
}

TEST(DrawLine, ClippingKeepsThePixelsOfTheWholeLine) {
    // The seed makes runs repeat with one standard library. Another may draw different lines,
    // since the standard fixes the generator's output but not the distribution's algorithm.
    std::mt19937 random(1);
    std::uniform_int_distribution<int> x_of(0, 139), y_of(0, 119);
    for (int n = 0; n < 400; ++n) {
        const int x0 = x_of(random), y0 = y_of(random), x1 = x_of(random), y1 = y_of(random);
        SCOPED_TRACE(std::to_string(x0) + "," + std::to_string(y0) + " to " + std::to_string(x1) + "," +
                     std::to_string(y1));
        expect_window_of_whole(
            [&](pixmap& image, int dx, int dy) { draw_line(image, x0 + dx, y0 + dy, x1 + dx, y1 + dy, kInk); });
        // A line and its reverse run through the same pixels, each without its end.
        pixmap forward = make_pixmap(140, 120), backward = make_pixmap(140, 120);
        draw_line(forward, x0, y0, x1, y1, kInk);
        draw_line(backward, x1, y1, x0, y0, kInk);
        // A line of zero length paints nothing in either direction, so it has no start to check
        // and no end to add.
        if (x0 != x1 || y0 != y1) {
            ASSERT_NE(pixel_at(forward, x1, y1), kInk);
            ASSERT_EQ(pixel_at(forward, x0, y0), kInk);
            // With its missing end added, each image holds the full line and the two must match.
            // That also demands that ties round the same way in both directions: from (0, 0) to
            // (2, 1) the line crosses x = 1 at exactly half a row.
            put_pixel(forward, x1, y1, kInk);
            put_pixel(backward, x0, y0, kInk);
        }
        ASSERT_EQ(forward.bytes, backward.bytes) << "a line and its reverse differ";
    }
}

TEST(DrawLine, FarEndPointsAreClippedWithoutWalkingThere) {
    // Differences between end points reach 4294967295, too large for an int, yet the visible
    // pixels must be exact. The last two cases run wholly beside the image and leave it empty.
    const struct {
        int x0, y0, x1, y1;
        art want;
    } cases[] = {
        {-100000, 1, 100000, 1, {"......", "######", "......", "......"}},
        {3, 100000, 3, -100000, {"...#..", "...#..", "...#..", "...#.."}},
        {-100000, -100000, 100000, 100000, {"#.....", ".#....", "..#...", "...#.."}},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, {"#.....", ".#....", "..#...", "...#.."}},
        // Through 0..5 over 2^32 columns: just past row 2.5 at x = 0.
        {INT_MIN, 0, INT_MAX, 5, {"......", "......", "......", "######"}},
        {INT_MAX, INT_MIN, INT_MAX, INT_MAX, {"......", "......", "......", "......"}},
        {-100000, -1, 100000, -1, {"......", "......", "......", "......"}},
    };
    for (const auto& c : cases) {
        pixmap image = make_pixmap(6, 4);
        draw_line(image, c.x0, c.y0, c.x1, c.y1, kInk);
        EXPECT_EQ(to_art(image), c.want) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
    }
}

// The textbook midpoint circle, walked from the top in whole.
pixmap reference_circle(int radius) {
    // The image fits the circle exactly with its centre at (radius, radius), so nothing is
    // clipped. One eighth of the outline is computed and mirrored into the other seven.
    const int size = 2 * radius + 1;
    pixmap image = make_pixmap(size, size);
    int x = 0, y = radius, d = 1 - radius;
    while (x <= y) {
        for (const auto& [px, py] :
             std::vector<std::pair<int, int>>{{x, y}, {-x, y}, {x, -y}, {-x, -y}, {y, x}, {-y, x}, {y, -x}, {-y, -x}})
            put_pixel(image, radius + px, radius + py, kInk);
        // A negative d means the midpoint between the two candidate pixels is inside the circle,
        // so y stays. For radius 3 the walk visits (0, 3), (1, 3) and (2, 2) with d = -2, 1, 2,
        // then stops because x = 3 has passed y = 1.
        if (d < 0) {
            d += 2 * x + 3;
        } else {
            d += 2 * (x - y) + 5;
            --y;
        }
        ++x;
    }
    return image;
}

TEST(DrawCircle, DrawsTheMidpointOutline) {
    const struct {
        int radius;
        art want;
    } cases[] = {
        {0, {"...", ".#.", "..."}},
        {1, {".#.", "#.#", ".#."}},
        {3, {"..###..", ".#...#.", "#.....#", "#.....#", "#.....#", ".#...#.", "..###.."}},
    };
    for (const auto& c : cases) {
        // The pictures are square with an odd side, so size / 2 is their middle pixel.
        const int size = int(c.want.size());
        pixmap image = make_pixmap(size, size);
        draw_circle(image, size / 2, size / 2, c.radius, kInk);
        EXPECT_EQ(to_art(image), c.want) << "radius " << c.radius;
    }
    for (int radius = 0; radius <= 150; ++radius) {
        pixmap image = make_pixmap(2 * radius + 1, 2 * radius + 1);
        draw_circle(image, radius, radius, radius, kInk);
        ASSERT_EQ(image.bytes, reference_circle(radius).bytes) << "radius " << radius;
    }
    pixmap image = make_pixmap(3, 3);
    // Radius 0 draws a single dot, but a negative radius draws nothing.
    draw_circle(image, 1, 1, -1, kInk);
    EXPECT_EQ(to_art(image), (art{"...", "...", "..."}));
}

TEST(DrawCircle, ClippingKeepsThePixelsOfTheWholeCircle) {
    std::mt19937 random(2);
    // With a radius up to 45, these centre ranges keep the circle within columns 0 to 139 and rows
    // 0 to 119, as expect_window_of_whole needs.
    std::uniform_int_distribution<int> radius_of(0, 45), x_of(45, 94), y_of(45, 74);
    for (int n = 0; n < 300; ++n) {
        const int cx = x_of(random), cy = y_of(random), radius = radius_of(random);
        SCOPED_TRACE(std::to_string(cx) + "," + std::to_string(cy) + " r " + std::to_string(radius));
        expect_window_of_whole(
            [&](pixmap& image, int dx, int dy) { draw_circle(image, cx + dx, cy + dy, radius, kInk); });
    }
}

TEST(DrawCircle, HugeCirclesDrawOnlyTheirArcInTheImage) {
    // The rightmost arc of a circle of radius INT_MAX is straight over 20
    // rows; walking the whole circle would take billions of steps.
    pixmap image = make_pixmap(20, 20);
    // Centre plus radius puts the rightmost point at x = 5. At 10 rows from the centre the arc has
    // bent by about 100 / (2 * INT_MAX) of a pixel, so every row still rounds to column 5.
    draw_circle(image, 5 - INT_MAX, 10, INT_MAX, kInk);
    art want(20, std::string(20, '.'));
    for (auto& row : want) row[5] = '#';
    EXPECT_EQ(to_art(image), want);

    pixmap inside = make_pixmap(20, 20);
    draw_circle(inside, 10, 10, 1000000000, kInk);  // the image lies within
    // The left and top ends of this circle would be at INT_MIN - 5, below what an int can hold.
    draw_circle(inside, INT_MIN, INT_MIN, 5, kInk);
    EXPECT_EQ(inside.bytes, make_pixmap(20, 20).bytes);
}

TEST(FloodFill, FillsTheInsideOfACircleInItsBorderColour) {
    pixmap image = make_pixmap(9, 9);
    draw_circle(image, 4, 4, 3, kInk);
    // Fill and border share a colour, so the result is a solid disc. The outline has diagonal
    // steps, such as (3, 1) to (2, 2), so a fill that also moved diagonally would slip out between
    // them.
    flood_fill(image, 4, 4, kInk, kInk);
    EXPECT_EQ(to_art(image), (art{".........", "...###...", "..#####..", ".#######.", ".#######.", ".#######.",
                                  "..#####..", "...###...", "........."}));
}

TEST(FloodFill, LeaksThroughAGapToTheWholeImage) {
    pixmap image = make_pixmap(9, 9);
    draw_circle(image, 4, 4, 3, kInk);
    // Removes the rightmost outline pixel, at centre 4 plus radius 3, which opens a side-to-side
    // way out.
    put_pixel(image, 7, 4, 0);
    flood_fill(image, 4, 4, kInk, kInk);
    EXPECT_EQ(to_art(image), art(9, std::string(9, '#')));
}

TEST(FloodFill, FillsRegionsThatTouchTheImageEdges) {
    // The walls make two regions: the 2 by 2 block at the top left, and everything else. The
    // bottom left belongs to the second, reached only through the opening at (3, 2).
    const art picture = {
        "..#.....",
        "..#.....",
        "###.##..",
        "....#...",
    };
    const struct {
        int x, y;
        uint32_t fill;
        art want;
    } cases[] = {
        {0, 0, kFill, {"oo#.....", "oo#.....", "###.##..", "....#..."}},
        {7, 3, kFill, {"..#ooooo", "..#ooooo", "###o##oo", "oooo#ooo"}},
        {1, 1, kInk, {"###.....", "###.....", "###.##..", "....#..."}},
        {0, 3, kInk, {"..######", "..######", "########", "########"}},
    };
    for (const auto& c : cases) {
        pixmap image = from_art(picture);
        flood_fill(image, c.x, c.y, c.fill, kInk);
        EXPECT_EQ(to_art(image), c.want) << "from " << c.x << "," << c.y;
    }
}

TEST(FloodFill, WindingRegionWithFillColourAlreadyInside) {
    // Spans must be seeded both up and down; pixels already of the fill
    // colour are part of the region and must not make the fill loop.
    const art picture = {
        "##########", "#..o.#...#", "#.##.#.#.#", "#.#o.#.#.#", "#.#.##.#.#",
        "#.#o...#o#", "#.######.#", "#..o.....#", "#######.##", "#.....#..#",
    };
    const art filled_with_o = {
        "##########", "#oooo#ooo#", "#o##o#o#o#", "#o#oo#o#o#", "#o#o##o#o#",
        "#o#oooo#o#", "#o######o#", "#oooooooo#", "#######o##", "#.....#oo#",
    };
    for (const uint32_t fill : {kFill, kInk}) {
        // The expected picture marks the region with 'o', which is swapped for the fill's own
        // character. The five dots at the bottom left are walled off and must stay empty in both
        // rounds.
        art want = filled_with_o;
        for (auto& row : want)
            for (char& c : row) c = c == 'o' ? char_of(fill) : c;
        pixmap image = from_art(picture);
        flood_fill(image, 4, 3, fill, kInk);
        EXPECT_EQ(to_art(image), want);
    }
}

TEST(FloodFill, StartOnTheBorderOrOutsideFillsNothing) {
    // The first two starts are on border pixels; the others lie outside the image, the nearest by
    // one pixel.
    const art picture = {"..#.", "..#.", "###."};
    const std::pair<int, int> starts[] = {{2, 0},      {0, 2}, {-1, 0}, {0, -1}, {4, 0}, {0, 3}, {INT_MIN, INT_MIN},
                                          {INT_MAX, 0}};
    for (const auto& [x, y] : starts) {
        pixmap image = from_art(picture);
        flood_fill(image, x, y, kFill, kInk);
        flood_fill(image, x, y, kInk, kInk);
        EXPECT_EQ(to_art(image), picture) << "from " << x << "," << y;
    }
}

TEST(FloodFill, ComparesColoursWithoutTheTopByte) {
    pixmap image = from_art({"....", ".##.", "#..#", ".##."});
    // On a little-endian machine byte 3 of each pixel is the unused top byte. It is set after the
    // drawing, so that image, fill and border all differ in that byte and only the colour bits can
    // match.
    for (size_t i = 3; i < image.bytes.size(); i += 4) image.bytes[i] = 0x77;
    flood_fill(image, 1, 2, 0xEE000000u | kFill, 0x11000000u | kInk);
    EXPECT_EQ(to_art(image), (art{"....", ".##.", "#oo#", ".##."}));
}

// Every pixel 4-connected to (x, y) through non-border pixels, found by a
// plain breadth-first walk.
std::vector<bool> reachable(const pixmap& image, int x, int y, uint32_t border) {
    // The start has to lie inside the image, because it is used as an index without a check. A
    // start on the border yields an empty region, matching a fill that does nothing.
    const int w = image.width, h = image.height;
    std::vector<bool> seen(size_t(w * h), false);
    if (pixel_at(image, x, y) == border) return seen;
    std::vector<std::pair<int, int>> queue{{x, y}};
    seen[size_t(y * w + x)] = true;
    // The queue grows during the walk and is never shortened, so the size is read again on each
    // pass.
    for (size_t next = 0; next < queue.size(); ++next) {
        // This must be a copy: emplace_back below can move the queue's storage, which would leave
        // a reference dangling while the neighbours are still being visited.
        const auto [px, py] = queue[next];
        for (const auto& [nx, ny] :
             {std::pair{px - 1, py}, std::pair{px + 1, py}, std::pair{px, py - 1}, std::pair{px, py + 1}}) {
            // The bounds tests come first, so seen is never indexed with a point outside the
            // image.
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[size_t(ny * w + nx)] ||
                pixel_at(image, nx, ny) == border)
                continue;
            // Marking on entry to the queue, not on removal, keeps a pixel with several reached
            // neighbours from being queued twice.
            seen[size_t(ny * w + nx)] = true;
            queue.emplace_back(nx, ny);
        }
    }
    return seen;
}

TEST(FloodFill, MatchesABreadthFirstWalkOnNoise) {
    std::mt19937 random(3);
    // Three of the eight entries are border, so about 3 pixels in 8 are walls. The fill colour and
    // two others are mixed in because the fill has to pass through and repaint everything that is
    // not border.
    const uint32_t colours[] = {kInk, kInk, kInk, 0, 0, kFill, kMark, 0x123456};
    std::uniform_int_distribution<int> colour_of_pixel(0, 7), x_of(0, 47), y_of(0, 39);
    for (int n = 0; n < 40; ++n) {
        pixmap image = make_pixmap(48, 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 48; ++x) put_pixel(image, x, y, colours[colour_of_pixel(random)]);
        const int x = x_of(random), y = y_of(random);
        const uint32_t fill = n % 2 ? kFill : kInk;
        // Worked out before flood_fill runs, since painting with the border colour would change
        // what counts as reachable.
        const std::vector<bool> region = reachable(image, x, y, kInk);
        pixmap want = image;
        for (int py = 0; py < 40; ++py)
            for (int px = 0; px < 48; ++px)
                if (region[size_t(py * 48 + px)]) put_pixel(want, px, py, fill);
        flood_fill(image, x, y, fill, kInk);
        // Raw bytes are compared, so flood_fill must also leave the same top byte as put_pixel, a
        // difference to_art would not show.
        ASSERT_EQ(image.bytes, want.bytes) << "trial " << n;
    }
}

TEST(FloodFill, FillsALargeOpenImage) {
    // A recursive fill would run out of stack here.
    for (const uint32_t fill : {kInk, kFill}) {
        pixmap image = make_pixmap(512, 512);
        // There is no border pixel anywhere, so the fill has to reach all 262144 pixels.
        flood_fill(image, 256, 256, fill, kInk);
        EXPECT_EQ(image.bytes, filled(512, 512, fill).bytes);
    }
}

}  // namespace
