/*
 * Paints the screen from plain shapes whose sizes follow from the canvas size. Later shapes cover
 * earlier ones: wallpaper, app tiles, dock, status and navigation bars, then swipes and finally
 * taps. The two lit pages share one layout and differ only in their `look`, while the off page
 * stays a black canvas. The state chooses the page and supplies the shot counter and the marks.
 */
#include "screen.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "digits.h"

namespace {

constexpr rgba status_bar = opaque(18, 18, 24);
constexpr rgba nav_bar = opaque(8, 8, 12);
constexpr rgba dock_band = opaque(28, 30, 44);
constexpr rgba glyph_grey = opaque(215, 215, 220);
constexpr rgba label_grey = opaque(225, 225, 230);
constexpr rgba icon_white = opaque(246, 246, 246);

// Tiles take these in turn and start over after the last. A new colour has to keep clear of the
// range that screen.h reserves for the marks.
constexpr rgba tile_colours[] = {
    opaque(66, 133, 244), opaque(251, 188, 5),   opaque(26, 160, 120), opaque(155, 89, 182),
    opaque(230, 126, 34), opaque(236, 112, 160), opaque(52, 73, 94),   opaque(26, 188, 156),
    opaque(241, 196, 15), opaque(90, 100, 120),  opaque(41, 128, 185), opaque(192, 110, 80),
};

struct gradient {
    rgba top;
    rgba bottom;
};

// What tells the two lit pages apart.
struct look {
    gradient wallpaper;
    // It also shifts the white signs, as draw_tile takes both colour and sign from the index: home
    // starts with colour 0 and sign 0, the back page with colour 5 and sign 5 % 3 = 2.
    int first_tile;  // index into tile_colours of the top-left app
};

constexpr look home_look = {{opaque(38, 70, 140), opaque(120, 60, 130)}, 0};
constexpr look back_look = {{opaque(20, 110, 100), opaque(200, 150, 70)}, 5};

// Step 0 gives `a` and step `steps` gives `b`: from 38 to 120, step 1 of 2 is 38 + 82 * 1 / 2 =
// 79. The sum is done in int, so `b` may be below `a`. The max avoids a division by zero for a
// band of one row.
uint8_t mix(uint8_t a, uint8_t b, int step, int steps) {
    return static_cast<uint8_t>(a + (b - a) * step / std::max(steps, 1));
}

void fill_gradient(canvas& c, int y0, int y1, gradient g) {
    for (int y = y0; y < y1; ++y) {
        int step = y - y0;
        // One less than the number of rows, so that the last row gets exactly the bottom colour.
        int steps = y1 - y0 - 1;
        rgba colour = opaque(mix(g.top.r, g.bottom.r, step, steps), mix(g.top.g, g.bottom.g, step, steps),
                             mix(g.top.b, g.bottom.b, step, steps));
        fill_span(c, y, 0, c.width, colour);
    }
}

// An app icon: a coloured rounded square with a white sign in its middle.
void draw_tile(canvas& c, int cx, int cy, int size, int index) {
    int x0 = cx - size / 2;
    int y0 = cy - size / 2;
    fill_round_rect(c, x0, y0, x0 + size, y0 + size, size / 4, tile_colours[index % std::size(tile_colours)]);
    // The sign reaches this far each way from the centre, so it spans about half the tile: 80 of
    // 160 pixels.
    int sign = size / 4;
    switch (index % 3) {
        case 0: fill_disc(c, cx, cy, sign, icon_white); break;
        case 1: fill_round_rect(c, cx - sign, cy - sign, cx + sign, cy + sign, sign / 3, icon_white); break;
        default: fill_capsule(c, cx - sign, cy + sign / 2, cx + sign, cy - sign / 2, size / 14.0 + 1, icon_white);
    }
}

void draw_status_bar(canvas& c, int bar, const phone_state& state, bool show_counter) {
    fill_rect(c, 0, 0, c.width, bar, status_bar);
    // Digits take at most 9/20 of the bar's height. They grow in whole steps and never shrink
    // below scale 1.
    int scale = std::max(1, bar * 9 / 20 / digit_rows);
    int text_top = (bar - digit_rows * scale) / 2;
    if (show_counter) draw_digits(c, c.width / 20, text_top, scale, std::to_string(state.shots), glyph_grey);

    // Battery at the right edge, signal bars left of it.
    int unit = std::max(1, bar / 12);
    int battery_w = bar * 5 / 10;
    int battery_h = bar * 3 / 10;
    // Leaves the same margin on the right as the counter has on the left.
    int bx1 = c.width - c.width / 20;
    int bx0 = bx1 - battery_w;
    int by0 = (bar - battery_h) / 2;
    fill_rect(c, bx0, by0, bx1, by0 + battery_h, glyph_grey);
    // Painting the bar's colour inside the grey block leaves an outline `unit` wide.
    fill_rect(c, bx0 + unit, by0 + unit, bx1 - unit, by0 + battery_h - unit, status_bar);
    fill_rect(c, bx0 + 2 * unit, by0 + 2 * unit, bx0 + (battery_w * 7) / 10, by0 + battery_h - 2 * unit, glyph_grey);
    fill_rect(c, bx1, by0 + battery_h / 3, bx1 + unit * 2, by0 + battery_h * 2 / 3, glyph_grey);

    int bars_right = bx0 - bar / 3;
    int bar_w = std::max(1, bar / 12);
    int bar_bottom = by0 + battery_h;
    for (int i = 0; i < 4; ++i) {
        // The last bar ends at bars_right, and each one before it ends two bar widths further
        // left, which leaves a gap as wide as a bar. With bar_w 6 the right edges lie 36, 24, 12
        // and 0 pixels left of bars_right.
        int x1 = bars_right - (3 - i) * bar_w * 2;
        // Bars share a bottom edge and grow in quarters of the battery's height: for battery_h 21
        // and unit 6 they are 11, 16, 21 and 27 high.
        int h = battery_h * (i + 1) / 4 + unit;
        fill_rect(c, x1 - bar_w, bar_bottom - h, x1, bar_bottom, glyph_grey);
    }
}

// Back, home and recents, as the three-button navigation draws them.
void draw_nav_bar(canvas& c, int top) {
    fill_rect(c, 0, top, c.width, c.height, nav_bar);
    int cy = (top + c.height) / 2;
    int r = (c.height - top) / 5;
    // Half the thickness of a line, as fill_capsule takes it. The ring and the square below
    // therefore use 2 * line to look equally heavy.
    double line = std::max(1.0, r / 6.0);
    int back_x = c.width / 4;
    // The two strokes meet at the left, at (back_x - r / 2, cy), and form an arrowhead.
    fill_capsule(c, back_x + r / 2, cy - r, back_x - r / 2, cy, line, glyph_grey);
    fill_capsule(c, back_x - r / 2, cy, back_x + r / 2, cy + r, line, glyph_grey);
    int home_x = c.width / 2;
    fill_disc(c, home_x, cy, r, glyph_grey);
    // Covering the middle with the bar's colour turns the disc into a ring.
    fill_disc(c, home_x, cy, r - 2 * line, nav_bar);
    int recent_x = c.width * 3 / 4;
    int w = static_cast<int>(2 * line);
    fill_round_rect(c, recent_x - r, cy - r, recent_x + r, cy + r, r / 4, glyph_grey);
    fill_rect(c, recent_x - r + w, cy - r + w, recent_x + r - w, cy + r - w, nav_bar);
}

void draw_home_screen(canvas& c, look style, const phone_state& state, bool show_counter) {
    int w = c.width;
    int h = c.height;
    int side = std::min(w, h);  // bars follow the shorter side, as density does
    // On a 1080x1920 screen: status 72, nav 144, column 270, dock 270 and dock_top 1506. The
    // minimums keep the bars visible on tiny screens.
    int status = std::max(6, side / 15);
    int nav = std::max(8, side * 2 / 15);
    int column = w / 4;
    int dock = std::min(column, h / 6);
    int dock_top = h - nav - dock;
    fill_gradient(c, status, h - nav, style.wallpaper);

    int grid_top = status + column / 3;
    // The five rows share the space between status bar and dock. At 1080x1920 grid_top is 162, so
    // a cell is (1506 - 162) / 5 = 268 high and a tile 268 * 3 / 5 = 160 wide.
    int cell = std::max(1, (dock_top - grid_top) / 5);
    int tile = std::max(2, std::min(column, cell) * 3 / 5);
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 4; ++col) {
            int cx = col * column + column / 2;
            // Places the tile a tenth of a cell below the cell's top, which leaves room for the
            // label beneath: in the first row of that screen the centre is at 162 + 80 + 26 = 268
            // and the label covers 370 to 386.
            int cy = grid_top + row * cell + tile / 2 + cell / 10;
            draw_tile(c, cx, cy, tile, style.first_tile + row * 4 + col);
            int label_top = cy + tile / 2 + cell / 12;
            int label_h = std::max(2, tile / 10);
            fill_round_rect(c, cx - tile * 2 / 5, label_top, cx + tile * 2 / 5, label_top + label_h, label_h / 2,
                            label_grey);
        }
    }

    int margin = w / 30;
    fill_round_rect(c, margin, dock_top + margin / 2, w - margin, h - nav - margin / 2, dock / 4, dock_band);
    for (int col = 0; col < 4; ++col) {
        // The grid uses 20 indices, so the dock's apps carry on from there.
        draw_tile(c, col * column + column / 2, dock_top + dock / 2, tile, style.first_tile + 20 + col);
    }
    // The bars come after the apps, so they stay on top where a tiny screen makes the parts
    // overlap.
    draw_status_bar(c, status, state, show_counter);
    draw_nav_bar(c, h - nav);
}

}  // namespace

// 20 pixels at width 1080; widths below 270 get the minimum of 4.
int tap_radius(int width) { return std::max(4, width / 54); }

// 9 pixels at width 1080; widths below 480 get the minimum of 3.
int swipe_thickness(int width) { return std::max(3, width / 120); }

canvas draw_screen(int width, int height, const phone_state& state, bool show_counter) {
    canvas c = make_canvas(width, height, opaque(0, 0, 0));
    // page::off matches neither test and stays black, yet marks added while the screen is off are
    // still drawn below.
    if (state.current == page::home) draw_home_screen(c, home_look, state, show_counter);
    if (state.current == page::back) draw_home_screen(c, back_look, state, show_counter);

    double half = swipe_thickness(width) / 2.0;
    for (const stroke& s : state.strokes) {
        fill_capsule(c, s.from.x, s.from.y, s.to.x, s.to.y, half, swipe_colour);
        // The larger disc marks the end of the swipe, so its direction can be read from the
        // picture.
        fill_disc(c, s.to.x, s.to.y, 2 * half, swipe_colour);
    }
    // Dots come last, so a tap on a swipe stays visible.
    for (const point& p : state.dots) fill_disc(c, p.x, p.y, tap_radius(width), tap_colour);
    return c;
}
