// The input loop as it runs, with the kit's mouse calls played from a script
// and the OS layer recording: each gesture's command line exactly as it is
// handed over to be started, prefix and blanks included.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "bridge/globals.h"
#include "input/input_loop.h"
#include "tests/exact/stand_ins.h"

namespace {

using stand_in::position;
using stand_in::scripted_message;

mouse_msg message(mouse_msg_kind kind, mouse_button button = mouse_button_none, int wheel = 0) {
    mouse_msg m;
    m.kind = kind;
    m.button = button;
    m.wheel = wheel;
    return m;
}

scripted_message press(mouse_button button, position at, long ms) {
    return {message(mouse_msg_down, button), ms, {at}};
}

// A release at `at`; a later read of the pointer in the same pass finds it at `then`.
scripted_message release(mouse_button button, position at, long ms, position then) {
    return {message(mouse_msg_up, button), ms, {at, then}};
}
scripted_message release(mouse_button button, position at, long ms) { return release(button, at, ms, at); }

scripted_message wheel(int delta, position pointer) {
    return {message(mouse_msg_wheel, mouse_button_none, delta), 0, {pointer}};
}

// A message that arrived while the one before it was being handled.
scripted_message early(scripted_message m) {
    m.queued_early = true;
    return m;
}

constexpr mouse_button left = mouse_button_left, right = mouse_button_right, middle = mouse_button_mid;

struct loop_case {
    const char* name;
    double pi;
    int phone_height;
    std::vector<scripted_message> script;
    std::vector<std::string> started;
};

const loop_case loop_cases[] = {
    // A tap goes where the pointer is when the command is made, read anew
    // after the release point: here it has moved on by then.
    {"LeftClickTapsAtThePointerReadAnew",
     2.0,
     1920,
     {press(left, {100, 200}, 5000), release(left, {100, 200}, 5080, {104, 207})},
     {".\\tool\\adb shell input tap 208.000000 414.000000"}},
    {"LeftDragSwipesIn130ms",
     2.0,
     1920,
     {press(left, {100, 200}, 5000), release(left, {150, 260}, 5130, {160, 270})},
     {".\\tool\\adb shell input swipe 200.000000 400.000000 300.000000 520.000000  130"}},
    {"LeftHeldLongPressesForTheHold",
     2.0,
     1920,
     {press(left, {100, 200}, 5000), release(left, {100, 200}, 6500)},
     {".\\tool\\adb shell input swipe 200.000000 400.000000 200.000000 400.000000 1500"}},
    {"LeftHeldLongAndMovedTapsAtThePointerReadAnew",
     2.0,
     1920,
     {press(left, {100, 200}, 5000), release(left, {150, 260}, 6500, {151, 262})},
     {".\\tool\\adb shell input tap 302.000000 524.000000"}},
    {"RightHeldLongIsPower",
     2.0,
     1920,
     {press(right, {100, 200}, 5000), release(right, {100, 200}, 6200)},
     {".\\tool\\adb shell input keyevent  26"}},
    {"RightClickIsBack",
     2.0,
     1920,
     {press(right, {100, 200}, 5000), release(right, {100, 200}, 5100)},
     {".\\tool\\adb shell input keyevent 4"}},
    {"MiddleHeldLongIsALongHome",
     2.0,
     1920,
     {press(middle, {100, 200}, 5000), release(middle, {120, 230}, 6200)},
     {".\\tool\\adb shell input  keyevent --longpress 3"}},
    // The message after a short middle click is dropped: the right press
    // goes unseen, so its release is measured from the middle press, 1.15 s.
    {"MiddleClickIsHomeAndSwallowsTheNextMessage",
     2.0,
     1920,
     {press(middle, {100, 200}, 5000), release(middle, {100, 200}, 5100), press(right, {100, 200}, 5200),
      release(right, {100, 200}, 6150)},
     {".\\tool\\adb shell input  keyevent  3", ".\\tool\\adb shell input keyevent  26"}},
    // Notches count only after a release and before the next press, and only
    // whole ones; each is sent at the pointer read anew.
    {"WheelNotchesSwipeFromThePointerAfterARelease",
     2.0,
     1920,
     {wheel(120, {10, 10}), press(left, {100, 200}, 5000), wheel(120, {10, 10}), release(left, {100, 200}, 5060),
      wheel(120, {100, 200}), wheel(-120, {120, 240}), wheel(240, {100, 200}), wheel(60, {100, 200})},
     {".\\tool\\adb shell input tap 200.000000 400.000000",
      ".\\tool\\adb shell input swipe 200.000000 400.000000 200.000000 1360.000000",
      ".\\tool\\adb shell input swipe 240.000000 480.000000 240.000000 -480.000000"}},
    // The flush before each wait drops what piled up while the last message
    // was being handled: two notches of a fast spin, and a press.
    {"TheFlushDropsWhatArrivedWhileTheLastMessageWasHandled",
     2.0,
     1920,
     {press(left, {100, 200}, 5000), release(left, {100, 200}, 5080), early(wheel(120, {100, 200})),
      early(wheel(120, {100, 200})), wheel(-120, {120, 240}), early(press(left, {10, 10}, 5300)),
      wheel(120, {100, 200})},
     {".\\tool\\adb shell input tap 200.000000 400.000000",
      ".\\tool\\adb shell input swipe 240.000000 480.000000 240.000000 -480.000000",
      ".\\tool\\adb shell input swipe 200.000000 400.000000 200.000000 1360.000000"}},
    {"FractionalScale",
     1920 / 1000.0,
     1920,
     {press(left, {281, 500}, 5000), release(left, {281, 500}, 5060), wheel(120, {100, 200}),
      press(left, {281, 500}, 7000), release(left, {300, 640}, 7100)},
     {".\\tool\\adb shell input tap 539.520000 960.000000",
      ".\\tool\\adb shell input swipe 192.000000 384.000000 192.000000 1384.000000",
      ".\\tool\\adb shell input swipe 539.520000 960.000000 576.000000 1228.800000  130"}},
    // Beyond the window's edges while it holds the mouse: sent as they are.
    {"ReleaseOutsideTheWindow",
     2.0,
     1920,
     {press(left, {10, 10}, 5000), release(left, {-30, -5}, 5100)},
     {".\\tool\\adb shell input tap -60.000000 -10.000000"}},
};

void PrintTo(const loop_case& c, std::ostream* out) { *out << c.name; }

class InputLoop : public ::testing::TestWithParam<loop_case> {};

TEST_P(InputLoop, StartsExactlyTheseCommandLines) {
    const loop_case& c = GetParam();
    stand_in::clear();
    stand_in::play(c.script);
    screen_pi = c.pi;
    respongYourRequset(c.phone_height);
    screen_pi = 2.0;
    EXPECT_EQ(stand_in::detached_starts(), c.started);
    EXPECT_TRUE(stand_in::hidden_runs().empty());
    EXPECT_TRUE(stand_in::interpreter_commands().empty());
}

INSTANTIATE_TEST_SUITE_P(Exact, InputLoop, ::testing::ValuesIn(loop_cases),
                         [](const ::testing::TestParamInfo<loop_case>& info) { return info.param.name; });

}  // namespace
