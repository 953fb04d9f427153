#include "platform/pixels/pixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

using i64 = long long;

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

template <pixel_layout L>
uint32_t read_pixel(const uint8_t* p) {
    if constexpr (L == pixel_layout::xrgb32) {
        return load32(p) & 0xFFFFFFu;
    } else {
        const uint32_t rgb = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        if constexpr (L == pixel_layout::rgba8)
            return p[3] == 0 ? 0 : rgb;
        else
            return rgb;
    }
}

// The byte buffer holds every pixel the sides promise, so no index derived
// from them can leave it. Division keeps the check free of overflow.
bool complete(const pixmap& image) {
    if (image.width <= 0 || image.height <= 0) return false;
    const size_t per_row = static_cast<size_t>(image.width) * bytes_per_pixel(image.layout);
    return image.bytes.size() / per_row >= static_cast<size_t>(image.height);
}

bool drawable(const pixmap& image) { return image.layout == pixel_layout::xrgb32 && complete(image); }

uint8_t* at(pixmap& image, i64 x, i64 y) {
    const size_t index = static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x);
    return image.bytes.data() + index * 4;
}

// Coordinates are 64-bit here so that callers may compute them past int.
// `image` must be drawable.
void plot(pixmap& image, i64 x, i64 y, uint32_t rgb) {
    if (x >= 0 && y >= 0 && x < image.width && y < image.height) store32(at(image, x, y), rgb & 0xFFFFFFu);
}

template <pixel_layout L>
void convert_row(uint8_t* out, const uint8_t* in, const std::vector<size_t>& columns) {
    for (const size_t offset : columns) {
        store32(out, read_pixel<L>(in + offset));
        out += 4;
    }
}

uint32_t blend(uint32_t fg, uint32_t bg, uint32_t coverage) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t f = (fg >> shift) & 0xFF;
        const uint32_t b = (bg >> shift) & 0xFF;
        out |= ((f * coverage + b * (255 - coverage) + 127) / 255) << shift;
    }
    return out;
}

// The midpoint circle's y for offset x in its first octant: the smallest y
// with (y + 1/2)^2 >= r^2 - x^2, i.e. y * (y + 1) >= r^2 - x^2. Computed
// directly so that drawing can skip offsets that land outside the image.
i64 circle_y(i64 r, i64 x) {
    const i64 d = (r - x) * (r + x);
    i64 y = static_cast<i64>(std::sqrt(static_cast<double>(d)));
    while (y * (y + 1) < d) ++y;
    while (y > 0 && (y - 1) * y >= d) --y;
    return y;
}

}  // namespace

size_t bytes_per_pixel(pixel_layout layout) { return layout == pixel_layout::rgb8 ? 3 : 4; }

pixmap make_pixmap(int width, int height) {
    pixmap image;
    image.width = std::max(width, 1);
    image.height = std::max(height, 1);
    image.bytes.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4);
    std::memset(image.bytes.data(), 0, image.bytes.size());
    return image;
}

uint32_t pixel_at(const pixmap& image, int x, int y) {
    const size_t index = static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x);
    const uint8_t* p = image.bytes.data() + index * bytes_per_pixel(image.layout);
    switch (image.layout) {
        case pixel_layout::xrgb32: return read_pixel<pixel_layout::xrgb32>(p);
        case pixel_layout::rgba8: return read_pixel<pixel_layout::rgba8>(p);
        case pixel_layout::rgb8: return read_pixel<pixel_layout::rgb8>(p);
    }
    return 0;
}

void put_pixel(pixmap& image, int x, int y, uint32_t rgb) {
    if (drawable(image)) plot(image, x, y, rgb);
}

void stretch_copy(pixmap& dst, int dx, int dy, int dw, int dh, const pixmap& src, int sx, int sy, int sw, int sh) {
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || !drawable(dst) || !complete(src)) return;
    // Offsets from (dx, dy) of the destination pixels that land inside dst.
    const i64 i0 = std::max<i64>(0, -static_cast<i64>(dx));
    const i64 i1 = std::min<i64>(dw, static_cast<i64>(dst.width) - dx);
    const i64 j0 = std::max<i64>(0, -static_cast<i64>(dy));
    const i64 j1 = std::min<i64>(dh, static_cast<i64>(dst.height) - dy);
    if (i0 >= i1 || j0 >= j1) return;

    // Source coordinates are clamped, so a rectangle reaching past src
    // repeats its edge pixels instead of reading outside it.
    const size_t bpp = bytes_per_pixel(src.layout);
    std::vector<size_t> columns(static_cast<size_t>(i1 - i0));
    for (i64 i = i0; i < i1; ++i) {
        const i64 x = std::clamp<i64>(sx + i * sw / dw, 0, src.width - 1);
        columns[static_cast<size_t>(i - i0)] = static_cast<size_t>(x) * bpp;
    }
    const size_t src_pitch = static_cast<size_t>(src.width) * bpp;
    const auto source_row = [&](i64 j) {
        return src.bytes.data() + static_cast<size_t>(std::clamp<i64>(sy + j * sh / dh, 0, src.height - 1)) * src_pitch;
    };
    for (i64 j = j0; j < j1; ++j) {
        const uint8_t* in = source_row(j);
        // A screenshot has long left the caches when it is scaled: ask for the
        // next sampled row while this one is converted.
        if (j + 1 < j1) {
            const uint8_t* next = source_row(j + 1);
            for (size_t k = 0; k < src_pitch; k += 64) __builtin_prefetch(next + k);
        }
        uint8_t* out = at(dst, dx + i0, dy + j);
        switch (src.layout) {
            case pixel_layout::xrgb32: convert_row<pixel_layout::xrgb32>(out, in, columns); break;
            case pixel_layout::rgba8: convert_row<pixel_layout::rgba8>(out, in, columns); break;
            case pixel_layout::rgb8: convert_row<pixel_layout::rgb8>(out, in, columns); break;
        }
    }
}

void blit(pixmap& dst, int x, int y, const pixmap& src) {
    if (src.layout != pixel_layout::xrgb32 || !drawable(dst) || !complete(src)) {
        stretch_copy(dst, x, y, src.width, src.height, src, 0, 0, src.width, src.height);
        return;
    }
    // A frame onto the surface: whole rows are copied as they are.
    const i64 c0 = std::max<i64>(0, -static_cast<i64>(x));
    const i64 c1 = std::min<i64>(src.width, static_cast<i64>(dst.width) - x);
    const i64 r0 = std::max<i64>(0, -static_cast<i64>(y));
    const i64 r1 = std::min<i64>(src.height, static_cast<i64>(dst.height) - y);
    if (c0 >= c1) return;
    for (i64 r = r0; r < r1; ++r) {
        const size_t index = static_cast<size_t>(r) * static_cast<size_t>(src.width) + static_cast<size_t>(c0);
        std::memcpy(at(dst, x + c0, y + r), src.bytes.data() + index * 4, static_cast<size_t>(c1 - c0) * 4);
    }
}

void draw_coverage(pixmap& dst, int x, int y, const uint8_t* mask, int mask_width, int mask_height, int mask_pitch,
                   uint32_t fg, uint32_t bg) {
    if (!mask || mask_width <= 0 || mask_height <= 0 || mask_pitch < mask_width || !drawable(dst)) return;
    const i64 c0 = std::max<i64>(0, -static_cast<i64>(x));
    const i64 c1 = std::min<i64>(mask_width, static_cast<i64>(dst.width) - x);
    const i64 r0 = std::max<i64>(0, -static_cast<i64>(y));
    const i64 r1 = std::min<i64>(mask_height, static_cast<i64>(dst.height) - y);
    for (i64 r = r0; r < r1; ++r) {
        const uint8_t* row = mask + static_cast<size_t>(r) * static_cast<size_t>(mask_pitch);
        for (i64 c = c0; c < c1; ++c) store32(at(dst, x + c, y + r), blend(fg, bg, row[c]));
    }
}

void draw_line(pixmap& image, int x0, int y0, int x1, int y1, uint32_t rgb) {
    if (!drawable(image)) return;
    // Walk the longer axis `a` one pixel a step, from its lower end so that
    // a line and its reverse run through the same pixels; `b` follows by
    // Bresenham. The end point itself is left out, as the Windows drawing
    // calls do, so a line drawn up to a point leaves that point as it was.
    const bool steep = std::llabs(static_cast<i64>(y1) - y0) > std::llabs(static_cast<i64>(x1) - x0);
    i64 a0 = steep ? y0 : x0, b0 = steep ? x0 : y0;
    i64 a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
    const bool reversed = a1 < a0;
    if (reversed) {
        std::swap(a0, a1);
        std::swap(b0, b1);
    }
    const i64 da = a1 - a0, db = std::llabs(b1 - b0), b_step = b1 < b0 ? -1 : 1;
    if (da == 0) return;
    const i64 end_step = reversed ? 0 : da;
    // Only steps whose `a` lies inside the image can draw, which bounds the
    // loop by the image's side however far away the end points are.
    const i64 a_size = steep ? image.height : image.width;
    const i64 first = std::max<i64>(0, -a0);
    const i64 last = std::min<i64>(da, a_size - 1 - a0);
    if (first > last) return;
    // At step k, b has moved floor((2*k*db + da) / (2*da)); start at `first`
    // by that formula, split so that no product passes 64 bits.
    const uint64_t product = static_cast<uint64_t>(first) * static_cast<uint64_t>(db);
    const i64 rest = 2 * static_cast<i64>(product % static_cast<uint64_t>(da)) + da;
    i64 moved = static_cast<i64>(product / static_cast<uint64_t>(da)) + rest / (2 * da);
    i64 error = rest % (2 * da);
    for (i64 k = first; k <= last; ++k) {
        const i64 a = a0 + k, b = b0 + b_step * moved;
        if (k != end_step) plot(image, steep ? b : a, steep ? a : b, rgb);
        error += 2 * db;
        if (error >= 2 * da) {
            error -= 2 * da;
            ++moved;
        }
    }
}

void draw_circle(pixmap& image, int cx, int cy, int radius, uint32_t rgb) {
    if (radius < 0 || !drawable(image)) return;
    // Each of the eight mirrored points has cx +- x as its column or cy +- x
    // as its row, so only offsets x in these four ranges can draw: at most
    // twice the image's sides, whatever the radius.
    const i64 w = image.width, h = image.height;
    std::array<std::pair<i64, i64>, 4> ranges = {{
        {-static_cast<i64>(cx), w - 1 - cx},
        {cx - (w - 1), cx},
        {-static_cast<i64>(cy), h - 1 - cy},
        {cy - (h - 1), cy},
    }};
    std::sort(ranges.begin(), ranges.end());
    i64 next = 0;
    for (const auto& [low, high] : ranges) {
        for (i64 x = std::max(low, next); x <= high; ++x) {
            if (x > radius) return;
            const i64 y = circle_y(radius, x);
            if (x > y) return;  // past the octant; later ranges only go further
            plot(image, cx + x, cy + y, rgb);
            plot(image, cx - x, cy + y, rgb);
            plot(image, cx + x, cy - y, rgb);
            plot(image, cx - x, cy - y, rgb);
            plot(image, cx + y, cy + x, rgb);
            plot(image, cx - y, cy + x, rgb);
            plot(image, cx + y, cy - x, rgb);
            plot(image, cx - y, cy - x, rgb);
        }
        next = std::max(next, high + 1);
    }
}

namespace {

void fill_from(pixmap& image, int x, int y, uint32_t fill, uint32_t border) {
    const int w = image.width, h = image.height;
    // With fill == border a filled pixel reads as border and is not entered
    // again; otherwise filled pixels must be remembered to terminate.
    std::vector<bool> filled;
    if (fill != border) filled.assign(static_cast<size_t>(w) * static_cast<size_t>(h), false);
    const auto open = [&](int px, int py) {
        return (load32(at(image, px, py)) & 0xFFFFFFu) != border &&
               (filled.empty() || !filled[static_cast<size_t>(py) * static_cast<size_t>(w) + static_cast<size_t>(px)]);
    };

    std::vector<std::pair<int, int>> seeds{{x, y}};
    while (!seeds.empty()) {
        const auto [sx, sy] = seeds.back();
        seeds.pop_back();
        if (!open(sx, sy)) continue;
        int left = sx, right = sx;
        while (left > 0 && open(left - 1, sy)) --left;
        while (right < w - 1 && open(right + 1, sy)) ++right;
        for (int i = left; i <= right; ++i) {
            store32(at(image, i, sy), fill);
            if (!filled.empty())
                filled[static_cast<size_t>(sy) * static_cast<size_t>(w) + static_cast<size_t>(i)] = true;
        }
        // One seed for each open run touching the span above and below.
        for (const int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= h) continue;
            bool in_run = false;
            for (int i = left; i <= right; ++i) {
                const bool o = open(i, ny);
                if (o && !in_run) seeds.emplace_back(i, ny);
                in_run = o;
            }
        }
    }
}

}  // namespace

void flood_fill(pixmap& image, int x, int y, uint32_t fill, uint32_t border) {
    if (!drawable(image) || x < 0 || y < 0 || x >= image.width || y >= image.height) return;
    try {
        fill_from(image, x, y, fill & 0xFFFFFFu, border & 0xFFFFFFu);
    } catch (const std::bad_alloc&) {  // out of memory: the fill stops where it got to
    }
}
