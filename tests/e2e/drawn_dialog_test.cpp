// The failure dialogs, which the program draws itself, on an X server with
// only its built-in fonts (where no dialog of SDL's could open). What they
// show is read back from the window's pixels: each glyph is looked for by its
// shape, rendered here with FreeType from the font that fontconfig names for
// Chinese sans-serif text.
#include <X11/Xatom.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/e2e/harness.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

constexpr int text_pixels = 15;  // the dialogs' text size

// Dark pixels of a picture, or the covered pixels of a rendered glyph.
struct ink_mask {
    int width = 0, height = 0;
    std::vector<uint8_t> ink;
    bool at(int x, int y) const { return ink[static_cast<size_t>(y) * width + x]; }
    int count() const { return static_cast<int>(std::count(ink.begin(), ink.end(), 1)); }
};

ink_mask dark_pixels(const screen_image& image) {
    ink_mask m{image.width, image.height, {}};
    for (uint32_t p : image.pixels) {
        const int luminance = (299 * (p >> 16 & 0xFF) + 587 * (p >> 8 & 0xFF) + 114 * (p & 0xFF)) / 1000;
        m.ink.push_back(luminance < 128);
    }
    return m;
}

std::u32string code_points(const std::string& utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? c : c & (0x3F >> (length - 1));
        for (int k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += cp;
        i += static_cast<size_t>(length);
    }
    return out;
}

std::u32string ideographs(const std::string& utf8) {
    std::u32string out;
    for (char32_t cp : code_points(utf8))
        if (cp >= 0x4E00 && cp <= 0x9FFF) out += cp;
    return out;
}

std::string command_output(const char* command) {
    std::string out;
    if (std::FILE* p = popen(command, "r")) {
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// Text as FreeType renders it at the dialogs' size, one line, pen advances only.
class reference_font {
public:
    reference_font() {
        const std::string match = command_output("fc-match -f '%{file}|%{index}' 'sans-serif:lang=zh-cn'");
        const size_t bar = match.find('|');
        if (FT_Init_FreeType(&library_) != 0 || bar == std::string::npos ||
            FT_New_Face(library_, match.substr(0, bar).c_str(), std::atol(match.c_str() + bar + 1), &face_) != 0)
            throw std::runtime_error("no font for Chinese sans-serif text: " + match);
        FT_Set_Pixel_Sizes(face_, 0, text_pixels);
    }
    ~reference_font() {
        if (face_) FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }

    // The covered pixels of the text, cut to their bounding box.
    ink_mask text(const std::u32string& text) const {
        const int ascent = static_cast<int>(face_->size->metrics.ascender >> 6);
        const int line = static_cast<int>(face_->size->metrics.height >> 6) + 4;
        ink_mask canvas{text_pixels * 2 * static_cast<int>(text.size()) + 8, line, {}};
        canvas.ink.assign(static_cast<size_t>(canvas.width) * canvas.height, 0);
        int pen = 2;
        for (char32_t cp : text) {
            if (FT_Load_Char(face_, cp, FT_LOAD_RENDER) != 0) continue;
            const FT_Bitmap& b = face_->glyph->bitmap;
            for (unsigned row = 0; row < b.rows; ++row)
                for (unsigned col = 0; col < b.width; ++col) {
                    const unsigned char* bits = b.buffer + static_cast<long>(row) * b.pitch;
                    const bool covered =
                        b.pixel_mode == FT_PIXEL_MODE_MONO ? (bits[col / 8] >> (7 - col % 8)) & 1 : bits[col] >= 128;
                    const int x = pen + face_->glyph->bitmap_left + static_cast<int>(col);
                    const int y = ascent - face_->glyph->bitmap_top + static_cast<int>(row);
                    if (covered && x >= 0 && x < canvas.width && y >= 0 && y < canvas.height)
                        canvas.ink[static_cast<size_t>(y) * canvas.width + x] = 1;
                }
            pen += static_cast<int>(face_->glyph->advance.x >> 6);
        }
        return trimmed(canvas);
    }

private:
    static ink_mask trimmed(const ink_mask& m) {
        int left = m.width, right = -1, top = m.height, bottom = -1;
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x)
                if (m.at(x, y))
                    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                    bottom = std::max(bottom, y);
        ink_mask out{std::max(0, right - left + 1), std::max(0, bottom - top + 1), {}};
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) out.ink.push_back(m.at(x, y));
        return out;
    }

    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

struct place {
    int x, y, width, height;
};

// Where the picture holds the shape: every spot where the pixels that differ
// in its box are at most a quarter of its ink, the best of any overlapping ones.
std::vector<place> find_shape(const ink_mask& picture, const ink_mask& shape) {
    std::vector<std::pair<int, place>> hits;
    const int allowed = std::max(2, shape.count() / 4);
    for (int oy = 0; oy + shape.height <= picture.height; ++oy)
        for (int ox = 0; ox + shape.width <= picture.width; ++ox) {
            int wrong = 0;
            for (int y = 0; y < shape.height && wrong <= allowed; ++y)
                for (int x = 0; x < shape.width; ++x) wrong += picture.at(ox + x, oy + y) != shape.at(x, y);
            if (wrong <= allowed) hits.push_back({wrong, {ox, oy, shape.width, shape.height}});
        }
    std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<place> found;
    for (const auto& hit : hits) {
        const place& p = hit.second;
        const bool overlaps = std::any_of(found.begin(), found.end(), [&p](const place& f) {
            return std::abs(f.x - p.x) < p.width && std::abs(f.y - p.y) < p.height;
        });
        if (!overlaps) found.push_back(p);
    }
    return found;
}

// The ideographs of `text` found in the picture, read left to right.
std::u32string drawn_ideographs(const ink_mask& picture, const reference_font& font, const std::string& text) {
    std::vector<std::pair<int, char32_t>> seen;
    std::u32string distinct = ideographs(text);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (char32_t cp : distinct)
        for (const place& p : find_shape(picture, font.text(std::u32string(1, cp)))) seen.push_back({p.x, cp});
    std::sort(seen.begin(), seen.end());
    std::u32string read;
    for (const auto& s : seen) read += s.second;
    return read;
}

// The colours met going left from just inside a button's face to the band
// around it: the button's edge.
std::vector<uint32_t> edge_left_of(const screen_image& shot, const place& label) {
    const int y = label.y + label.height / 2;
    const uint32_t band = shot.at(1, y);
    int x = label.x - 3;
    const uint32_t face = shot.at(x, y);
    while (x > 0 && shot.at(x, y) == face) --x;
    std::vector<uint32_t> edge;
    for (; x > 0 && shot.at(x, y) != band; --x) edge.push_back(shot.at(x, y));
    return edge;
}

// The window's _NET_WM_WINDOW_TYPE, by atom name; empty when it has none.
std::string window_type(Display* display, Window window) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), 0, 1, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        if (count == 1) {
            char* atom_name = XGetAtomName(display, *reinterpret_cast<Atom*>(data));
            name = atom_name;
            XFree(atom_name);
        }
        XFree(data);
    }
    return name;
}

// A thread's voluntary context switches (each a wait it went into) and
// whether it waits now, from /proc; -1 when it is gone.
struct thread_waits {
    long count = -1;
    bool waiting = false;
};
thread_waits waits_of(pid_t thread) {
    const std::string status = read_file("/proc/" + std::to_string(thread) + "/status");
    const std::string state = "\nState:\t", switches = "\nvoluntary_ctxt_switches:\t";
    const size_t state_at = status.find(state), switches_at = status.find(switches);
    if (state_at == std::string::npos || switches_at == std::string::npos) return {};
    return {std::atol(status.c_str() + switches_at + switches.size()),
            status.compare(state_at + state.size(), 1, "S") == 0};
}

class BuiltInFontsOnly : public ::testing::Test {
protected:
    x_server x{1280, 1000, {"-fp", "built-ins"}};
    run_dir dir;
    reference_font font;

    Display* d() { return x.display(); }

    // The dialog with this caption, once its text shows: the dialog draws
    // itself whole, in one update of its window, and before that update the
    // window shows nothing of it (a blank window is all dark, all "ink").
    window_info dialog(const std::string& caption) {
        window_info w = find_window(d(), caption, 10s);
        const std::string& text = caption == first_caption ? first_text : second_text;
        const auto text_shows = [&] {
            return find_shape(dark_pixels(grab(d(), w.id)), font.text(code_points(text))).size() == 1;
        };
        if (w.id && !wait_until(text_shows, 5s)) ADD_FAILURE() << "the text of " << caption << " does not show";
        return w;
    }

    // A left click on the button whose label is `label`.
    void click(const window_info& w, const std::string& label) {
        const std::vector<place> at = find_shape(dark_pixels(grab(d(), w.id)), font.text(code_points(label)));
        ASSERT_EQ(at.size(), 1u) << label;
        pointer_to(d(), w, at[0].x + at[0].width / 2, at[0].y + at[0].height / 2);
        button(d(), 1, true);
        std::this_thread::sleep_for(50ms);
        button(d(), 1, false);
    }

    void answer(const window_info& w, const std::string& how) {
        if (how == "Return" || how == "Escape") {
            focus(d(), w.id);
            tap_key(d(), how.c_str());
        } else if (how == "close") {
            request_close(d(), w.id);
        } else {
            click(w, how);
        }
    }
};

TEST_F(BuiltInFontsOnly, DrawnDialogsShowTheirTextsAndOkOpensTheHelpPage) {
    dir.phone({{"plugged", "0"}});
    program app(dir, x, {"LC_ALL=C"});

    const struct {
        const std::string& caption;
        const std::string& text;
        std::vector<std::string> buttons;
    } dialogs[] = {{first_caption, first_text, {"OK"}}, {second_caption, second_text, {"OK", "Cancel"}}};
    for (const auto& expected : dialogs) {
        SCOPED_TRACE(expected.caption);
        const window_info w = dialog(expected.caption);
        ASSERT_NE(w.id, 0u);
        EXPECT_EQ(top_windows(d()).size(), 1u) << "one dialog at a time, and no window";
        EXPECT_EQ(window_type(d(), w.id), "_NET_WM_WINDOW_TYPE_DIALOG");
        EXPECT_LE(std::abs(w.x + w.width / 2 - 640), 1) << "centred";
        EXPECT_LE(std::abs(w.y + w.height / 2 - 500), 1) << "centred";
        const screen_image shot = grab(d(), w.id);
        save_png(shot, dir.file(expected.caption == first_caption ? "first-dialog.png" : "second-dialog.png"));
        const ink_mask ink = dark_pixels(shot);

        EXPECT_EQ(drawn_ideographs(ink, font, expected.text), ideographs(expected.text));
        const std::vector<place> text = find_shape(ink, font.text(code_points(expected.text)));
        ASSERT_EQ(text.size(), 1u) << "the whole text on one line";
        EXPECT_LE(w.width, std::max(text[0].width + 80, 300)) << "sized to its text";

        std::vector<place> labels;
        for (const std::string& b : expected.buttons) {
            const std::vector<place> at = find_shape(ink, font.text(code_points(b)));
            ASSERT_EQ(at.size(), 1u) << b;
            labels.push_back(at[0]);
            EXPECT_GT(at[0].y, text[0].y + text[0].height) << b << " below the text";
        }
        const place& last = labels.back();
        EXPECT_LT(w.width - (last.x + last.width), 60) << "buttons at the right";
        EXPECT_LT(w.height - (last.y + last.height), 30) << "buttons at the bottom";
        EXPECT_FALSE(edge_left_of(shot, labels[0]).empty()) << "OK is a button";
        if (labels.size() == 2) {
            EXPECT_LT(labels[0].x + labels[0].width, labels[1].x) << "OK left of Cancel";
            EXPECT_NE(edge_left_of(shot, labels[0]), edge_left_of(shot, labels[1])) << "OK marked as the default";
        }
        answer(w, "Return");
    }
    EXPECT_EQ(app.wait_exit(10s), 1);
    EXPECT_EQ(x.dialogs(), (std::vector<std::string>{first_caption + "|" + first_text + "|" + first_buttons,
                                                     second_caption + "|" + second_text + "|" + second_buttons}));
    EXPECT_TRUE(all_ended(dir)) << "the opener has ended";
    EXPECT_EQ(dir.opened_documents(), std::vector<std::string>{"./res/usbhelp.html"});
}

TEST_F(BuiltInFontsOnly, EveryWayOfAnsweringTheDrawnDialogs) {
    const struct {
        const char* first;
        const char* second;
        bool opens_help;
    } cases[] = {
        {"Escape", "Escape", false},  // the one-button dialog's Escape is its OK
        {"close", "close", false},
        {"OK", "OK", true},
        {"Return", "Cancel", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + ", then " + c.second);
        run_dir run;
        run.phone({{"plugged", "0"}});
        program app(run, x);
        const window_info first = dialog(first_caption);
        ASSERT_NE(first.id, 0u);
        answer(first, c.first);
        const window_info second = dialog(second_caption);
        ASSERT_NE(second.id, 0u);
        answer(second, c.second);
        EXPECT_EQ(app.wait_exit(10s), 1);
        EXPECT_EQ(app.standard_error().find("X Error"), std::string::npos) << app.standard_error();
        EXPECT_TRUE(all_ended(run)) << "an opener has ended";
        EXPECT_EQ(run.opened_documents().size(), c.opens_help ? 1u : 0u);
    }
}

// An answer that Xlib took off the connection while the dialog was drawing
// (a draw ends in a round trip, which reads what came meanwhile) is acted on
// at once, though nothing more comes. The test holds the server while the
// dialog draws for an expose, so that the dialog waits in that round trip,
// and the key comes then. The dialog is the main thread's; each time it has
// gone back to a wait shows in its context switches.
TEST_F(BuiltInFontsOnly, AnAnswerReadWhileTheDialogDrawsIsActedOnAtOnce) {
    dir.phone({{"plugged", "0"}});
    program app(dir, x);
    const window_info first = dialog(first_caption);
    ASSERT_NE(first.id, 0u);
    const auto waits_again = [&](long before) {
        return wait_until(
            [&] {
                const thread_waits now = waits_of(app.pid());
                return now.waiting && now.count > before;
            },
            10s);
    };
    focus(d(), first.id);
    ASSERT_TRUE(wait_until([&] { return waits_of(app.pid()).waiting; }, 10s)) << "it waits, with the focus";
    const long before = waits_of(app.pid()).count;
    XGrabServer(d());
    XEvent expose{};
    expose.xexpose.type = Expose;
    expose.xexpose.window = first.id;
    expose.xexpose.width = first.width;
    expose.xexpose.height = first.height;
    XSendEvent(d(), first.id, False, ExposureMask, &expose);
    XSync(d(), False);
    const bool drawing = waits_again(before);
    key(d(), "Return", true);
    key(d(), "Return", false);
    XUngrabServer(d());
    XSync(d(), False);
    ASSERT_TRUE(drawing) << "it read the expose and waits in its draw";
    EXPECT_TRUE(wait_until_gone(d(), first, 10s)) << "the Return that came while it drew answered it";
    ASSERT_TRUE(answer_dialog(x, second_caption, "Escape"));
    EXPECT_EQ(app.wait_exit(10s), 1);
}

// The Return that answers the first dialog is released only once the second
// has the focus: neither its release nor the key still being down when the
// focus comes answers the second. Held for less than the server's autorepeat delay.
TEST_F(BuiltInFontsOnly, AReturnStillHeldWhenTheSecondDialogComesDoesNotAnswerIt) {
    dir.phone({{"plugged", "0"}});
    program app(dir, x);
    const window_info first = dialog(first_caption);
    ASSERT_NE(first.id, 0u);
    focus(d(), first.id);
    key(d(), "Return", true);
    const window_info second = dialog(second_caption);
    ASSERT_NE(second.id, 0u);
    focus(d(), second.id);
    std::this_thread::sleep_for(100ms);
    key(d(), "Return", false);
    // Nothing is to happen: a dialog answered by that release would be gone
    // within the wake-ups of let_the_input_loop_settle's reckoning; 300 ms
    // covers them many times. Its OK would also open the help page.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(window_exists(d(), second_caption)) << "the second dialog waits for its own answer";
    answer(second, "Escape");
    EXPECT_EQ(app.wait_exit(10s), 1);
    EXPECT_TRUE(all_ended(dir)) << "an opener would have ended";
    EXPECT_TRUE(dir.opened_documents().empty());
}

}  // namespace
