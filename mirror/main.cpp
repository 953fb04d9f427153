// Mirrotap: shows an Android phone's screen in a window and lets the mouse
// operate the phone, all through the adb tool.
#include "bridge/bridge.h"
#include "bridge/globals.h"
#include "bridge/probe.h"
#include "input/input_loop.h"
#include "mirror/capture.h"
#include "mirror/window.h"
#include "platform/kit/graphics.h"
#include "platform/os/os.h"

namespace {
const char* const window_caption = "Mirrotap";
constexpr long capture_end_wait_ms = 1000;
}  // namespace

int main() {
    os_prepare_signals();
    win_height = full_screen_client_height();
    int width = 0, height = 0;
    deletLocalCachePic();
    if (!repareDeviceWidthAndHeight(width, height)) {
        showConnectionFailure();
        return 1;
    }
    init(width, height, window_caption);
    getch();
    thread_handle capture = startMirroring();
    respongYourRequset(height);
    wait_thread(capture, capture_end_wait_ms);
    return 0;
}
