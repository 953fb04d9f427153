// The screen in memory and the few shapes it is drawn with. Everything is
// clipped to the canvas, so shapes may lie partly or wholly outside it.
#pragma once

#include <cstdint>
#include <vector>

struct rgba {
    uint8_t r, g, b, a;
};
static_assert(sizeof(rgba) == 4, "pixels are handed to libpng as packed RGBA rows");

constexpr rgba opaque(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }

struct canvas {
    int width = 0;
    int height = 0;
    std::vector<rgba> pixels;  // rows top-down, no padding
};

canvas make_canvas(int width, int height, rgba fill);

// Columns [x0, x1) of row y.
void fill_span(canvas& c, int y, int x0, int x1, rgba colour);
// The rectangle [x0, x1) x [y0, y1).
void fill_rect(canvas& c, int x0, int y0, int x1, int y1, rgba colour);
// The same with corners rounded by `radius`.
void fill_round_rect(canvas& c, int x0, int y0, int x1, int y1, int radius, rgba colour);
// Every pixel within `radius` of the segment from (x0, y0) to (x1, y1).
void fill_capsule(canvas& c, double x0, double y0, double x1, double y1, double radius, rgba colour);
void fill_disc(canvas& c, double cx, double cy, double radius, rgba colour);
