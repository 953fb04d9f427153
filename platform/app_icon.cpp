#include "platform/app_icon.h"

#include <cstdlib>

namespace {

bool inside_rounded_rect(int x, int y, int left, int top, int right, int bottom, int radius) {
    if (x < left || x > right || y < top || y > bottom) return false;
    int cx = x < left + radius ? left + radius : (x > right - radius ? right - radius : x);
    int cy = y < top + radius ? top + radius : (y > bottom - radius ? bottom - radius : y);
    int dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= radius * radius;
}

// A mouse pointer: a right triangle with its tip at (tx, ty).
bool inside_pointer(int x, int y, int tx, int ty, int size) {
    int dx = x - tx, dy = y - ty;
    return dx >= 0 && dy >= 0 && dy < size && dx <= dy * 2 / 3;
}

}  // namespace

// A phone in portrait, its screen in the program's blue, and a pointer on it.
std::vector<uint32_t> app_icon() {
    std::vector<uint32_t> pixels(app_icon_side * app_icon_side, 0);
    for (int y = 0; y < app_icon_side; ++y) {
        for (int x = 0; x < app_icon_side; ++x) {
            uint32_t& p = pixels[y * app_icon_side + x];
            if (inside_rounded_rect(x, y, 7, 1, 24, 30, 4)) p = 0xFF2B2F36;
            if (inside_rounded_rect(x, y, 9, 4, 22, 25, 1)) p = 0xFF3D8FD6 + static_cast<uint32_t>(y) * 0x000300;
            if (x >= 14 && x <= 17 && y == 27) p = 0xFFB1B2B8;
            if (inside_pointer(x, y, 15, 11, 12)) p = 0xFFFFFFFF;
            if (inside_pointer(x, y, 16, 13, 8) && !inside_pointer(x, y, 15, 11, 12)) p = 0xFF101010;
        }
    }
    return pixels;
}
