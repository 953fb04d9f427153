#include "input/input_loop.h"

#include <cstring>

#include "bridge/adb_contract.h"
#include "bridge/globals.h"
#include "input/gesture.h"
#include "platform/kit/graphics.h"
#include "platform/os/os.h"

namespace {

constexpr color_t marker_color = 0xB1B2B8;

// A filled disc at the point: an outline, then filled up to it. Drawn as one
// piece so that no frame can cover the outline before the fill.
void drawDisc(int x, int y, int radius) {
    circle(x, y, radius);
    floodfill(x, y, marker_color);
}

}  // namespace

void respongYourRequset(int height) {
    char prefix[30] = {};
    static_assert(sizeof input_command_prefix <= sizeof prefix, "the prefix fits its buffer");
    std::memcpy(prefix, input_command_prefix, sizeof input_command_prefix);
    char command[command_size];
    gesture_state state;
    const int radius = height / 100;

    while (is_run()) {
        flushmouse();
        const mouse_msg msg = getmouse();
        // A press or a release leaves its marker, from the press to the
        // release for a release. The time and the pointer are read before
        // the drawing waits for a frame that is being drawn.
        if (msg.is_down() || msg.is_up()) {
            const long now = os_clock();
            int x, y;
            mousepos(&x, &y);
            drawing_unit unit;
            setcolor(marker_color);
            setfillcolor(marker_color);
            if (msg.is_up()) line(state.press_x, state.press_y, x, y);
            drawDisc(x, y, radius);
            if (msg.is_down())
                note_press(state, now, x, y);
            else
                note_release(state, now, x, y);
        }
        const gesture g = decide_gesture(state, msg);
        if (g == gesture::none) continue;
        int pointer_x = 0, pointer_y = 0;
        if (uses_pointer(g)) mousepos(&pointer_x, &pointer_y);
        format_gesture(command, prefix, g, state, pointer_x, pointer_y, screen_pi, height);
        os_start_detached(command);
        if (g == gesture::home) getmouse();  // the message after a short middle click is dropped
    }
}
