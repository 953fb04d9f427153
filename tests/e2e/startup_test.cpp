// Start-up: the probe, the failure dialogs, the window and its tip screen, and
// the key wait, with the real program against the simulated phone.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/e2e/harness.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// The width and height of the window's icon, from _NET_WM_ICON; 0 x 0 when none.
std::pair<long, long> icon_size(Display* display, Window window) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
    if (XGetWindowProperty(display, window, icon, 0, 2, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success ||
        !data)
        return {0, 0};
    std::pair<long, long> size{0, 0};
    if (count == 2) size = {reinterpret_cast<long*>(data)[0], reinterpret_cast<long*>(data)[1]};
    XFree(data);
    return size;
}

class Startup : public ::testing::Test {
protected:
    x_server x{1280, 1000};
    run_dir dir;

    Display* d() { return x.display(); }

    window_info main_window() { return find_window(d(), "Mirrotap", 10s); }

    // Once the probe's and the first screenshot's runs are over: on the tip
    // screen the program alone works in its folder.
    bool only_the_program_runs(const program& app) {
        return wait_until(
            [&] {
                const std::vector<process_entry> left = processes_in(dir);
                return left.size() == 1 && left[0].pid == app.pid();
            },
            10s);
    }

    // The tip screen drawn whole: ink on the line of each word, the cells 25
    // pixels high and 30 apart from y = 216 for a phone 1080 pixels wide.
    bool tip_screen_drawn(const window_info& w) {
        return wait_until(
            [&] {
                const screen_image shot = grab(d(), w.id);
                for (size_t i = 0; i < tip_words().size(); ++i) {
                    bool inked = false;
                    for (int y = 216 + 30 * static_cast<int>(i); y < 216 + 30 * static_cast<int>(i) + 25 && !inked; ++y)
                        for (int x0 = 0; x0 < shot.width && !inked; ++x0) inked = shot.at(x0, y) != 0;
                    if (!inked) return false;
                }
                return true;
            },
            10s);
    }

    // Answers a dialog the way a user does: with the keyboard, on the dialog.
    void answer(const window_info& dialog, const char* key_name) {
        focus(d(), dialog.id);
        tap_key(d(), key_name);
    }

    // Light pixels above the dialog's button: its message is drawn, not blank.
    static int message_ink(const screen_image& dialog) {
        int ink = 0;
        for (int y = 0; y < dialog.height * 55 / 100; ++y)
            for (int x0 = 0; x0 < dialog.width; ++x0) {
                const uint32_t p = dialog.at(x0, y);
                ink += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200;
            }
        return ink;
    }

    void expect_failure_path(const char* second_answer, program& app) {
        window_info first = find_window(d(), first_caption, 10s);
        ASSERT_NE(first.id, 0u) << "first dialog";
        EXPECT_TRUE(wait_until([&] { return message_ink(grab(d(), first.id)) > 150; }, 10s)) << "the message is drawn";
        EXPECT_FALSE(window_exists(d(), "Mirrotap"));
        EXPECT_FALSE(window_exists(d(), second_caption)) << "the dialogs come one after the other";
        answer(first, "Return");
        window_info second = find_window(d(), second_caption, 10s);
        ASSERT_NE(second.id, 0u) << "second dialog";
        EXPECT_FALSE(window_exists(d(), first_caption));
        EXPECT_FALSE(window_exists(d(), "Mirrotap"));
        answer(second, second_answer);
        EXPECT_EQ(app.wait_exit(10s), 1);
    }
};

TEST_F(Startup, UnpluggedPhoneShowsBothDialogsAndOkOpensTheHelpPage) {
    dir.phone({{"plugged", "0"}});
    program app(dir, x, {"LC_ALL=C"});  // the Chinese texts show under any locale
    expect_failure_path("Return", app);
    EXPECT_EQ(x.dialogs(), (std::vector<std::string>{first_caption + "|" + first_text + "|" + first_buttons,
                                                     second_caption + "|" + second_text + "|" + second_buttons}));
    EXPECT_TRUE(all_ended(dir)) << "the opener has ended";
    EXPECT_EQ(dir.opened_documents(), std::vector<std::string>{"./res/usbhelp.html"});
    EXPECT_EQ(dir.calls(), std::vector<std::string>{wm_size});
}

TEST_F(Startup, CancelOpensNothing) {
    dir.phone({{"plugged", "0"}});
    program app(dir, x);
    expect_failure_path("Escape", app);
    EXPECT_TRUE(all_ended(dir)) << "an opener would have ended";
    EXPECT_TRUE(dir.opened_documents().empty());
}

// What a window manager meets: every window asks to be mapped, and is mapped
// only once the manager, which holds the root's substructure redirect, has
// read what it needs of it and maps it.
class map_requests {
public:
    explicit map_requests(const x_server& x) : display_(XOpenDisplay(x.name().c_str())) {
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask);
        XSync(display_, False);
    }
    ~map_requests() { XCloseDisplay(display_); }
    map_requests(const map_requests&) = delete;
    map_requests& operator=(const map_requests&) = delete;

    // The next window that asks to be mapped, still unmapped; 0 when none
    // asks within `limit`. Its other requests are granted as they come.
    Window next(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent e;
                XNextEvent(display_, &e);
                if (e.type == MapRequest) return e.xmaprequest.window;
                if (e.type == ConfigureRequest) {
                    const XConfigureRequestEvent& r = e.xconfigurerequest;
                    XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
                    XConfigureWindow(display_, r.window, static_cast<unsigned>(r.value_mask), &changes);
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return 0;
            pollfd connection{ConnectionNumber(display_), POLLIN, 0};
            poll(&connection, 1, static_cast<int>(left.count()) + 1);
        }
    }

    // A window's _MIRROTAP_DIALOG as it stands, with its type's name.
    std::pair<std::string, std::string> description(Window w) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::pair<std::string, std::string> found;
        if (XGetWindowProperty(display_, w, XInternAtom(display_, "_MIRROTAP_DIALOG", False), 0, 65536, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data) {
            char* name = XGetAtomName(display_, type);
            found = {name ? name : "", std::string(reinterpret_cast<char*>(data), count)};
            if (name) XFree(name);
            XFree(data);
        }
        return found;
    }

    void map(Window w) {
        XMapWindow(display_, w);
        XSync(display_, False);
    }

private:
    Display* display_;
};

// Each dialog's window says what the dialog says, for screen readers and
// scripts, already when it asks to be mapped: the caption, the text and the
// buttons, each ended by a NUL byte.
TEST_F(Startup, EachDialogSaysWhatItSaysBeforeItMaps) {
    using namespace std::string_literals;
    map_requests manager(x);
    dir.phone({{"plugged", "0"}});
    program app(dir, x);
    const struct {
        std::string says;
        const char* answer;
    } dialogs[] = {{first_caption + "\0"s + first_text + "\0OK\0"s, "Return"},
                   {second_caption + "\0"s + second_text + "\0OK\0Cancel\0"s, "Escape"}};
    for (const auto& dialog : dialogs) {
        const Window w = manager.next(10s);
        ASSERT_NE(w, 0u) << app.standard_error();
        EXPECT_EQ(manager.description(w), std::make_pair("UTF8_STRING"s, dialog.says));
        manager.map(w);
        focus(d(), w);
        tap_key(d(), dialog.answer);
    }
    EXPECT_EQ(app.wait_exit(10s), 1);
    EXPECT_EQ(x.dialogs(), (std::vector<std::string>{first_caption + "|" + first_text + "|" + first_buttons,
                                                     second_caption + "|" + second_text + "|" + second_buttons}));
}

// Under a manager that puts each window into a frame of its own, the
// dialogs are read from the windows inside the frames.
TEST_F(Startup, TheDialogsAreReadInsideAManagersFrames) {
    window_manager manager(x, "icewm");
    ASSERT_TRUE(manager.failure().empty()) << manager.failure();
    dir.phone({{"plugged", "0"}});
    program app(dir, x);
    EXPECT_TRUE(answer_dialog(x, first_caption, "Return"));
    EXPECT_TRUE(answer_dialog(x, second_caption, "Escape"));
    EXPECT_EQ(app.wait_exit(10s), 1);
    EXPECT_EQ(x.dialogs(), (std::vector<std::string>{first_caption + "|" + first_text + "|" + first_buttons,
                                                     second_caption + "|" + second_text + "|" + second_buttons}));
}

TEST_F(Startup, WindowTipScreenAndFirstScreenshot) {
    dir.phone({{"show_counter", "0"}});
    { std::ofstream(dir.file("res/1.png")) << "a stale screenshot of an earlier run"; }
    program app(dir, x);
    window_info w = main_window();
    ASSERT_NE(w.id, 0u);
    EXPECT_EQ(w.width, 562);
    EXPECT_EQ(w.height, 1000);
    EXPECT_EQ(icon_size(d(), w.id), (std::pair<long, long>{32, 32})) << "the program's own icon";
    ASSERT_TRUE(wait_until([&] { return dir.calls().size() >= 3; }, 10s));
    ASSERT_TRUE(only_the_program_runs(app)) << "the pull has ended";
    // A further call would begin as the pull's run ends, not after the tip
    // screen's key wait has begun: 300 ms is many process starts.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(dir.calls(), (std::vector<std::string>{wm_size, screenshot, pull}));
    EXPECT_EQ(read_file(dir.file("res/1.png")), read_file(dir.file("tool/phone/sdcard/android/1.png")));

    // Each word on a line of its own: cells 25 pixels high, 30 apart, from
    // (118, 216) for a phone 1080 pixels wide.
    ASSERT_TRUE(tip_screen_drawn(w));
    screen_image shot = grab(d(), w.id);
    const std::vector<std::string> words = tip_words();
    ASSERT_GE(words.size(), 3u);
    int leftmost = shot.width;
    for (int y = 0; y < shot.height; ++y) {
        const int line = (y - 216) / 30;
        const bool in_cell = y >= 216 && line < static_cast<int>(words.size()) && (y - 216) % 30 < 25;
        for (int x0 = 0; x0 < shot.width; ++x0) {
            if (shot.at(x0, y) == 0) continue;
            ASSERT_TRUE(in_cell) << "ink outside the text cells at " << x0 << "," << y;
            leftmost = std::min(leftmost, x0);
        }
    }
    EXPECT_GE(leftmost, 118);
    EXPECT_LE(leftmost, 122);
    for (size_t i = 0; i < words.size(); ++i) {
        bool inked = false;
        for (int y = 216 + 30 * static_cast<int>(i); y < 216 + 30 * static_cast<int>(i) + 25 && !inked; ++y)
            for (int x0 = 118; x0 < shot.width && !inked; ++x0) inked = shot.at(x0, y) != 0;
        EXPECT_TRUE(inked) << "word " << i << " is drawn";
    }
    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(5s), 0);
}

TEST_F(Startup, StaleScreenshotIsDeletedBeforeAnythingElse) {
    dir.phone({{"screencap_fail", "1"}});
    { std::ofstream(dir.file("res/1.png")) << "a stale screenshot of an earlier run"; }
    program app(dir, x);
    ASSERT_NE(main_window().id, 0u);
    ASSERT_TRUE(wait_until([&] { return count_calls(dir, pull) == 1; }, 10s));
    ASSERT_TRUE(only_the_program_runs(app)) << "the pull has ended";
    EXPECT_FALSE(file_exists(dir.file("res/1.png"))) << "nothing was pulled, and the stale file is gone";
}

TEST_F(Startup, ShiftAndClicksDoNotEndTheKeyWaitALetterDoes) {
    dir.phone({{"show_counter", "0"}});
    program app(dir, x);
    window_info w = main_window();
    ASSERT_TRUE(wait_until([&] { return count_calls(dir, pull) == 1; }, 10s));
    ASSERT_TRUE(tip_screen_drawn(w));
    const screen_image tip = grab(d(), w.id);
    pointer_to(d(), w, 200, 500);
    tap_key(d(), "Shift_L");
    button(d(), 1, true);
    std::this_thread::sleep_for(50ms);
    button(d(), 1, false);
    tap_key(d(), "Control_L");
    // Nothing is to happen. A key that ended the wait would start the next
    // screenshot's run at once, and the click would draw nothing there: a
    // second is the settle's 60 ms many times over.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(count_calls(dir, screenshot), 1u) << "mirroring has not started";
    EXPECT_EQ(grab(d(), w.id).pixels, tip.pixels);
    tap_key(d(), "a");
    EXPECT_TRUE(wait_until([&] { return count_calls(dir, screenshot) >= 2; }, 5s)) << "mirroring started";
    EXPECT_TRUE(wait_until([&] { return grab(d(), w.id).pixels != tip.pixels; }, 5s));
    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(5s), 0);
}

TEST_F(Startup, AKeyPressedASecondBeforeTheWaitIsDropped) {
    dir.phone({{"screencap_delay_ms", "1800"}});
    program app(dir, x);
    window_info w = main_window();
    ASSERT_NE(w.id, 0u);
    pointer_to(d(), w, 200, 500);
    tap_key(d(), "a");  // while the first screenshot is still being taken
    ASSERT_TRUE(wait_until([&] { return count_calls(dir, pull) == 1; }, 10s));
    // Nothing is to happen: a key taken for the wait would start the next
    // screenshot's run as soon as the pull ends, well within 700 ms.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(count_calls(dir, screenshot), 1u) << "the early key did not end the wait";
    tap_key(d(), "b");
    EXPECT_TRUE(wait_until([&] { return count_calls(dir, screenshot) >= 2; }, 5s));
}

// Pressed while the first screenshot is still being taken, at most half a
// second before the wait begins: that key ends the wait.
TEST_F(Startup, AKeyPressedHalfASecondBeforeTheWaitEndsIt) {
    dir.phone({{"screencap_delay_ms", "500"}});
    program app(dir, x);
    window_info w = main_window();
    ASSERT_NE(w.id, 0u);
    ASSERT_EQ(count_calls(dir, pull), 0u) << "the first screenshot is still being taken";
    pointer_to(d(), w, 200, 500);
    tap_key(d(), "a");
    EXPECT_TRUE(wait_until([&] { return count_calls(dir, screenshot) >= 2; }, 5s)) << "mirroring started";
    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(5s), 0);
}

TEST_F(Startup, ClosingOnTheTipScreenEndsTheRunCleanly) {
    program app(dir, x);
    window_info w = main_window();
    ASSERT_TRUE(wait_until([&] { return count_calls(dir, pull) == 1; }, 10s));
    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(5s), 0);
    EXPECT_EQ(count_calls(dir, remove_on_phone), 1u);
    EXPECT_FALSE(file_exists(dir.file("res/1.png")));
    EXPECT_FALSE(file_exists(dir.file("tool/phone/sdcard/android/1.png")));
}

TEST_F(Startup, SizeAnswerWithoutASizeRunsTheFallback) {
    dir.phone({{"wm_size", "Physical size: unknown\\n"}});
    program app(dir, x);
    window_info w = main_window();
    ASSERT_NE(w.id, 0u);
    EXPECT_EQ(w.width, 562);
    EXPECT_EQ(w.height, 1000);
    ASSERT_TRUE(wait_until([&] { return count_calls(dir, pull) == 1; }, 10s));
    EXPECT_EQ(dir.calls()[0], wm_size);
    EXPECT_EQ(dir.calls()[1], fallback);
    EXPECT_EQ(app.standard_output(), "10801920");
    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(5s), 0);
}

TEST_F(Startup, AZeroSizeStillOpensAWindowAndRunsOn) {
    dir.phone({{"wm_size", "Physical size: 0x1920\\n"}, {"dumpsys", "    mUnrestrictedScreen=(0,0) 0x0\\n"}});
    program app(dir, x);
    window_info w = main_window();
    ASSERT_NE(w.id, 0u);
    EXPECT_EQ(w.width, 1);
    EXPECT_EQ(w.height, 1);
    ASSERT_TRUE(wait_until([&] { return count_calls(dir, pull) == 1; }, 10s));
    tap_key(d(), "a");
    EXPECT_TRUE(wait_until([&] { return count_calls(dir, screenshot) >= 2; }, 5s));
    request_close(d(), w.id);
    EXPECT_EQ(app.wait_exit(5s), 0);
}

// Without a display neither a window nor a dialog can be shown: the program
// says so and ends, with code 2 where it needed the window and with the
// failure path's 1 where it needed the dialogs.
TEST(NoDisplay, ThePlaceOfTheWindowOrDialogIsReported) {
    for (const auto& [plugged, code] : {std::pair<const char*, int>{"1", 2}, {"0", 1}}) {
        run_dir dir;
        dir.phone({{"plugged", plugged}});
        const std::string command =
            "cd " + dir.path() + " && env -u DISPLAY -u WAYLAND_DISPLAY " + MIRROTAP_BINARY + " >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), code) << "plugged=" << plugged;
        EXPECT_NE(read_file(dir.file("err.txt")).find("no display"), std::string::npos)
            << read_file(dir.file("err.txt"));
    }
}

}  // namespace
