// The kit's message box on Linux, laid out like a plain system one: the text on white,
// the buttons on a grey band at the bottom right, the default one framed in
// blue. It draws straight onto its window's surface with SDL2_ttf.
#include "platform/kit/drawn_dialog.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/kit/desktop.h"
#include "platform/kit/graphics_internal.h"
#include "platform/kit/text.h"

namespace {

// A sans-serif face; the font lookup adds the Chinese language to the request.
const char* const font_face = "sans-serif";
constexpr int font_pixels = 15;
constexpr int text_margin = 24;
constexpr int band_padding = 12;
constexpr int button_min_width = 88;
constexpr int button_label_padding = 12;
constexpr int button_height = 28;
constexpr int button_gap = 10;
constexpr int min_width = 280;

constexpr SDL_Color ink{0, 0, 0, 255};
constexpr Uint32 text_panel = 0xFFFFFF;
constexpr Uint32 button_band = 0xF0F0F0;
constexpr Uint32 button_face = 0xE1E1E1;
constexpr Uint32 button_edge = 0xADADAD;
constexpr Uint32 default_edge = 0x0078D7;
constexpr Uint32 pressed_face = 0xCCE4F7;
constexpr Uint32 pressed_edge = 0x005499;

struct button {
    SDL_Surface* label;
    bool answer;
    SDL_Rect area;
};

struct dialog {
    SDL_Surface* text = nullptr;
    std::vector<button> buttons;  // left to right; the first, OK, is the default
    int width = 0, height = 0;
    int panel_height = 0;  // the text's white part, above the band
    int pressed = -1;      // the button that the left button went down on
    bool pointer_on_pressed = false;
};

[[noreturn]] void no_font() {
    std::fprintf(stderr, "mirrotap: there is no font to draw a dialog with (%s)\n", SDL_GetError());
    std::exit(2);
}

TTF_Font* open_font() {
    std::string path;
    int index = 0;
    if (TTF_Init() != 0) no_font();  // counted: the TTF_Quit after the dialog leaves the kit's font open
    if (!font_file(font_face, path, index)) {
        SDL_SetError("no face for Chinese text was found");
        no_font();
    }
    TTF_Font* font = open_font_file(path, font_pixels, index);
    if (!font) no_font();
    return font;
}

SDL_Surface* render(TTF_Font* font, const std::string& text) {
    // A wrap length of 0 breaks lines at the text's own line ends only.
    SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(font, text.empty() ? " " : text.c_str(), ink, 0);
    if (!s) no_font();
    return s;
}

dialog lay_out(TTF_Font* font, const std::string& text, bool with_cancel) {
    dialog d;
    d.text = render(font, text);
    d.buttons.push_back({render(font, "OK"), true, {}});
    if (with_cancel) d.buttons.push_back({render(font, "Cancel"), false, {}});
    int buttons_width = button_gap * (static_cast<int>(d.buttons.size()) - 1);
    for (button& b : d.buttons) {
        b.area.w = std::max(button_min_width, b.label->w + 2 * button_label_padding);
        b.area.h = button_height;
        buttons_width += b.area.w;
    }
    d.width = std::max({min_width, d.text->w + 2 * text_margin, buttons_width + 2 * band_padding});
    d.panel_height = d.text->h + 2 * text_margin;
    d.height = d.panel_height + button_height + 2 * band_padding;
    int x = d.width - band_padding - buttons_width;
    for (button& b : d.buttons) {
        b.area.x = x;
        b.area.y = d.panel_height + band_padding;
        x += b.area.w + button_gap;
    }
    return d;
}

void fill(SDL_Surface* s, SDL_Rect r, Uint32 rgb) {
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF));
}

// A frame `thickness` pixels wide just inside `r`.
void frame(SDL_Surface* s, SDL_Rect r, int thickness, Uint32 rgb) {
    fill(s, {r.x, r.y, r.w, thickness}, rgb);
    fill(s, {r.x, r.y + r.h - thickness, r.w, thickness}, rgb);
    fill(s, {r.x, r.y, thickness, r.h}, rgb);
    fill(s, {r.x + r.w - thickness, r.y, thickness, r.h}, rgb);
}

void draw(const dialog& d, SDL_Window* window) {
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!s) return;
    fill(s, {0, 0, d.width, d.panel_height}, text_panel);
    fill(s, {0, d.panel_height, d.width, d.height - d.panel_height}, button_band);
    SDL_Rect text_at{text_margin, text_margin, 0, 0};
    SDL_BlitSurface(d.text, nullptr, s, &text_at);
    for (size_t i = 0; i < d.buttons.size(); ++i) {
        const button& b = d.buttons[i];
        const bool down = d.pressed == static_cast<int>(i) && d.pointer_on_pressed;
        fill(s, b.area, down ? pressed_face : button_face);
        if (down)
            frame(s, b.area, 1, pressed_edge);
        else if (i == 0)
            frame(s, b.area, 2, default_edge);
        else
            frame(s, b.area, 1, button_edge);
        SDL_Rect label_at{b.area.x + (b.area.w - b.label->w) / 2, b.area.y + (b.area.h - b.label->h) / 2, 0, 0};
        SDL_BlitSurface(b.label, nullptr, s, &label_at);
    }
    SDL_UpdateWindowSurface(window);
}

int button_at(const dialog& d, int x, int y) {
    const SDL_Point p{x, y};
    for (size_t i = 0; i < d.buttons.size(); ++i)
        if (SDL_PointInRect(&p, &d.buttons[i].area)) return static_cast<int>(i);
    return -1;
}

// The answer an event gives (1 OK, 0 Cancel), or -1; marks what needs drawing again.
int answer_of(dialog& d, const SDL_Event& e, bool& redraw) {
    const int dismissed = d.buttons.size() > 1 ? 0 : 1;
    switch (e.type) {
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) return dismissed;
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) redraw = true;
            return -1;
        case SDL_KEYDOWN:
            if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) return 1;
            if (e.key.keysym.sym == SDLK_ESCAPE) return dismissed;
            return -1;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button != SDL_BUTTON_LEFT) return -1;
            d.pressed = button_at(d, e.button.x, e.button.y);
            d.pointer_on_pressed = d.pressed >= 0;
            redraw = true;
            return -1;
        case SDL_MOUSEMOTION: {
            const bool on = d.pressed >= 0 && button_at(d, e.motion.x, e.motion.y) == d.pressed;
            redraw = on != d.pointer_on_pressed;
            d.pointer_on_pressed = on;
            return -1;
        }
        case SDL_MOUSEBUTTONUP: {
            if (e.button.button != SDL_BUTTON_LEFT || d.pressed < 0) return -1;
            const int released_on = button_at(d, e.button.x, e.button.y);
            const int pressed = d.pressed;
            d.pressed = -1;
            redraw = true;
            return released_on == pressed ? d.buttons[pressed].answer : -1;
        }
        default: return -1;
    }
}

// What the dialog says, on its window for screen readers and scripts.
void describe(SDL_Window* window, const std::string& caption, const std::string& text, const dialog& d) {
    std::vector<std::string> parts = {caption, text, "OK"};
    if (d.buttons.size() > 1) parts.push_back("Cancel");
    x11_describe_dialog(window, parts);
}

}  // namespace

dialog_answer drawn_message_box(const std::string& caption, const std::string& text, bool with_cancel) {
    if (!start_video()) {
        std::fprintf(stderr, "mirrotap: there is no display to show the dialog \"%s\" on (%s)\n", caption.c_str(),
                     SDL_GetError());
        return dialog_answer::no_display;
    }
    TTF_Font* font = open_font();
    dialog d = lay_out(font, text, with_cancel);
    SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE_DIALOG");
    SDL_Window* window = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, d.width,
                                          d.height, SDL_WINDOW_HIDDEN);
    SDL_ResetHint(SDL_HINT_X11_WINDOW_TYPE);  // later windows are ordinary ones
    if (!window) no_display("a dialog");
    mark_as_program(window);
    describe(window, caption, text, d);  // before it shows, so that whoever sees it can read it
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    draw(d, window);

    // The window system's own wait (see desktop.h), then every event that came.
    int answer = -1;
    while (answer < 0) {
        SDL_Event e;
        bool redraw = false;
        while (answer < 0 && SDL_PollEvent(&e)) answer = answer_of(d, e, redraw);
        if (redraw) draw(d, window);
        if (answer < 0) desktop_wait_for_events(window);
    }

    desktop_destroy_window(window);
    SDL_FreeSurface(d.text);
    for (button& b : d.buttons) SDL_FreeSurface(b.label);
    TTF_CloseFont(font);
    TTF_Quit();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return answer == 1 ? dialog_answer::ok : dialog_answer::cancel;
}
