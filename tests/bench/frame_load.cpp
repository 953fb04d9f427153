/*
 * Loads a frame through a copy of the caller's pointer, draws it and frees it, so held stays the
 * caller's.
 */
#include "tests/bench/frame_load.h"

#include "mirror/capture.h"

namespace bench {

bool load_and_draw(PIMAGE held, pixmap& window) {
    PIMAGE frame = held;
    if (!getImage(frame)) return false;
    blit(window, 0, 0, frame->pixels);
    delimage(frame);
    return true;
}

}  // namespace bench
