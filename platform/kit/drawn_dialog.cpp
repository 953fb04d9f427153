// The kit's message box on Linux, laid out like a plain system one: the text on white,
// the buttons on a grey band at the bottom right, the one that Return presses framed in
// blue, the focused one with a dotted frame inside. It draws straight onto its window's
// surface with SDL2_ttf.
#include "platform/kit/drawn_dialog.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <utility>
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
// Room left around the window on the screen for the window manager's title bar and
// borders: twice what they take, since many a manager puts its frame where the window
// asked to be and so moves the window by the frame's top and left.
constexpr int frame_room_x = 32, frame_room_y = 96;
constexpr int list_gap = 12;  // between the text and the list
constexpr int list_max_rows = 12;
constexpr int list_min_rows = 3;  // unless it has fewer; what a long text leaves it
constexpr int row_padding = 3;    // above and below a row's text
constexpr int cell_padding = 8;
constexpr int column_gap = 24;
constexpr int scroll_bar_width = 17;
constexpr int wheel_rows = 3;
const char* const ellipsis = "...";

constexpr SDL_Color ink{0, 0, 0, 255};
constexpr Uint32 text_panel = 0xFFFFFF;
constexpr Uint32 button_band = 0xF0F0F0;
constexpr Uint32 button_face = 0xE1E1E1;
constexpr Uint32 button_edge = 0xADADAD;
constexpr Uint32 default_edge = 0x0078D7;
constexpr Uint32 pressed_face = 0xCCE4F7;
constexpr Uint32 pressed_edge = 0x005499;
constexpr Uint32 focus_dots = 0x000000;
constexpr Uint32 list_edge = 0x828790;
constexpr Uint32 chosen_face = 0xCCE8FF;
constexpr Uint32 chosen_edge = 0x99D1FF;
constexpr Uint32 scroll_track = 0xF0F0F0;
constexpr Uint32 scroll_thumb = 0xC2C2C2;

struct button {
    SDL_Surface* label;
    bool answer;
    SDL_Rect area;
};

struct list_box {
    std::vector<std::vector<SDL_Surface*>> cells;  // each row's, cut to its column
    std::vector<int> column_left;                  // from the row's text start
    SDL_Rect area{};                               // with its 1-pixel edge
    int row_height = 0;
    int shown = 0;  // the rows in view
    int first = 0;  // the top one of them
    int chosen = 0;

    int rows() const { return static_cast<int>(cells.size()); }
    bool scrolls() const { return shown < rows(); }
    SDL_Rect track() const {
        return {area.x + area.w - 1 - scroll_bar_width, area.y + 1, scroll_bar_width, area.h - 2};
    }
    SDL_Rect thumb() const {
        const SDL_Rect t = track();
        const int h = std::max(16, t.h * shown / std::max(1, rows()));
        const int y = t.y + (rows() > shown ? (t.h - h) * first / (rows() - shown) : 0);
        return {t.x + 2, y, t.w - 4, h};
    }
    SDL_Rect row(int i) const {
        return {area.x + 1, area.y + 1 + (i - first) * row_height, area.w - 2 - (scrolls() ? scroll_bar_width : 0),
                row_height};
    }
    // The top row for the thumb moved `by` pixels from where it shows `top` on top.
    int first_for_thumb(int top, int by) const {
        const int travel = track().h - thumb().h;
        return travel > 0 ? top + (by * (rows() - shown) + (by >= 0 ? travel : -travel) / 2) / travel : top;
    }
    // Scrolls so that the top row is `top`, as near as the rows allow.
    void scroll_to(int top) { first = std::max(0, std::min(top, rows() - shown)); }
    void choose(int i) {
        chosen = std::max(0, std::min(i, rows() - 1));
        if (chosen < first) scroll_to(chosen);
        if (chosen >= first + shown) scroll_to(chosen - shown + 1);
    }
};

constexpr int on_list = -1;  // the focus on the list, not on a button

struct dialog {
    std::vector<SDL_Surface*> lines;  // the text's, top to bottom; null for an empty one
    int line_skip = 0;
    std::vector<button> buttons;  // left to right; the first is OK
    bool has_list = false;
    list_box list;
    int width = 0, height = 0;
    int panel_height = 0;  // the white part, above the band
    int focus = 0;         // a button, or on_list
    int pressed = -1;      // the button that the left button went down on
    bool pointer_on_pressed = false;
    int space_on = -1;       // the button that Space went down on
    int thumb_held_at = -1;  // where the pointer took the scroll bar's thumb, and the top row then
    int first_then = 0;

    // The button that Return presses: the focused one, or OK from the list.
    int default_button() const { return focus == on_list ? 0 : focus; }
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

// One line of text; null for an empty one, which SDL2_ttf doesn't render.
SDL_Surface* render(TTF_Font* font, const std::string& text) {
    if (text.empty()) return nullptr;
    SDL_Surface* s = TTF_RenderUTF8_Blended(font, text.c_str(), ink);
    if (!s) no_font();
    return s;
}

int text_width(TTF_Font* font, const std::string& text) {
    int w = 0, h = 0;
    return text.empty() || TTF_SizeUTF8(font, text.c_str(), &w, &h) != 0 ? 0 : w;
}

// Control characters as one line shows them: a tab as a blank, the others as '?'.
std::string printable(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\t')
            c = ' ';
        else if ((c >= 0 && c < 0x20) || c == 0x7F)
            c = '?';
    return out;
}

// The offsets in text[from, to] where a character starts, and `to`: where a
// line may be cut without splitting one (a stray byte counts as one).
std::vector<size_t> cuts(const std::string& text, size_t from, size_t to) {
    std::vector<size_t> at;
    for (size_t i = from + 1; i < to; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) at.push_back(i);
    at.push_back(to);
    return at;
}

// The end of the longest start of text[from, to) no wider than `width`,
// with at least one character, whatever its width.
size_t fitting_end(TTF_Font* font, const std::string& text, size_t from, size_t to, int width) {
    const std::vector<size_t> at = cuts(text, from, to);
    if (text_width(font, text.substr(from, at.back() - from)) <= width) return at.back();
    size_t good = 0, bad = at.size() - 1;  // at[good] is taken (the first character always is); at[bad] too wide
    while (bad - good > 1) {
        const size_t mid = (good + bad) / 2;
        (text_width(font, text.substr(from, at[mid] - from)) <= width ? good : bad) = mid;
    }
    return at[good];
}

// The text cut to `width`, with "..." at its end when anything was cut.
std::string cut_to(TTF_Font* font, std::string text, int width, bool always_mark = false) {
    if (!always_mark && text_width(font, text) <= width) return text;
    const int room = width - text_width(font, ellipsis);
    if (room <= 0) return ellipsis;
    // No line wider than `width` holds more bytes than four a pixel, whatever its characters.
    const size_t end = text.empty() ? 0 : fitting_end(font, text, 0, std::min(text.size(), 4 * size_t(room) + 4), room);
    text.resize(text_width(font, text.substr(0, end)) <= room ? end : 0);
    return text + ellipsis;
}

// The text as lines no wider than `width`: its own line ends, then a break at
// the last blank that fits, or inside a word too long for a line. At most
// `max_lines`; when more would be needed the last one ends with "...".
std::vector<std::string> wrapped(TTF_Font* font, const std::string& text, int width, size_t max_lines) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (lines.size() <= max_lines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string paragraph = printable(text.substr(start, end - start - (end > start && text[end - 1] == '\r')));
        size_t at = 0;
        do {
            size_t line_end =
                fitting_end(font, paragraph, at, std::min(paragraph.size(), at + 4 * size_t(width) + 4), width);
            if (line_end < paragraph.size() && paragraph[line_end] != ' ') {
                const size_t blank = paragraph.rfind(' ', line_end);
                if (blank != std::string::npos && blank > at) line_end = blank;
            }
            std::string line = paragraph.substr(at, line_end - at);
            line.erase(line.find_last_not_of(' ') + 1);
            lines.push_back(line);
            at = paragraph.find_first_not_of(' ', line_end);
        } while (at != std::string::npos && at < paragraph.size() && lines.size() <= max_lines);
        if (end >= text.size()) break;
        start = end + 1;
    }
    if (lines.size() > max_lines) {
        lines.resize(max_lines);
        lines.back() = cut_to(font, lines.back(), width, true);
    }
    return lines;
}

// Widths for columns whose widest cells are `natural`, within `room` in all:
// each its natural width when all fit, else the narrow ones theirs and the
// rest an equal share of what is left.
std::vector<int> column_widths(std::vector<int> natural, int room) {
    std::vector<size_t> order(natural.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return natural[a] < natural[b]; });
    for (size_t k = 0; k < order.size(); ++k) {
        const int share = std::max(1, room / static_cast<int>(order.size() - k));
        natural[order[k]] = std::min(natural[order[k]], share);
        room -= natural[order[k]];
    }
    return natural;
}

// The screen's usable part: the work area where the window manager gives one.
SDL_Rect usable_screen() {
    SDL_Rect r{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) SDL_GetDisplayBounds(0, &r);
    if (r.w <= 0 || r.h <= 0) r = {0, 0, 1024, 768};
    return r;
}

// Lays the dialog out to fit the screen: the text wrapped and, when it must,
// cut; the list showing as many rows as there is room for.
dialog lay_out(TTF_Font* font, const std::string& text, bool with_cancel, const dialog_choice* choice) {
    dialog d;
    const SDL_Rect screen = usable_screen();
    const int max_width = std::max(min_width, screen.w - frame_room_x);
    const int max_height = std::max(120, screen.h - frame_room_y);
    const int wrap_width = std::max(50, std::min(std::max(min_width, screen.w * 5 / 8), max_width - 2 * text_margin));
    d.line_skip = std::max(1, TTF_FontLineSkip(font));

    d.buttons.push_back({render(font, "OK"), true, {}});
    if (with_cancel) d.buttons.push_back({render(font, "Cancel"), false, {}});
    int buttons_width = button_gap * (static_cast<int>(d.buttons.size()) - 1);
    for (button& b : d.buttons) {
        b.area.w = std::max(button_min_width, b.label->w + 2 * button_label_padding);
        b.area.h = button_height;
        buttons_width += b.area.w;
    }
    const int band_height = button_height + 2 * band_padding;
    int room = max_height - band_height - 2 * text_margin;  // for the text and the list

    list_box& list = d.list;
    d.has_list = choice && !choice->rows.empty();
    int list_width = 0;
    if (d.has_list) {
        d.focus = on_list;
        list.row_height = d.line_skip + 2 * row_padding;
        size_t columns = 1;
        for (const auto& row : choice->rows) columns = std::max(columns, row.size());
        std::vector<int> natural(columns, 0);
        for (const auto& row : choice->rows)
            for (size_t c = 0; c < row.size(); ++c)
                natural[c] = std::max(natural[c], text_width(font, printable(row[c])));
        const int scroll_room = static_cast<int>(choice->rows.size()) > list_max_rows ? scroll_bar_width : 0;
        const int gaps = column_gap * static_cast<int>(columns - 1) + 2 * cell_padding + 2 + scroll_room;
        const std::vector<int> widths = column_widths(natural, max_width - 2 * text_margin - gaps);
        int left = 0;
        for (int w : widths) {
            list.column_left.push_back(left);
            left += w + column_gap;
        }
        list_width = left - column_gap + gaps;
        for (const auto& row : choice->rows) {
            list.cells.emplace_back();
            for (size_t c = 0; c < row.size(); ++c)
                list.cells.back().push_back(render(font, cut_to(font, printable(row[c]), widths[c])));
        }
        room -= list_gap + 2;
        // The text gets what is left when the list shows its fewest rows.
        room -= list.row_height * std::min(list.rows(), list_min_rows);
    }
    const size_t max_lines = static_cast<size_t>(std::max(1, room / d.line_skip));
    int text_width_drawn = 0;
    for (const std::string& line : wrapped(font, text, wrap_width, max_lines)) {
        d.lines.push_back(render(font, line));
        if (d.lines.back()) text_width_drawn = std::max(text_width_drawn, d.lines.back()->w);
    }
    const int text_height = d.line_skip * static_cast<int>(d.lines.size());

    d.width = std::max({min_width, text_width_drawn + 2 * text_margin, list_width + 2 * text_margin,
                        buttons_width + 2 * band_padding});
    d.width = std::min(d.width, max_width);
    d.panel_height = text_height + 2 * text_margin;
    if (d.has_list) {
        room += list.row_height * std::min(list.rows(), list_min_rows);
        const int rows_room = (room - text_height) / list.row_height;
        list.shown = std::max(1, std::min({list.rows(), list_max_rows, rows_room}));
        list.area = {text_margin, text_margin + text_height + list_gap, std::min(list_width, d.width - 2 * text_margin),
                     list.shown * list.row_height + 2};
        d.panel_height += list_gap + list.area.h;
        list.choose(static_cast<int>(std::min(choice->chosen, choice->rows.size() - 1)));
    }
    d.height = std::min(d.panel_height + band_height, max_height);
    int x = d.width - band_padding - buttons_width;
    for (button& b : d.buttons) {
        b.area.x = x;
        b.area.y = d.height - band_padding - button_height;
        x += b.area.w + button_gap;
    }
    return d;
}

void free_surfaces(dialog& d) {
    for (SDL_Surface* s : d.lines) SDL_FreeSurface(s);
    for (button& b : d.buttons) SDL_FreeSurface(b.label);
    for (auto& row : d.list.cells)
        for (SDL_Surface* s : row) SDL_FreeSurface(s);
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

// The focus: a dotted frame `inset` pixels inside `r`, every other pixel.
void focus_frame(SDL_Surface* s, SDL_Rect r, int inset) {
    r = {r.x + inset, r.y + inset, r.w - 2 * inset, r.h - 2 * inset};
    for (int x = r.x; x < r.x + r.w; x += 2) {
        fill(s, {x, r.y, 1, 1}, focus_dots);
        fill(s, {x, r.y + r.h - 1, 1, 1}, focus_dots);
    }
    for (int y = r.y; y < r.y + r.h; y += 2) {
        fill(s, {r.x, y, 1, 1}, focus_dots);
        fill(s, {r.x + r.w - 1, y, 1, 1}, focus_dots);
    }
}

void blit(SDL_Surface* what, SDL_Surface* onto, int x, int y) {
    if (!what) return;
    SDL_Rect at{x, y, 0, 0};
    SDL_BlitSurface(what, nullptr, onto, &at);
}

void draw_list(const dialog& d, SDL_Surface* s) {
    const list_box& list = d.list;
    frame(s, list.area, 1, list_edge);
    for (int i = list.first; i < list.first + list.shown && i < list.rows(); ++i) {
        const SDL_Rect r = list.row(i);
        if (i == list.chosen) {
            fill(s, r, chosen_face);
            frame(s, r, 1, chosen_edge);
            if (d.focus == on_list) focus_frame(s, r, 1);
        }
        const auto& cells = list.cells[static_cast<size_t>(i)];
        for (size_t c = 0; c < cells.size(); ++c)
            blit(cells[c], s, r.x + cell_padding + list.column_left[c], r.y + row_padding);
    }
    if (!list.scrolls()) return;
    fill(s, list.track(), scroll_track);
    fill(s, list.thumb(), scroll_thumb);
}

void draw(const dialog& d, SDL_Window* window) {
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!s) return;
    fill(s, {0, 0, d.width, d.panel_height}, text_panel);
    fill(s, {0, d.panel_height, d.width, d.height - d.panel_height}, button_band);
    for (size_t i = 0; i < d.lines.size(); ++i) blit(d.lines[i], s, text_margin, text_margin + d.line_skip * int(i));
    if (d.has_list) draw_list(d, s);
    for (size_t i = 0; i < d.buttons.size(); ++i) {
        const button& b = d.buttons[i];
        const int n = static_cast<int>(i);
        const bool down = (d.pressed == n && d.pointer_on_pressed) || d.space_on == n;
        fill(s, b.area, down ? pressed_face : button_face);
        if (down)
            frame(s, b.area, 1, pressed_edge);
        else if (n == d.default_button())
            frame(s, b.area, 2, default_edge);
        else
            frame(s, b.area, 1, button_edge);
        if (n == d.focus) focus_frame(s, b.area, 3);
        blit(b.label, s, b.area.x + (b.area.w - b.label->w) / 2, b.area.y + (b.area.h - b.label->h) / 2);
    }
    SDL_UpdateWindowSurface(window);
}

int button_at(const dialog& d, int x, int y) {
    const SDL_Point p{x, y};
    for (size_t i = 0; i < d.buttons.size(); ++i)
        if (SDL_PointInRect(&p, &d.buttons[i].area)) return static_cast<int>(i);
    return -1;
}

// The focus moved `step` places: among the buttons, or with Tab through the
// list as well, which comes first.
void move_focus(dialog& d, int step, bool through_list) {
    const bool list_too = through_list && d.has_list;
    const int places = static_cast<int>(d.buttons.size()) + (list_too ? 1 : 0);
    const int now = d.focus == on_list ? 0 : d.focus + (list_too ? 1 : 0);
    const int next = ((now + step) % places + places) % places;
    d.focus = list_too ? (next == 0 ? on_list : next - 1) : next;
    d.space_on = -1;
}

// The answer a key gives (1 OK, 0 Cancel), or -1.
int answer_key(dialog& d, const SDL_KeyboardEvent& key, int dismissed) {
    const SDL_Keycode k = key.keysym.sym;
    if (k == SDLK_ESCAPE) return dismissed;
    if (k == SDLK_RETURN || k == SDLK_KP_ENTER) return d.buttons[static_cast<size_t>(d.default_button())].answer;
    if (k == SDLK_TAB) {
        move_focus(d, key.keysym.mod & KMOD_SHIFT ? -1 : 1, true);
    } else if (d.focus == on_list) {
        list_box& list = d.list;
        const int page = std::max(1, list.shown - 1);
        switch (k) {
            case SDLK_UP: list.choose(list.chosen - 1); break;
            case SDLK_DOWN: list.choose(list.chosen + 1); break;
            case SDLK_PAGEUP: list.choose(list.chosen - page); break;
            case SDLK_PAGEDOWN: list.choose(list.chosen + page); break;
            case SDLK_HOME: list.choose(0); break;
            case SDLK_END: list.choose(list.rows() - 1); break;
            default: break;
        }
    } else if (k == SDLK_LEFT || k == SDLK_UP) {
        move_focus(d, -1, false);
    } else if (k == SDLK_RIGHT || k == SDLK_DOWN) {
        move_focus(d, 1, false);
    } else if (k == SDLK_SPACE && !key.repeat) {
        d.space_on = d.focus;
    }
    return -1;
}

// What the mouse does to the list: a press chooses a row (a second one in a
// row answers OK) or, on the scroll bar, moves the view a page.
int press_on_list(dialog& d, const SDL_MouseButtonEvent& e) {
    list_box& list = d.list;
    const SDL_Point p{e.x, e.y};
    if (!SDL_PointInRect(&p, &list.area)) return -1;
    d.focus = on_list;
    d.space_on = -1;
    const SDL_Rect track = list.track();
    if (list.scrolls() && SDL_PointInRect(&p, &track)) {
        const SDL_Rect thumb = list.thumb();
        if (p.y < thumb.y) list.scroll_to(list.first - (list.shown - 1));
        if (p.y >= thumb.y + thumb.h) list.scroll_to(list.first + (list.shown - 1));
        if (SDL_PointInRect(&p, &thumb)) {
            d.thumb_held_at = p.y;
            d.first_then = list.first;
        }
        return -1;
    }
    const int row = list.first + (p.y - list.area.y - 1) / list.row_height;
    if (p.y <= list.area.y || row >= list.first + list.shown || row >= list.rows()) return -1;
    const bool again = e.clicks >= 2 && row == list.chosen;
    list.choose(row);
    return again ? 1 : -1;
}

// The answer an event gives (1 OK, 0 Cancel), or -1; marks what needs drawing again.
int answer_of(dialog& d, const SDL_Event& e, bool& redraw) {
    const int dismissed = d.buttons.size() > 1 ? 0 : 1;
    switch (e.type) {
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) return dismissed;
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) redraw = true;
            return -1;
        case SDL_KEYDOWN: redraw = true; return answer_key(d, e.key, dismissed);
        case SDL_KEYUP:
            if (e.key.keysym.sym != SDLK_SPACE || d.space_on < 0) return -1;
            redraw = true;
            return d.buttons[static_cast<size_t>(std::exchange(d.space_on, -1))].answer;
        case SDL_MOUSEWHEEL:
            if (!d.has_list || e.wheel.y == 0) return -1;
            d.list.scroll_to(d.list.first - wheel_rows * (e.wheel.y > 0 ? 1 : -1));
            redraw = true;
            return -1;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button != SDL_BUTTON_LEFT) return -1;
            redraw = true;
            d.pressed = button_at(d, e.button.x, e.button.y);
            d.pointer_on_pressed = d.pressed >= 0;
            if (d.pressed >= 0) {
                d.focus = d.pressed;
                d.space_on = -1;
            }
            return d.has_list && d.pressed < 0 ? press_on_list(d, e.button) : -1;
        case SDL_MOUSEMOTION: {
            if (d.thumb_held_at >= 0) {
                d.list.scroll_to(d.list.first_for_thumb(d.first_then, e.motion.y - d.thumb_held_at));
                redraw = true;
                return -1;
            }
            const bool on = d.pressed >= 0 && button_at(d, e.motion.x, e.motion.y) == d.pressed;
            if (on != d.pointer_on_pressed) redraw = true;  // a redraw that an earlier event asked for stays
            d.pointer_on_pressed = on;
            return -1;
        }
        case SDL_MOUSEBUTTONUP: {
            if (e.button.button == SDL_BUTTON_LEFT) d.thumb_held_at = -1;
            if (e.button.button != SDL_BUTTON_LEFT || d.pressed < 0) return -1;
            const int released_on = button_at(d, e.button.x, e.button.y);
            const int pressed = d.pressed;
            d.pressed = -1;
            redraw = true;
            return released_on == pressed ? d.buttons[static_cast<size_t>(pressed)].answer : -1;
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

// Shows the dialog and waits for its answer: 1 OK, 0 Cancel, -1 no display.
int show(const std::string& caption, const std::string& text, bool with_cancel, dialog_choice* choice) {
    if (!start_video()) {
        std::fprintf(stderr, "mirrotap: there is no display to show the dialog \"%s\" on (%s)\n", caption.c_str(),
                     SDL_GetError());
        return -1;
    }
    TTF_Font* font = open_font();
    dialog d = lay_out(font, text, with_cancel, choice);
    const SDL_Rect screen = usable_screen();
    SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE_DIALOG");
    SDL_Window* window =
        SDL_CreateWindow(caption.c_str(), screen.x + std::max(0, (screen.w - d.width) / 2),
                         screen.y + std::max(0, (screen.h - d.height) / 2), d.width, d.height, SDL_WINDOW_HIDDEN);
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
    if (choice && d.has_list) choice->chosen = static_cast<size_t>(d.list.chosen);

    desktop_destroy_window(window);
    free_surfaces(d);
    TTF_CloseFont(font);
    TTF_Quit();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return answer;
}

dialog_answer answer_as(int answer) {
    return answer < 0 ? dialog_answer::no_display : answer == 1 ? dialog_answer::ok : dialog_answer::cancel;
}

}  // namespace

dialog_answer drawn_message_box(const std::string& caption, const std::string& text, bool with_cancel) {
    return answer_as(show(caption, text, with_cancel, nullptr));
}

dialog_answer drawn_choice_box(const std::string& caption, const std::string& text, dialog_choice& choice) {
    return answer_as(show(caption, text, true, &choice));
}
