/*
 * Divides one side by the scale and holds the result between 1 and 1000000000.
 */
#include "mirror/frame_size.h"

int shrunk_side(int phone_side, double pi) {
    const double side = static_cast<double>(phone_side) / pi;
    if (!(side >= 1.0)) return 1;  // also a NaN
    if (side >= 1e9) return 1000000000;
    return static_cast<int>(side);
}
