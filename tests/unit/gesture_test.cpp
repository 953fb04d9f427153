/*
 * Checks how presses, releases and wheel messages become adb input commands, down to the exact
 * text. The tests follow the input code's own order: note_press and note_release update a
 * gesture_state, decide_gesture picks a gesture from it and the message, and format_gesture writes
 * the command. Most clicks come from a table run through one parameterized test; separate tests
 * cover fractional scales, the wheel, arming and the length limit. Window pixels are multiplied by
 * the scale, so most expected numbers are twice the input.
 */
#include <gtest/gtest.h>

#include <string>

#include "input/gesture.h"

namespace {

const char* const prefix = ".\\tool\\adb shell input";

// Returning the array builds a std::string from it, so the text is copied before the local buffer
// goes away.
std::string command_for(gesture g, const gesture_state& state, int pointer_x, int pointer_y, double pi, int height) {
    char command[command_size];
    format_gesture(command, prefix, g, state, pointer_x, pointer_y, pi, height);
    return command;
}

// A press and its release with the given button, then what the release sends
// with the pointer where the release left it.
std::string click(mouse_button button, int x0, int y0, long hold_ms, int x1, int y1, double pi = 2.0,
                  int height = 1920) {
    // Only the difference between the two times matters for the hold: 80 ms gives 5000 and 5080.
    // The release must be noted before the decision, because it arms the state and sets long_press
    // and moved. An empty result means that no gesture was chosen.
    gesture_state state;
    note_press(state, 5000, x0, y0);
    note_release(state, 5000 + hold_ms, x1, y1);
    const gesture g = decide_gesture(state, mouse_msg{mouse_msg_up, button});
    if (g == gesture::none) return "";
    return command_for(g, state, x1, y1, pi, height);
}

// A std::string, so that the expected texts can be joined with +. It must stay above click_cases,
// whose entries are built from it in order of definition.
const std::string p = prefix;

struct click_case {
    const char* name;
    mouse_button button;
    int x0, y0;
    long hold_ms;
    int x1, y1;
    std::string expected;
};

// Expected texts are compared byte for byte, so the double spaces before 130, 26 and some
// keyevents are part of them. Moved means further right or further down than the press; a pointer
// that went left or up counts as unmoved. Taps use the release point, so 99 gives 198, while a
// long press repeats the press point.
const click_case click_cases[] = {
    {"left short unmoved taps", mouse_button_left, 100, 200, 80, 100, 200, p + " tap 200.000000 400.000000"},
    {"left short moved drags", mouse_button_left, 100, 200, 300, 150, 260,
     p + " swipe 200.000000 400.000000 300.000000 520.000000  130"},
    {"left long unmoved presses long", mouse_button_left, 100, 200, 1500, 100, 200,
     p + " swipe 200.000000 400.000000 200.000000 400.000000 1500"},
    {"left long moved taps", mouse_button_left, 100, 200, 1500, 150, 260, p + " tap 300.000000 520.000000"},
    {"hold of exactly one second is short", mouse_button_left, 100, 200, 1000, 100, 200,
     p + " tap 200.000000 400.000000"},
    // The duration is the hold time in seconds times 1000, truncated: 1.001 s
    // comes to 1000.9999... and is sent as 1000.
    {"hold just over a second is long", mouse_button_left, 100, 200, 1001, 100, 200,
     p + " swipe 200.000000 400.000000 200.000000 400.000000 1000"},
    {"one pixel right is moved", mouse_button_left, 100, 200, 50, 101, 200,
     p + " swipe 200.000000 400.000000 202.000000 400.000000  130"},
    {"one pixel down is moved", mouse_button_left, 100, 200, 50, 100, 201,
     p + " swipe 200.000000 400.000000 200.000000 402.000000  130"},
    {"one pixel left is not moved", mouse_button_left, 100, 200, 50, 99, 200, p + " tap 198.000000 400.000000"},
    {"one pixel up is not moved", mouse_button_left, 100, 200, 50, 100, 199, p + " tap 200.000000 398.000000"},
    {"up and left held long presses at the press point", mouse_button_left, 100, 200, 2500, 40, 30,
     p + " swipe 200.000000 400.000000 200.000000 400.000000 2500"},
    {"release outside the window is sent unchanged", mouse_button_left, 10, 10, 100, 700, 1200,
     p + " swipe 20.000000 20.000000 1400.000000 2400.000000  130"},
    {"negative release point", mouse_button_left, 10, 10, 100, -30, -5, p + " tap -60.000000 -10.000000"},
    {"right short is back", mouse_button_right, 100, 200, 100, 100, 200, p + " keyevent 4"},
    {"right long unmoved is power", mouse_button_right, 100, 200, 1200, 100, 200, p + " keyevent  26"},
    {"right long moved is back", mouse_button_right, 100, 200, 1200, 101, 200, p + " keyevent 4"},
    {"right short moved is back", mouse_button_right, 100, 200, 100, 150, 250, p + " keyevent 4"},
    {"middle short is home", mouse_button_mid, 100, 200, 100, 100, 200, p + "  keyevent  3"},
    {"middle short moved is home", mouse_button_mid, 100, 200, 100, 150, 250, p + "  keyevent  3"},
    {"middle long is a long home", mouse_button_mid, 100, 200, 1200, 100, 200, p + "  keyevent --longpress 3"},
    {"middle long moved is a long home", mouse_button_mid, 100, 200, 1200, 180, 290, p + "  keyevent --longpress 3"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// click_case. Failures then show the case's name instead of its raw bytes.
void PrintTo(const click_case& c, std::ostream* out) { *out << c.name; }

class Clicks : public ::testing::TestWithParam<click_case> {};

TEST_P(Clicks, SendTheCommand) {
    const click_case& c = GetParam();
    EXPECT_EQ(click(c.button, c.x0, c.y0, c.hold_ms, c.x1, c.y1), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Gestures, Clicks, ::testing::ValuesIn(click_cases),
                         [](const ::testing::TestParamInfo<click_case>& info) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the names must differ: "right short is back" becomes
                             // right_short_is_back. Two cases that differ only in punctuation
                             // would clash.
                             for (const char* q = info.param.name; *q; ++q) name += isalnum(*q) ? *q : '_';
                             return name;
                         });

TEST(Clicks, FractionalScale) {
    // The scale is 1.92, so 281 gives 539.52 and 640 gives 1228.8. This catches a scale rounded to
    // a whole number, which the table at 2.0 cannot.
    const double pi = 1920.0 / 1000.0;
    EXPECT_EQ(click(mouse_button_left, 281, 500, 60, 281, 500, pi), p + " tap 539.520000 960.000000");
    EXPECT_EQ(click(mouse_button_left, 281, 500, 60, 300, 640, pi),
              p + " swipe 539.520000 960.000000 576.000000 1228.800000  130");
    EXPECT_EQ(click(mouse_button_left, 3, 7, 1234, 3, 7, pi), p + " swipe 5.760000 13.440000 5.760000 13.440000 1234");
}

TEST(Wheel, SendsOnlyWholeNotchesAfterARelease) {
    gesture_state state;
    // Before the first release nothing is sent.
    EXPECT_EQ(decide_gesture(state, mouse_msg{mouse_msg_wheel, mouse_button_none, 120}), gesture::none);
    note_press(state, 100, 10, 10);
    note_release(state, 150, 10, 10);
    EXPECT_EQ(decide_gesture(state, mouse_msg{mouse_msg_wheel, mouse_button_none, 120}), gesture::wheel_down);
    EXPECT_EQ(decide_gesture(state, mouse_msg{mouse_msg_wheel, mouse_button_none, -120}), gesture::wheel_up);
    // Only exactly 120 and -120 count as a notch; two notches reported at once as 240 send
    // nothing, like the partial steps.
    for (int delta : {0, 1, 60, 119, 121, 240, -240, -121, -119})
        EXPECT_EQ(decide_gesture(state, mouse_msg{mouse_msg_wheel, mouse_button_none, delta}), gesture::none) << delta;
    // The swipe starts at the pointer, not at the press point 10, 10, and its length is the height
    // divided by the scale: 1920 / 2.0 = 960, so 400 becomes 1360 downwards and -560 upwards. At
    // 1.92 it is 1000, from 384 to 1384. The end is not held within the screen.
    EXPECT_EQ(command_for(gesture::wheel_down, state, 100, 200, 2.0, 1920),
              p + " swipe 200.000000 400.000000 200.000000 1360.000000");
    EXPECT_EQ(command_for(gesture::wheel_up, state, 100, 200, 2.0, 1920),
              p + " swipe 200.000000 400.000000 200.000000 -560.000000");
    EXPECT_EQ(command_for(gesture::wheel_down, state, 100, 200, 1.92, 1920),
              p + " swipe 192.000000 384.000000 192.000000 1384.000000");
    // Between a press and its release nothing is sent.
    note_press(state, 200, 10, 10);
    EXPECT_EQ(decide_gesture(state, mouse_msg{mouse_msg_wheel, mouse_button_none, 120}), gesture::none);
}

TEST(Arming, NothingBeforeTheFirstReleaseNorBetweenPressAndRelease) {
    gesture_state state;
    // A fresh state is not armed, so even a button release decides nothing until note_release has
    // been called.
    for (mouse_msg_kind kind : {mouse_msg_move, mouse_msg_up, mouse_msg_down, mouse_msg_none})
        EXPECT_EQ(decide_gesture(state, mouse_msg{kind, mouse_button_left}), gesture::none);
    note_press(state, 0, 1, 1);
    EXPECT_EQ(decide_gesture(state, mouse_msg{mouse_msg_down, mouse_button_left}), gesture::none);
    note_release(state, 10, 1, 1);
    // Arming alone is not enough: a move sends nothing even after a release, while the button
    // message on the next line does.
    EXPECT_EQ(decide_gesture(state, mouse_msg{mouse_msg_move, mouse_button_none}), gesture::none);
    EXPECT_EQ(decide_gesture(state, mouse_msg{mouse_msg_up, mouse_button_left}), gesture::tap);
}

TEST(Arming, AReleaseIsMeasuredAgainstTheLatestPress) {
    gesture_state state;
    note_press(state, 1000, 50, 50);  // left
    note_press(state, 2500, 80, 90);  // right, while left is held
    // Against the right press this is 100 ms without movement. Against the left one it would be
    // 1600 ms and moved, so the two checks below tell the presses apart.
    note_release(state, 2600, 80, 90);
    EXPECT_FALSE(state.long_press);
    EXPECT_FALSE(state.moved);
    // A release does not clear the stored press: 3700 - 2500 is 1200 ms, so the hold is long and
    // 1.2 s. From the left press it would be 2.7 s.
    note_release(state, 3700, 80, 90);  // the left release, measured against the right press
    EXPECT_TRUE(state.long_press);
    EXPECT_DOUBLE_EQ(state.hold_time, 1.2);
}

TEST(Bound, CommandsNeverPassOneHundredBytes) {
    gesture_state state;
    note_press(state, 0, -99999, -99999);
    note_release(state, 2147483000, -99999, -99999);
    char command[command_size];
    // Close to the longest command: 22 characters of prefix, 7 for the word swipe with its spaces,
    // four coordinates of 14 such as -199998.000000, three spaces between them, and a space with
    // the ten digits 2147483000. That makes 99, which with the terminating null fills a hundred
    // bytes.
    format_gesture(command, prefix, gesture::long_press_swipe, state, 0, 0, 2.0, 1920);
    EXPECT_LT(std::string(command).size(), command_size);
    // A scale of 1e300 gives coordinates of some three hundred digits. The text must be cut to the
    // buffer with room for the null, and its beginning must stay intact, which rfind from position
    // 0 tests.
    format_gesture(command, prefix, gesture::drag_swipe, state, 0, 0, 1e300, 1920);
    EXPECT_EQ(std::string(command).size(), command_size - 1);
    EXPECT_EQ(std::string(command).rfind(p + " swipe ", 0), 0u);
}

}  // namespace
