/*
 * Paints a made-up app screen into memory and saves it as a PNG. The screen is laid out from top
 * to bottom in fractions of its height, and text, photo and avatars draw their variation from one
 * generator passed by reference. The order of the drawing calls is therefore part of the result:
 * an added, dropped or moved random draw changes everything painted after it, and with it the file
 * that the benchmarks load.
 */
#include "tests/bench/screenshots.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tests/e2e/image.h"

namespace bench {

namespace {

// A fixed-seed generator, so that every run encodes the same file.
struct xorshift {
    // The state must not be zero: shifts and XORs would keep it at zero forever.
    uint32_t state = 0x9E3779B9u;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

struct canvas {
    e2e::screen_image image;

    canvas(int w, int h) {
        image.width = w;
        image.height = h;
        image.pixels.assign(static_cast<size_t>(w) * h, 0xFFFFFF);
    }

    // Clips to the image, so the shapes may reach over an edge, as a fringe one pixel left of a
    // stroke can.
    void put(int x, int y, uint32_t rgb) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
        image.pixels[static_cast<size_t>(y) * image.width + x] = rgb;
    }
    void fill(int x0, int y0, int x1, int y1, uint32_t rgb) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) put(x, y, rgb);
    }
    void disc(int cx, int cy, int r, uint32_t rgb) {
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x)
                if (x * x + y * y <= r * r) put(cx + x, cy + y, rgb);
    }
};

// Blends each 8-bit channel by itself, in signed arithmetic because b may be the darker one. White
// paper with ink 0x202124 at weight 100 gives red 255 + (32 - 255) * 100 / 256 = 168, and 0xA8A9AA
// in all.
uint32_t mix(uint32_t a, uint32_t b, int weight_of_b) {  // weight out of 256
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int ca = a >> shift & 0xFF, cb = b >> shift & 0xFF;
        out |= static_cast<uint32_t>(ca + (cb - ca) * weight_of_b / 256) << shift;
    }
    return out;
}

// A line of text: words of glyphs made of a few thin strokes, with a lighter
// fringe beside each stroke as anti-aliasing leaves it.
void text_line(canvas& c, xorshift& rng, int x0, int y0, int x1, int glyph_height, uint32_t ink, uint32_t paper) {
    // A 24-pixel glyph gets strokes 2 pixels thick and a width of 14; below 12 pixels the division
    // gives 0, and the minimum of 1 keeps the strokes visible.
    const int stroke = std::max(1, glyph_height / 12);
    const int glyph_width = glyph_height * 3 / 5;
    const uint32_t fringe = mix(paper, ink, 100);
    int x = x0;
    while (x + glyph_width < x1) {
        const int letters = 2 + rng.below(7);
        for (int g = 0; g < letters && x + glyph_width < x1; ++g, x += glyph_width + stroke) {
            const int strokes = 2 + rng.below(3);
            for (int s = 0; s < strokes; ++s) {
                if (rng.below(2)) {  // vertical
                    const int sx = x + rng.below(glyph_width);
                    // Starts in the upper half and runs to the glyph's foot, so a vertical stroke
                    // covers at least half the height.
                    const int top = y0 + rng.below(glyph_height / 2);
                    for (int y = top; y < y0 + glyph_height; ++y) {
                        c.fill(sx, y, sx + stroke, y + 1, ink);
                        c.put(sx - 1, y, fringe);
                        c.put(sx + stroke, y, fringe);
                    }
                } else {  // horizontal
                    const int sy = y0 + rng.below(glyph_height);
                    c.fill(x, sy, x + glyph_width, sy + stroke, ink);
                    c.fill(x, sy - 1, x + glyph_width, sy, fringe);
                    c.fill(x, sy + stroke, x + glyph_width, sy + stroke + 1, fringe);
                }
            }
        }
        x += glyph_width;  // the blank between words
    }
}

// Both coordinates run from 0 to just under 1 across the photo, so the gradients keep their shape
// at any size. The noise of -6 to 6 in each channel makes neighbouring pixels differ; without it
// the PNG would compress far better than a real photo does.
void photo(canvas& c, xorshift& rng, int y0, int y1) {
    const double w = c.image.width, h = y1 - y0;
    for (int y = y0; y < y1; ++y) {
        const double v = (y - y0) / h;
        for (int x = 0; x < c.image.width; ++x) {
            const double u = x / w;
            const double sky = 0.5 + 0.5 * std::sin(3.1 * u + 1.7 * v);
            const double hill = 0.5 + 0.5 * std::cos(5.3 * v - 2.2 * u * u);
            const double glow = std::exp(-((u - 0.7) * (u - 0.7) + (v - 0.3) * (v - 0.3)) * 6.0);
            const int noise_r = rng.below(13) - 6, noise_g = rng.below(13) - 6, noise_b = rng.below(13) - 6;
            const int r = static_cast<int>(40 + 150 * sky * (1 - v) + 60 * glow) + noise_r;
            const int g = static_cast<int>(60 + 120 * hill * v + 50 * glow) + noise_g;
            const int b = static_cast<int>(90 + 140 * (1 - hill) * (1 - v) + 30 * glow) + noise_b;
            // By the formulas red can reach 256 and blue 266, and an unclamped blue would spill
            // into green's bits.
            c.put(x, y,
                  static_cast<uint32_t>(std::clamp(r, 0, 255)) << 16 |
                      static_cast<uint32_t>(std::clamp(g, 0, 255)) << 8 | static_cast<uint32_t>(std::clamp(b, 0, 255)));
        }
    }
}

// Status bar, app bar, a photo, a list of two-line rows with avatars, and
// the navigation bar, in the proportions of a typical app screen.
canvas draw_screen(int width, int height) {
    canvas c(width, height);
    xorshift rng;
    // The bands are cut by integer division: a height of 1920 puts the status bar's end at 76, the
    // app bar's at 211, the photo's at 768 and the navigation bar's top at 1766.
    const int status = height * 4 / 100, app_bar = height * 11 / 100, photo_end = height * 40 / 100;
    const int nav = height * 92 / 100;
    const int glyph = std::max(6, height / 80);
    const int margin = width / 24;

    c.fill(0, 0, width, status, 0x202124);
    text_line(c, rng, margin, status / 4, width / 4, status / 2, 0xFFFFFF, 0x202124);
    text_line(c, rng, width * 3 / 4, status / 4, width - margin, status / 2, 0xFFFFFF, 0x202124);
    c.fill(0, status, width, app_bar, 0x1A73E8);
    text_line(c, rng, margin * 3, status + (app_bar - status) / 3, width / 2, glyph * 3 / 2, 0xFFFFFF, 0x1A73E8);
    photo(c, rng, app_bar, photo_end);

    const int row = height * 6 / 100;
    // Only whole rows are drawn. At a height of 1920 a row takes 115 pixels, so eight fit and end
    // at 1688; the 78 pixels down to the navigation bar stay white.
    for (int top = photo_end; top + row <= nav; top += row) {
        const int r = row * 3 / 10;
        c.disc(margin + r, top + row / 2, r, 0x34A853 + static_cast<uint32_t>(rng.below(8)) * 0x101010);
        const int text_x = margin * 2 + 2 * r;
        text_line(c, rng, text_x, top + row / 5, width - margin, glyph, 0x202124, 0xFFFFFF);
        text_line(c, rng, text_x, top + row * 3 / 5, width * 3 / 4, glyph * 4 / 5, 0x5F6368, 0xFFFFFF);
        c.fill(text_x, top + row - 1, width, top + row, 0xE0E0E0);
    }
    c.fill(0, nav, width, height, 0xF1F3F4);
    for (int i = 1; i <= 3; ++i) c.disc(width * i / 4, (nav + height) / 2, (height - nav) / 5, 0x5F6368);
    return c;
}

}  // namespace

bool write_phone_screenshot(const std::string& path, int width, int height) {
    return e2e::save_png(draw_screen(width, height).image, path);
}

}  // namespace bench
