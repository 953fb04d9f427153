// The graphics kit on SDL2. Once the window is open, the window thread alone
// makes SDL video calls; program threads draw into the kit's surface under the
// drawing lock and read input from queues that the window thread fills. The
// window thread sleeps in SDL's wait until an X event comes or a program
// thread wakes it with an event of the kit's own (a drawing, a caption).
#include "platform/kit/graphics.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "platform/kit/app_icon.h"
#include "platform/kit/desktop.h"
#include "platform/kit/graphics_internal.h"
#include "platform/kit/text.h"
#include "platform/os/os.h"
#include "platform/pixels/png_load.h"

namespace {

constexpr color_t default_color = 0xA8A8A8;  // light grey
constexpr long stale_key_ms = 1000;

struct kit_state {
    // The surface and the drawing state.
    std::recursive_mutex draw_mutex;
    pixmap surface;
    std::atomic<bool> dirty{false};  // drawn on since the last copy to the window
    color_t line_color = default_color;
    color_t fill_color = default_color;
    TTF_Font* font = nullptr;

    // Input, filled by the window thread.
    std::mutex input_mutex;
    std::condition_variable input_arrived;
    struct key_press {
        long time;
        int key;
    };
    std::deque<key_press> keys;
    std::deque<mouse_msg> mouse_queue;
    // How many at the queue's front came while getmouse's caller waited:
    // they were there when it last returned, behind the message it got.
    size_t came_while_waiting = 0;
    int pointer_x = 0, pointer_y = 0;

    // Open once the window shows; the close request is the OS layer's stop.
    std::atomic<bool> open{false};
    std::atomic<bool> caption_changed{false};
    // Set by a program thread and read by the window thread. It takes the
    // input lock, which nobody holds for more than a few lines, not the
    // drawing lock, which a drawing unit may hold across many calls.
    std::string caption;  // guarded by input_mutex

    // The window thread's wake-up: one at a time waits in SDL's queue, so
    // that a burst of drawing wakes it once.
    Uint32 wake_event = 0;  // set before `open`
    std::atomic<bool> wake_pending{false};
};

// Never destroyed: threads may still draw while the process ends.
kit_state& kit() {
    static kit_state* state = new kit_state;
    return *state;
}

// Wakes the window thread to show what changed, unless a wake-up already
// waits for it. Before the window shows there is none to wake: the thread
// looks at the surface and the caption once it has set `open`.
void wake_window() {
    kit_state& k = kit();
    if (!k.open || k.wake_pending.exchange(true)) return;
    SDL_Event e{};
    e.type = k.wake_event;
    if (SDL_PushEvent(&e) != 1) k.wake_pending = false;
}

void mark_dirty() {
    kit().dirty = true;
    wake_window();
}

bool is_modifier(SDL_Keycode key) {
    switch (key) {
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
        case SDLK_LCTRL:
        case SDLK_RCTRL:
        case SDLK_LALT:
        case SDLK_RALT:
        case SDLK_LGUI:
        case SDLK_RGUI:
        case SDLK_MODE: return true;
        default: return false;
    }
}

mouse_button button_of(Uint8 sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return mouse_button_left;
        case SDL_BUTTON_RIGHT: return mouse_button_right;
        case SDL_BUTTON_MIDDLE: return mouse_button_mid;
        default: return mouse_button_none;
    }
}

// The close request is the OS layer's stop, which also ends the runs that hang
// in time; the notification under the input lock wakes getch and getmouse.
void request_close() {
    os_request_stop();
    kit_state& k = kit();
    std::lock_guard<std::mutex> lock(k.input_mutex);
    k.input_arrived.notify_all();
}

void queue_mouse(const mouse_msg& msg) {
    kit_state& k = kit();
    std::lock_guard<std::mutex> lock(k.input_mutex);
    k.mouse_queue.push_back(msg);
    k.input_arrived.notify_all();
}

void handle_event(const SDL_Event& e) {
    kit_state& k = kit();
    const SDL_Keymod mods = SDL_GetModState();
    mouse_msg msg;
    msg.shift = (mods & KMOD_SHIFT) != 0;
    msg.ctrl = (mods & KMOD_CTRL) != 0;
    if (e.type == k.wake_event) {
        k.wake_pending = false;  // what it woke for is looked at after the events
        return;
    }
    switch (e.type) {
        case SDL_QUIT: request_close(); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) request_close();
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) k.dirty = true;
            break;
        case SDL_KEYDOWN:
            if (!is_modifier(e.key.keysym.sym)) {
                std::lock_guard<std::mutex> lock(k.input_mutex);
                k.keys.push_back({os_clock(), static_cast<int>(e.key.keysym.sym)});
                k.input_arrived.notify_all();
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            msg.button = button_of(e.button.button);
            if (msg.button == mouse_button_none) break;
            msg.kind = e.type == SDL_MOUSEBUTTONDOWN ? mouse_msg_down : mouse_msg_up;
            msg.x = e.button.x;
            msg.y = e.button.y;
            queue_mouse(msg);
            break;
        case SDL_MOUSEMOTION: {
            std::lock_guard<std::mutex> lock(k.input_mutex);
            k.pointer_x = e.motion.x;
            k.pointer_y = e.motion.y;
            msg.kind = mouse_msg_move;
            msg.x = e.motion.x;
            msg.y = e.motion.y;
            k.mouse_queue.push_back(msg);
            k.input_arrived.notify_all();
            break;
        }
        case SDL_MOUSEWHEEL: {
            float notches = e.wheel.preciseY;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            std::lock_guard<std::mutex> lock(k.input_mutex);
            k.pointer_x = e.wheel.mouseX;
            k.pointer_y = e.wheel.mouseY;
            msg.kind = mouse_msg_wheel;
            msg.wheel = static_cast<int>(std::lround(notches * 120.0f));
            msg.x = e.wheel.mouseX;
            msg.y = e.wheel.mouseY;
            k.mouse_queue.push_back(msg);
            k.input_arrived.notify_all();
            break;
        }
        default: break;
    }
}

// Copies the surface to the window when something was drawn since last time.
// The lock is held for the copy alone, not while the window system shows it.
void present(SDL_Window* window) {
    kit_state& k = kit();
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target || !k.dirty.exchange(false)) return;
    {
        std::lock_guard<std::recursive_mutex> lock(k.draw_mutex);
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
            k.surface.bytes.data(), k.surface.width, k.surface.height, 32, k.surface.width * 4, SDL_PIXELFORMAT_RGB888);
        if (source) {
            SDL_BlitSurface(source, nullptr, target, nullptr);
            SDL_FreeSurface(source);
        }
    }
    SDL_UpdateWindowSurface(window);
}

void apply_caption(SDL_Window* window) {
    kit_state& k = kit();
    if (!k.caption_changed.exchange(false)) return;
    std::string utf8;
    {
        std::lock_guard<std::mutex> lock(k.input_mutex);
        utf8 = k.caption;
    }
    SDL_SetWindowTitle(window, utf8.c_str());
}

void window_thread(int width, int height, std::promise<bool> shown) {
    kit_state& k = kit();
    if (!start_video() || (k.wake_event = SDL_RegisterEvents(1)) == static_cast<Uint32>(-1)) {
        SDL_TLSCleanup();  // SDL frees its per-thread data by itself only in threads it started
        shown.set_value(false);
        return;
    }
    // Under a manager, created at the work area's top left rather than centred
    // on the whole display, so that a manager that keeps the creation position
    // keeps one where the frame fits; no position hint is left, so the others
    // place it themselves.
    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    desktop_window_origin(x, y);
    SDL_Window* window = SDL_CreateWindow("", x, y, width, height, SDL_WINDOW_HIDDEN);
    if (!window) {
        SDL_TLSCleanup();
        shown.set_value(false);
        return;
    }
    mark_as_program(window);
    k.open = true;  // from here on a drawing or a caption wakes the thread
    apply_caption(window);
    desktop_leave_position_to_manager(window);
    SDL_ShowWindow(window);
    k.dirty = true;
    present(window);
    shown.set_value(true);

    SDL_Event e;
    for (;;) {
        if (SDL_WaitEvent(&e)) {
            handle_event(e);
            while (SDL_PollEvent(&e)) handle_event(e);
        }
        apply_caption(window);
        present(window);
    }
}

pixmap& target_of(PIMAGE image) { return image ? image->pixels : kit().surface; }

}  // namespace

bool start_video() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Surfaces are copied as they are: no GPU renderer behind a window's surface.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!desktop_start_video()) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_SetError("no display is set (SDL could only draw off screen)");
        return false;
    }
    return true;
}

void mark_as_program(SDL_Window* window) {
    desktop_set_program_class(window);
    std::vector<uint32_t> pixels = app_icon();
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), app_icon_side, app_icon_side, 32,
                                                           app_icon_side * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

void no_display(const char* what) {
    std::fprintf(stderr, "mirrotap: there is no display to open %s on (%s)\n", what, SDL_GetError());
    std::exit(2);
}

TTF_Font* open_font_file(const std::string& path, int size, int index) {
    std::FILE* file = os_open_file(path.c_str(), "rb");
    return file ? TTF_OpenFontIndexRW(SDL_RWFromFP(file, SDL_TRUE), 1, size, index) : nullptr;
}

drawing_unit::drawing_unit() : lock_(kit().draw_mutex) {}

void initgraph(int w, int h, int /*flags: only the close request mode exists*/) {
    kit_state& k = kit();
    {
        std::lock_guard<std::recursive_mutex> lock(k.draw_mutex);
        k.surface = make_pixmap(w, h);
    }
    std::promise<bool> shown;
    std::future<bool> result = shown.get_future();
    std::thread thread;
    try {
        thread = std::thread(window_thread, k.surface.width, k.surface.height, std::move(shown));
    } catch (const std::system_error&) {  // a process limit, for one
        SDL_SetError("no thread could be started for it");
        no_display("a window");
    }
    if (!result.get()) {
        thread.join();
        no_display("a window");
    }
    thread.detach();
}

void setcaption(const char* text) {
    kit_state& k = kit();
    {
        std::lock_guard<std::mutex> lock(k.input_mutex);
        k.caption = ansi_to_utf8(text);
    }
    k.caption_changed = true;
    wake_window();
}

void setfont(int height, int /*width: the face's own proportions*/, const char* face) {
    kit_state& k = kit();
    std::lock_guard<std::recursive_mutex> lock(k.draw_mutex);
    if (!TTF_WasInit() && TTF_Init() != 0) return;
    std::string path;
    int index = 0;
    if (!font_file(face, path, index)) return;
    TTF_Font* font = open_font_file(path, height, index);
    if (!font) return;
    // The cell height (ascent plus descent) is what the caller asks for.
    for (int size = height; size > 1 && TTF_FontHeight(font) > height; --size) TTF_SetFontSize(font, size - 1);
    if (k.font) TTF_CloseFont(k.font);
    k.font = font;
}

void outtextxy(int x, int y, const char* text) {
    kit_state& k = kit();
    const std::string utf8 = ansi_to_utf8(text);
    std::lock_guard<std::recursive_mutex> lock(k.draw_mutex);
    if (!k.font || utf8.empty()) return;
    const SDL_Color white{255, 255, 255, 255};
    SDL_Surface* rendered = TTF_RenderUTF8_Blended(k.font, utf8.c_str(), white);
    if (!rendered) return;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(rendered);
    if (!argb) return;
    // The rendered alpha is the glyphs' coverage.
    std::vector<uint8_t> coverage(static_cast<size_t>(argb->w) * argb->h);
    for (int row = 0; row < argb->h; ++row) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                                static_cast<ptrdiff_t>(row) * argb->pitch);
        for (int col = 0; col < argb->w; ++col) coverage[row * argb->w + col] = src[col] >> 24;
    }
    draw_coverage(k.surface, x, y, coverage.data(), argb->w, argb->h, argb->w, k.line_color, 0x000000);
    SDL_FreeSurface(argb);
    mark_dirty();
}

int getch() {
    kit_state& k = kit();
    std::unique_lock<std::mutex> lock(k.input_mutex);
    const long wait_began = os_clock();
    for (;;) {
        if (os_stop_requested() || !k.open) return 0;
        while (!k.keys.empty() && k.keys.front().time <= wait_began - stale_key_ms) k.keys.pop_front();
        if (!k.keys.empty()) {
            const int key = k.keys.front().key;
            k.keys.pop_front();
            return key;
        }
        k.input_arrived.wait(lock);
    }
}

bool is_run() { return kit().open && !os_stop_requested(); }

PIMAGE newimage() { return new IMAGE{make_pixmap(1, 1)}; }

PIMAGE newimage(int w, int h) {
    try {
        return new IMAGE{make_pixmap(w, h)};
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void delimage(PIMAGE image) { delete image; }

int getimage(PIMAGE image, const char* path, int, int) {
    if (!image) return 1;
    std::FILE* file = os_open_file(path, "rb");
    if (!file) return 1;
    const bool loaded = load_png_stream(file, image->pixels);
    std::fclose(file);
    return loaded ? 0 : 1;
}

int getwidth(PIMAGE image) { return target_of(image).width; }

int getheight(PIMAGE image) { return target_of(image).height; }

void putimage(PIMAGE dst, int dx, int dy, int dw, int dh, PIMAGE src, int sx, int sy, int sw, int sh,
              unsigned long /*op: always a plain copy*/) {
    if (!src) return;
    if (dst) {  // an image of the caller's own, which no other thread draws on
        stretch_copy(dst->pixels, dx, dy, dw, dh, src->pixels, sx, sy, sw, sh);
        return;
    }
    drawing_unit unit;
    stretch_copy(kit().surface, dx, dy, dw, dh, src->pixels, sx, sy, sw, sh);
    mark_dirty();
}

void putimage(int x, int y, PIMAGE image, unsigned long /*op: always a plain copy*/) {
    if (!image) return;
    drawing_unit unit;
    blit(kit().surface, x, y, image->pixels);
    mark_dirty();
}

void api_sleep(long milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

mouse_msg getmouse() {
    kit_state& k = kit();
    std::unique_lock<std::mutex> lock(k.input_mutex);
    k.input_arrived.wait(lock, [&k] { return os_stop_requested() || !k.open || !k.mouse_queue.empty(); });
    if (os_stop_requested() || !k.open) return mouse_msg{};
    mouse_msg msg = k.mouse_queue.front();
    k.mouse_queue.pop_front();
    k.came_while_waiting = k.mouse_queue.size();
    return msg;
}

// What came while the caller waited is its next input, not a pile-up: the
// window thread may queue several messages before a loaded machine gives the
// waiting thread its turn, and a press behind a pointer move must not be lost
// to the flush after that move.
void flushmouse() {
    kit_state& k = kit();
    std::lock_guard<std::mutex> lock(k.input_mutex);
    k.mouse_queue.resize(std::min(k.came_while_waiting, k.mouse_queue.size()));
}

void mousepos(int* x, int* y) {
    kit_state& k = kit();
    std::lock_guard<std::mutex> lock(k.input_mutex);
    *x = k.pointer_x;
    *y = k.pointer_y;
}

void setcolor(color_t color) {
    drawing_unit unit;
    kit().line_color = color;
}

void setfillcolor(color_t color) {
    drawing_unit unit;
    kit().fill_color = color;
}

void circle(int x, int y, int radius) {
    drawing_unit unit;
    draw_circle(kit().surface, x, y, radius, kit().line_color);
    mark_dirty();
}

void line(int x0, int y0, int x1, int y1) {
    drawing_unit unit;
    draw_line(kit().surface, x0, y0, x1, y1, kit().line_color);
    mark_dirty();
}

void floodfill(int x, int y, color_t border) {
    drawing_unit unit;
    flood_fill(kit().surface, x, y, kit().fill_color, border);
    mark_dirty();
}
