/*
 * Opens the window at a size computed from screen_pi, so the probe must have run first. The tip is
 * drawn into the open window before the first screenshot is fetched, so it is already in place
 * while adb works. When the phone can't be reached, two dialogs are shown instead.
 */
#include "mirror/window.h"

#include <cstdio>

#include "bridge/bridge.h"
#include "bridge/globals.h"
#include "mirror/frame_size.h"
#include "mirror/tip_words.h"
#include "platform/kit/graphics.h"
#include "platform/os/os.h"

namespace {

// Texts in code page 936.
const char* const tip_font_face = "\xCB\xCE\xCC\xE5";     // 宋体
const char* const failure_caption = "\xCC\xE1\xCA\xBE!";  // 提示!
const char* const failure_message =                       // 打开失败，请重启软件，确定usb打开！
    "\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC\xA3\xAC\xC7\xEB\xD6\xD8\xC6\xF4\xC8\xED\xBC\xFE\xA3\xAC"
    "\xC8\xB7\xB6\xA8usb\xB4\xF2\xBF\xAA\xA3\xA1";
const char* const help_caption = "usb\xB5\xF7\xCA\xD4\xB0\xEF\xD6\xFA\xA3\xBF";  // usb调试帮助？
const char* const help_message =                                                 // 即将打开usb调试打开帮助
    "\xBC\xB4\xBD\xAB\xB4\xF2\xBF\xAAusb\xB5\xF7\xCA\xD4\xB4\xF2\xBF\xAA\xB0\xEF\xD6\xFA";
const char* const help_page = ".\\res\\usbhelp.html";
const char* const tip_file = ".\\res\\tip.txt";

constexpr int tip_font_height = 25;
// Five more than the font height, which leaves a gap between the lines.
constexpr int tip_line_spacing = 30;

}  // namespace

void init(int width, int height, const char* caption) {
    const int window_height = shrunk_side(height, screen_pi);
    const int window_width = shrunk_side(width, screen_pi);
    initgraph(window_width, window_height, INIT_CLOSE_REQUEST_ONLY);
    setcaption(caption);
    aboutApp(width);
    updateCache();
}

void aboutApp(int width) {
    std::FILE* file = os_open_file(tip_file, "r");
    // Without a tip file the window stays without text and the start goes on.
    if (!file) return;
    setfont(tip_font_height, 0, tip_font_face);
    char word[1000];
    // For a phone 1080 wide the words start at x 118, the first at y 216 and the second at y 246.
    for (int i = 0; read_word(file, word); ++i) outtextxy(width / 10 + 10, width / 5 + tip_line_spacing * i, word);
    std::fclose(file);
}

void showConnectionFailure() {
    message_box(failure_caption, failure_message, false);
    if (message_box(help_caption, help_message, true)) os_open_document(help_page);
}
