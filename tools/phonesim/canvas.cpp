/*
 * Paints solid shapes into a canvas by overwriting pixels, without blending. Rectangles, plain or
 * rounded, are cut into rows that fill_span clips and writes. A capsule clips its own bounds and
 * tests pixels one by one, and a disc is a capsule whose two ends coincide. Integer shapes exclude
 * their right and bottom edges, while a capsule includes pixels exactly at its radius.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Rounds into [lo, hi]; far-off, infinite and NaN values stay castable.
int clamp_floor(double v, int lo, int hi) {
    // The negated test also catches NaN, which fails every comparison and would otherwise reach
    // the cast.
    if (!(v > lo)) return lo;
    return v >= hi ? hi : static_cast<int>(std::floor(v));
}

int clamp_ceil(double v, int lo, int hi) {
    if (!(v > lo)) return lo;
    return v >= hi ? hi : static_cast<int>(std::ceil(v));
}

}  // namespace

canvas make_canvas(int width, int height, rgba fill) {
    canvas c;
    c.width = width;
    c.height = height;
    // Widened before multiplying, so the product is not limited to int. Negative sides would
    // become huge counts.
    c.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
    return c;
}

void fill_span(canvas& c, int y, int x0, int x1, rgba colour) {
    if (y < 0 || y >= c.height) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, c.width);
    if (x0 >= x1) return;
    auto row = c.pixels.begin() + static_cast<std::ptrdiff_t>(y) * c.width;
    std::fill(row + x0, row + x1, colour);
}

void fill_rect(canvas& c, int x0, int y0, int x1, int y1, rgba colour) {
    for (int y = std::max(y0, 0); y < std::min(y1, c.height); ++y) fill_span(c, y, x0, x1, colour);
}

void fill_round_rect(canvas& c, int x0, int y0, int x1, int y1, int radius, rgba colour) {
    // Capped at half of each side so that opposite corners cannot overlap: a 10x4 rectangle asked
    // for radius 5 gets 2.
    radius = std::min({radius, (x1 - x0) / 2, (y1 - y0) / 2});
    for (int y = std::max(y0, 0); y < std::min(y1, c.height); ++y) {
        // Distance of the row's centre into a corner's band, 0 outside the bands.
        double into = 0;
        if (y < y0 + radius) into = y0 + radius - (y + 0.5);
        if (y >= y1 - radius) into = (y + 0.5) - (y1 - radius);
        int inset = 0;
        if (into > 0) {
            // With radius 4, the top row has into = 3.5, and 4 - sqrt(16 - 12.25) is about 2.06,
            // so 2 columns are cut from each end; the band's fourth row has into = 0.5 and loses
            // none.
            inset = static_cast<int>(
                std::lround(radius - std::sqrt(std::max(0.0, static_cast<double>(radius) * radius - into * into))));
        }
        fill_span(c, y, x0 + inset, x1 - inset, colour);
    }
}

void fill_capsule(canvas& c, double x0, double y0, double x1, double y1, double radius, rgba colour) {
    // With a zero side the upper bounds below would be -1, yet row 0 could still be visited.
    if (c.width == 0 || c.height == 0) return;
    double dx = x1 - x0;
    double dy = y1 - y0;
    double length2 = dx * dx + dy * dy;
    double r2 = radius * radius;
    int top = clamp_floor(std::min(y0, y1) - radius, 0, c.height - 1);
    int bottom = clamp_ceil(std::max(y0, y1) + radius, 0, c.height - 1);
    for (int y = top; y <= bottom; ++y) {
        // Only the part of the segment within `radius` of this row can reach it.
        double lo = 0;
        double hi = 1;
        if (dy != 0) {
            // For y0 = 0, dy = 10, radius 2 and row 5, a = 0.3 and b = 0.7. An upward segment
            // swaps them, hence the min and max.
            double a = (y - radius - y0) / dy;
            double b = (y + radius - y0) / dy;
            lo = std::max(0.0, std::min(a, b));
            hi = std::min(1.0, std::max(a, b));
            if (lo > hi) continue;
        } else if (std::abs(y - y0) > radius) {
            continue;
        }
        double xa = x0 + lo * dx;
        double xb = x0 + hi * dx;
        int left = clamp_floor(std::min(xa, xb) - radius, 0, c.width - 1);
        int right = clamp_ceil(std::max(xa, xb) + radius, 0, c.width - 1);
        rgba* row = &c.pixels[static_cast<size_t>(y) * static_cast<size_t>(c.width)];
        for (int x = left; x <= right; ++x) {
            // Nearest point of the segment to the pixel; the clamp to its ends makes the round
            // caps. Zero length, as for a disc, must not be divided by.
            double t = length2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0, 1.0) : 0;
            double ex = x - (x0 + t * dx);
            double ey = y - (y0 + t * dy);
            if (ex * ex + ey * ey <= r2) row[x] = colour;
        }
    }
}

void fill_disc(canvas& c, double cx, double cy, double radius, rgba colour) {
    fill_capsule(c, cx, cy, cx, cy, radius, colour);
}
