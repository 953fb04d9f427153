// mirrotap's launcher asks the user, in a small window of the graphics kit,
// which of several attached phones to use:
//   chooser SERIAL MODEL STATE [SERIAL MODEL STATE]...
// It prints the chosen serial on standard output and ends with 0; Cancel,
// Escape or closing the window end it with 1; no display (or a bad call) with 2.
// A click on a phone, the arrow keys or its number pick it; OK or Return take it.
// Its words come from the launcher's catalogue (gettext's domain mirrotap, in
// TEXTDOMAINDIR when the launcher sets it), in the user's language.
#include <SDL_keycode.h>
#include <libintl.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kit/graphics.h"

namespace {

struct phone {
    std::string serial, model, state;
};

// The face's Latin letters are half its height wide (a CJK monospace face),
// and its Chinese ones, two bytes each in the kit's code page 936, as wide as
// high: a text's width is its length in bytes times char_width. The layout
// needs no more exact measure than that.
constexpr int font_height = 18;
constexpr int char_width = font_height / 2;
constexpr int margin = 16;
constexpr int row_height = 30;
constexpr int list_top = 48;
constexpr int button_width = 96;
constexpr int button_height = 30;
constexpr size_t shown_chars = 40;  // of a serial or a model

constexpr color_t ink = 0xD8D8D8;
constexpr color_t dim = 0x808080;
constexpr color_t chosen_edge = 0x3D8EEA;
constexpr color_t button_edge = 0xA0A0A0;

// Set once the catalogue is bound.
const char* heading = nullptr;
const char* hint = nullptr;
const char* ok_label = nullptr;
const char* cancel_label = nullptr;

std::vector<phone> phones;
int width = 0, height = 0;
int selected = 0;
std::mutex choosing;  // the selection, between the key and mouse threads

// Shown as ASCII: adb's serials and models are; anything else becomes '?'.
std::string shown(const std::string& text) {
    std::string out;
    for (char c : text.substr(0, shown_chars)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return text.size() > shown_chars ? out + "..." : out;
}

std::string row_text(size_t i) {
    std::string text = std::to_string(i + 1) + "  " + shown(phones[i].serial);
    text.resize(std::max(text.size() + 2, size_t{28}), ' ');
    text += shown(phones[i].model);
    if (phones[i].state != "device") text += (phones[i].model.empty() ? "(" : "  (") + shown(phones[i].state) + ")";
    return text;
}

int text_width(const std::string& text) { return static_cast<int>(text.size()) * char_width; }

int row_top(int i) { return list_top + i * row_height; }
int buttons_top() { return height - margin - button_height; }
int ok_left() { return width - margin - 2 * button_width - 10; }
int cancel_left() { return width - margin - button_width; }

void frame(int x, int y, int w, int h, color_t edge) {
    setcolor(edge);
    line(x, y, x + w - 1, y);
    line(x + w - 1, y, x + w - 1, y + h - 1);
    line(x + w - 1, y + h - 1, x, y + h - 1);
    line(x, y + h - 1, x, y);
}

void draw() {
    drawing_unit unit;
    for (int i = 0; i < static_cast<int>(phones.size()); ++i) {
        const color_t edge = i == selected ? chosen_edge : 0x000000;
        frame(margin - 6, row_top(i) - 4, width - 2 * margin + 12, row_height - 2, edge);
        frame(margin - 5, row_top(i) - 3, width - 2 * margin + 10, row_height - 4, edge);
    }
    frame(ok_left(), buttons_top(), button_width, button_height, chosen_edge);
    frame(cancel_left(), buttons_top(), button_width, button_height, button_edge);
    setcolor(ink);
    outtextxy(margin, margin, heading);
    for (size_t i = 0; i < phones.size(); ++i) outtextxy(margin, row_top(static_cast<int>(i)), row_text(i).c_str());
    outtextxy(ok_left() + (button_width - text_width(ok_label)) / 2, buttons_top() + 6, ok_label);
    outtextxy(cancel_left() + (button_width - text_width(cancel_label)) / 2, buttons_top() + 6, cancel_label);
    setcolor(dim);
    outtextxy(margin, buttons_top() - row_height - 4, hint);
}

void select(int i) {
    std::lock_guard<std::mutex> lock(choosing);
    if (i < 0 || i >= static_cast<int>(phones.size()) || i == selected) return;
    selected = i;
    draw();
}

// Whichever thread answers first ends the process; the other never returns.
[[noreturn]] void answer(bool ok) {
    static std::mutex once;
    once.lock();
    if (ok) {
        std::lock_guard<std::mutex> lock(choosing);
        std::printf("%s\n", phones[selected].serial.c_str());
        std::fflush(stdout);
    }
    std::_Exit(ok ? 0 : 1);
}

bool inside(int x, int y, int left, int top, int w, int h) {
    return x >= left && x < left + w && y >= top && y < top + h;
}

void follow_mouse() {
    for (;;) {
        const mouse_msg m = getmouse();
        if (m.kind == mouse_msg_none) return;  // the window was closed
        if (!m.is_up() || !m.is_left()) continue;
        if (inside(m.x, m.y, ok_left(), buttons_top(), button_width, button_height)) answer(true);
        if (inside(m.x, m.y, cancel_left(), buttons_top(), button_width, button_height)) answer(false);
        for (int i = 0; i < static_cast<int>(phones.size()); ++i)
            if (inside(m.x, m.y, margin - 6, row_top(i) - 4, width - 2 * margin + 12, row_height - 2)) select(i);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (argc - 1) % 3 != 0) {
        std::fprintf(stderr, "usage: chooser SERIAL MODEL STATE [SERIAL MODEL STATE]...\n");
        return 2;
    }
    for (int i = 1; i + 2 < argc; i += 3) phones.push_back({argv[i], argv[i + 1], argv[i + 2]});

    std::setlocale(LC_ALL, "");
    if (const char* dir = std::getenv("TEXTDOMAINDIR")) bindtextdomain("mirrotap", dir);
    bind_textdomain_codeset("mirrotap", "CP936");  // the kit's texts
    textdomain("mirrotap");
    heading = gettext("Several phones are attached. Which one should Mirrotap use?");
    hint = gettext("Click a phone or press its number, then OK or Return. Escape cancels.");
    ok_label = gettext("OK");
    cancel_label = gettext("Cancel");

    int widest = std::max(text_width(heading), text_width(hint));
    for (size_t i = 0; i < phones.size(); ++i) widest = std::max(widest, text_width(row_text(i)));
    width = 2 * margin + widest;
    height = row_top(static_cast<int>(phones.size())) + row_height + 12 + button_height + margin;

    initgraph(width, height, INIT_CLOSE_REQUEST_ONLY);  // ends with 2 where there is no display
    setcaption(gettext("Mirrotap: choose a phone"));
    setfont(font_height, 0, "monospace");
    draw();

    std::thread(follow_mouse).detach();
    for (;;) {
        switch (const int key = getch()) {
            case 0:  // the window was closed
            case SDLK_ESCAPE: answer(false);
            case SDLK_RETURN:
            case SDLK_KP_ENTER: answer(true);
            case SDLK_UP: select(selected - 1); break;
            case SDLK_DOWN: select(selected + 1); break;
            default:
                if (key >= '1' && key <= '9') select(key - '1');
        }
    }
}
