// The failure dialogs, which the program draws itself, on an X server with
// only its built-in fonts (where no dialog of SDL's could open). What they
// show is read back from the window's pixels (tests/e2e/glyphs.h).
#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/glyphs.h"
#include "tests/e2e/harness.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// The colours met going left from just inside a button's face to the band
// around it: the button's edge.
std::vector<uint32_t> edge_left_of(const screen_image& shot, const place& label) {
    const int y = label.y + label.height / 2;
    // Column 1 stands for the band's colour, so no button may reach that far left in this row.
    const uint32_t band = shot.at(1, y);
    int x = label.x - 3;
    const uint32_t face = shot.at(x, y);
    while (x > 0 && shot.at(x, y) == face) --x;
    // The colours come in order from the face outwards. The result is empty when the face has the
    // band's colour and nothing else lies between, as with a label that has no button around it.
    std::vector<uint32_t> edge;
    for (; x > 0 && shot.at(x, y) != band; --x) edge.push_back(shot.at(x, y));
    return edge;
}

// A button's outline, found from its label outwards to the band around it.
area button_around(const screen_image& shot, const place& label) {
    const int y = label.y + label.height / 2, x = label.x - 2;
    const uint32_t band = shot.at(1, y);
    area a;
    int left = label.x, right = label.x + label.width, top = y, bottom = y;
    while (left > 0 && shot.at(left - 1, y) != band) --left;
    while (right < shot.width && shot.at(right, y) != band) ++right;
    while (top > 0 && shot.at(x, top - 1) != band) --top;
    while (bottom < shot.height && shot.at(x, bottom) != band) ++bottom;
    a = {left, top, right - left, bottom - top};
    return a;
}

bool dark(uint32_t p) { return (299 * (p >> 16 & 0xFF) + 587 * (p >> 8 & 0xFF) + 114 * (p & 0xFF)) / 1000 < 128; }

// A dotted frame just inside the button's edge: a row near its top where
// every other pixel is dark, none beside another, but near the corners.
bool shows_focus(const screen_image& shot, const area& b) {
    for (int y = b.y + 2; y < b.y + 7; ++y) {
        int dots = 0;
        bool alone = true;
        for (int x = b.x + 8; x < b.x + b.width - 8; ++x)
            if (dark(shot.at(x, y))) {
                ++dots;
                alone = alone && !dark(shot.at(x + 1, y));
            }
        if (alone && dots >= (b.width - 16) / 3) return true;
    }
    return false;
}

// The window's _NET_WM_WINDOW_TYPE, by atom name; empty when it has none.
std::string window_type(Display* display, Window window) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    // The call also succeeds when the property does not exist, hence the tests of data and count.
    // Xlib returns 32-bit items as longs, which is the size of an Atom, so the cast below reads
    // one whole item.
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
    // Declared first, so the server is destroyed after the other members. The size puts the
    // screen's centre at 640, 500, which the centring checks rely on.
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
        // A failed assertion only leaves this helper: the test is marked as failed, but the caller
        // goes on without a click having been made.
        ASSERT_EQ(at.size(), 1u) << label;
        pointer_to(d(), w, at[0].x + at[0].width / 2, at[0].y + at[0].height / 2);
        button(d(), 1, true);
        std::this_thread::sleep_for(50ms);
        button(d(), 1, false);
    }

    // Answers as `how` says: "close", a button's label (a click), or keys
    // pressed one after the other on the focused dialog, such as "Tab Return"
    // or "Shift+Tab space".
    void answer(const window_info& w, const std::string& how) {
        if (how == "close") return request_close(d(), w.id);
        if (how == "OK" || how == "Cancel") return click(w, how);
        focus(d(), w.id);
        std::istringstream keys(how);
        for (std::string k; keys >> k;) {
            const bool shifted = k.rfind("Shift+", 0) == 0;
            if (shifted) key(d(), "Shift_L", true);
            tap_key(d(), (shifted ? k.substr(6) : k).c_str());
            if (shifted) key(d(), "Shift_L", false);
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
        {"KP_Enter", "KP_Enter", true},
        {"space", "space", true},
        // The focus: the one button keeps it; it moves from OK to Cancel and
        // round, forward with Tab, Right and Down, back with the others.
        {"Tab Return", "Tab Return", false},
        {"Right space", "Tab Tab space", true},
        {"Left KP_Enter", "Left Return", false},
        {"Shift+Tab Return", "Shift+Tab Shift+Tab KP_Enter", true},
        {"Down Return", "Down space", false},
        {"Up Return", "Right Up Return", true},
        // No other key answers or moves the focus, from either button.
        {"x F1 BackSpace Return", "Tab x F1 BackSpace Delete Home End Page_Down 1 Return", false},
        {"Return", "x F1 BackSpace Delete Home End Page_Down 1 Return", true},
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

// The focus shows as a dotted frame inside the button that has it, which is
// also the one framed as the button Return presses; Tab and the arrows move
// it, and Space holds that button down until the key comes up.
TEST_F(BuiltInFontsOnly, TheFocusIsDrawnAndMovesBetweenTheButtons) {
    dir.phone({{"plugged", "0"}});
    program app(dir, x);
    const window_info first = dialog(first_caption);
    ASSERT_NE(first.id, 0u);
    screen_image shot = grab(d(), first.id);
    const std::vector<place> alone = find_shape(dark_pixels(shot), font.text("OK"));
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_TRUE(shows_focus(shot, button_around(shot, alone[0]))) << "the one button has the focus";
    keep_shot(d(), first.id, "first-dialog-focus-on-ok");
    answer(first, "Return");

    const window_info second = dialog(second_caption);
    ASSERT_NE(second.id, 0u);
    shot = grab(d(), second.id);
    place label[2];
    for (int i = 0; i < 2; ++i) {
        const std::vector<place> at = find_shape(dark_pixels(shot), font.text(i == 0 ? "OK" : "Cancel"));
        ASSERT_EQ(at.size(), 1u);
        label[i] = at[0];
    }
    const area button[2] = {button_around(shot, label[0]), button_around(shot, label[1])};
    const auto focused = [&](const screen_image& s) {
        const bool ok = shows_focus(s, button[0]), cancel = shows_focus(s, button[1]);
        return ok == cancel ? -1 : ok ? 0 : 1;
    };
    const struct {
        const char* keys;
        int focused;  // 0 OK, 1 Cancel
        const char* shot;
    } steps[] = {
        {"", 0, "second-dialog-focus-on-ok"},
        {"Tab", 1, "second-dialog-tab-focus-on-cancel"},
        {"Left", 0, "second-dialog-left-focus-on-ok"},
        {"Down", 1, "second-dialog-down-focus-on-cancel"},
    };
    uint32_t return_edge = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.shot);
        if (*step.keys) answer(second, step.keys);
        ASSERT_TRUE(wait_until([&] { return focused(shot = grab(d(), second.id)) == step.focused; }, 5s))
            << "focus shown on " << focused(shot);
        // Framed as the button that Return presses, as OK is when it opens.
        const int y = label[0].y + label[0].height / 2;
        if (!*step.keys) return_edge = shot.at(button[0].x, y);
        EXPECT_EQ(shot.at(button[step.focused].x, y), return_edge);
        EXPECT_NE(shot.at(button[1 - step.focused].x, y), return_edge);
        keep_shot(d(), second.id, step.shot);
    }

    const int face_x = label[1].x - 3, face_y = label[1].y + label[1].height / 2;
    const uint32_t face = shot.at(face_x, face_y);
    focus(d(), second.id);
    key(d(), "space", true);
    EXPECT_TRUE(wait_until([&] { return grab_pixel(d(), second.id, face_x, face_y) != face; }, 5s))
        << "Cancel held down";
    keep_shot(d(), second.id, "second-dialog-space-held-on-cancel");
    EXPECT_TRUE(window_exists(d(), second_caption)) << "Space answers as it comes up";
    key(d(), "space", false);
    EXPECT_EQ(app.wait_exit(10s), 1);
    EXPECT_TRUE(all_ended(dir)) << "the opener, had one started, has ended";
    EXPECT_TRUE(dir.opened_documents().empty()) << "Space pressed Cancel";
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
