/*
 * Loads the pulled screenshot, shrinks it and draws it in the window, again and again on a second
 * thread. The starting thread hands its first frame over to that thread, which draws it whenever a
 * load fails and releases it at the end.
 */
#include "mirror/capture.h"

#include "bridge/adb_contract.h"
#include "bridge/bridge.h"
#include "bridge/globals.h"
#include "mirror/frame_size.h"

namespace {

constexpr long capture_pause_ms = 15;

}  // namespace

int getImage(PIMAGE& image) {
    PIMAGE loaded = newimage();
    if (getimage(loaded, local_cache_file, 0, 0) != 0) {
        delimage(loaded);
        return 0;
    }
    const int height = getheight(loaded);
    const int width = getwidth(loaded);
    const int frame_height = shrunk_side(height, screen_pi);
    const int frame_width = shrunk_side(width, screen_pi);
    PIMAGE frame = newimage(frame_width, frame_height);
    if (!frame) {  // no memory for it: a failed load
        delimage(loaded);
        return 0;
    }
    putimage(frame, 0, 0, frame_width, frame_height, loaded, 0, 0, width, height, SRCCOPY);
    delimage(loaded);
    image = frame;
    return 1;
}

thread_handle startMirroring() {
    PIMAGE first_frame = newimage();
    PIMAGE empty = first_frame;
    // After a successful load first_frame points to the new frame and the blank image is released;
    // after a failed one it is still the blank image, which the thread goes on using.
    if (getImage(first_frame)) delimage(empty);
    putimage(0, 0, first_frame, SRCCOPY);
    return begin_thread(Catpic, first_frame);
}

unsigned Catpic(void* first_frame) {
    PIMAGE first = static_cast<PIMAGE>(first_frame);
    while (is_run()) {
        updateCache();
        api_sleep(capture_pause_ms);
        PIMAGE frame = first;
        const int loaded = getImage(frame);
        putimage(0, 0, frame, SRCCOPY);  // drawn by the kit as one piece: no marker comes into it
        if (loaded) delimage(frame);
    }
    // Deleted only after the loop, since another updateCache would create both files again.
    deletCachePicFromPhone();
    deletLocalCachePic();
    delimage(first);
    return 0;
}
