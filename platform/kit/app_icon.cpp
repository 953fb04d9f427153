#include "platform/kit/app_icon.h"

#include <cstddef>

namespace {

bool inside_rounded_rect(int x, int y, int left, int top, int right, int bottom, int radius) {
    if (x < left || x > right || y < top || y > bottom) return false;
    // Nearest point of the rectangle shrunk by radius. Only corners are cut: for (7, 1) in the
    // outer body both differences are -4, and 32 > 16 leaves it out.
    int cx = x < left + radius ? left + radius : (x > right - radius ? right - radius : x);
    int cy = y < top + radius ? top + radius : (y > bottom - radius ? bottom - radius : y);
    int dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= radius * radius;
}

// A mouse pointer with its tip at (14, 9): the classic arrow with a tail.
bool inside_pointer(int x, int y) {
    static const int corners[][2] = {{0, 0}, {0, 13}, {3, 10}, {6, 15}, {8, 14}, {5, 9}, {9, 9}};
    const double px = x - 14 + 0.5, py = y - 9 + 0.5;
    bool inside = false;
    const int n = sizeof corners / sizeof corners[0];
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const double xi = corners[i][0], yi = corners[i][1], xj = corners[j][0], yj = corners[j][1];
        // Each edge crossed right of the point flips the answer; a level edge fails the first
        // test, so yj - yi is never 0 here.
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

bool on_pointer_outline(int x, int y) {
    return !inside_pointer(x, y) && (inside_pointer(x - 1, y) || inside_pointer(x + 1, y) || inside_pointer(x, y - 1) ||
                                     inside_pointer(x, y + 1));
}

}  // namespace

// A phone in portrait, its screen in the program's blue, and a pointer on it.
std::vector<uint32_t> app_icon() {
    std::vector<uint32_t> pixels(static_cast<size_t>(app_icon_side) * app_icon_side, 0);
    for (int y = 0; y < app_icon_side; ++y) {
        for (int x = 0; x < app_icon_side; ++x) {
            uint32_t& p = pixels[y * app_icon_side + x];
            if (inside_rounded_rect(x, y, 7, 1, 24, 30, 4)) p = 0xFF2B2F36;
            if (inside_rounded_rect(x, y, 9, 4, 22, 25, 1)) p = 0xFF3D8FD6 + static_cast<uint32_t>(y) * 0x000300;
            if (x >= 14 && x <= 17 && y == 27) p = 0xFFB1B2B8;
            if (inside_pointer(x, y)) p = 0xFFFFFFFF;
            if (on_pointer_outline(x, y)) p = 0xFF101010;
        }
    }
    return pixels;
}
