// The kit's mouse queue as the input loop uses it, with the real kit's window
// on a private X server and real pointer events (XTest): the flush after a
// message drops what came while that message was handled, and keeps what had
// come while the caller waited, behind the message it got. Each step waits
// until the window thread has queued the events it sent: the pointer position
// that it records shows the last move of a step.
//
// The kit runs in a child process (a death test's), which ends at once when
// it is done: its window thread would otherwise see the X server go away.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kit/graphics.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/input_calls.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

const char* const title = "MouseQueue";

std::string text(const mouse_msg& m) {
    const char* kinds[] = {"none", "press", "release", "move", "wheel"};
    return std::string(kinds[m.kind]) + " at " + std::to_string(m.x) + "," + std::to_string(m.y);
}

// The queue's steps; empty when each message came as it should, else which one didn't.
std::string steps(Display* d, const window_info& w) {
    // Moves the pointer and waits until the window thread has queued that
    // move, and so every event sent before it.
    const auto move = [&](int x, int y) {
        pointer_to(d, w, x, y);
        return wait_until(
            [&] {
                int qx = -1, qy = -1;
                mousepos(&qx, &qy);
                return qx == x && qy == y;
            },
            5s);
    };
    std::string failure;
    const auto next = [&](const std::string& expected, const char* why) {
        const std::string got = text(getmouse());
        if (got != expected) failure = std::string(why) + ": " + got + ", not " + expected;
        return failure.empty();
    };
    if (!move(10, 10)) return "the first move was not queued";
    flushmouse();  // nothing was taken yet: everything goes

    // Handling a message: a press and a move come meanwhile, and the flush
    // drops both.
    if (!move(20, 20) || !next("move at 20,20", "the first message")) return failure + " (or no move)";
    button(d, left_button, true);
    move(30, 30);
    flushmouse();
    move(40, 40);
    if (!next("move at 40,40", "what came while a message was handled is dropped")) return failure;

    // Waiting: a release and two moves come before the caller takes the first
    // of them; after that one is handled, the flush keeps the other two. The
    // move after the flush comes next where a flush dropped them.
    flushmouse();
    button(d, left_button, false);
    pointer_to(d, w, 50, 50);
    move(60, 60);
    if (!next("release at 40,40", "the first that came while the caller waited")) return failure;
    flushmouse();
    move(70, 70);
    if (!next("move at 50,50", "what came while the caller waited stays")) return failure;

    // And while that move is handled, a press comes, which the flush drops.
    button(d, left_button, true);
    move(80, 80);
    flushmouse();
    if (!next("move at 60,60", "the second that came while the caller waited")) return failure;
    flushmouse();
    if (!next("move at 70,70", "the move after the flush")) return failure;
    flushmouse();
    button(d, left_button, false);
    move(90, 90);
    if (!next("release at 80,80", "a press that came while a message was handled is dropped")) return failure;
    return "";
}

void run_the_kit(const x_server& x) {
    setenv("DISPLAY", x.name().c_str(), 1);
    initgraph(300, 200, INIT_CLOSE_REQUEST_ONLY);
    setcaption(title);
    // A connection of the child's own: the parent's stays the parent's.
    Display* d = XOpenDisplay(x.name().c_str());
    const window_info w = d ? find_window(d, title, 10s) : window_info{};
    const std::string failure = w.id ? steps(d, w) : "the kit's window did not show";
    std::fprintf(stderr, "%s\n", failure.empty() ? "each message came as it should" : failure.c_str());
    std::_Exit(failure.empty() ? 0 : 1);
}

TEST(MouseQueue, TheFlushDropsWhatCameWhileAMessageWasHandledAndKeepsWhatCameWhileTheCallerWaited) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child needs the X server and the connection as they are
    x_server x(1280, 1000);
    EXPECT_EXIT(run_the_kit(x), ::testing::ExitedWithCode(0), "each message came as it should");
}

}  // namespace
