// Closing: one WM_DELETE_WINDOW after a while of mirroring ends the run, with
// no window manager to help, on a full-height window of a tall phone whose
// screenshots are slow, in the middle of a wide screen: the pointer moved
// into the window, a key pressed, six screenshots, and the close.
#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e/harness.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// How the key that ends the tip screen reaches the window.
enum class key_way {
    focused,       // the window given the focus, then the key
    under_pointer  // no focus given: the server's pointer-root focus
};

struct close_case {
    const char* name;
    key_way way;
};

void PrintTo(const close_case& c, std::ostream* out) { *out << c.name; }

const close_case close_cases[] = {
    {"KeyOnTheFocusedWindow", key_way::focused},
    {"KeyUnderThePointer", key_way::under_pointer},
};

class OneClose : public ::testing::TestWithParam<close_case> {};

TEST_P(OneClose, AfterMirroringWithNoManagerEndsTheRun) {
    const close_case& c = GetParam();
    x_server x(1920, 1080);
    run_dir dir;
    dir.phone({{"width", "1080"}, {"height", "2400"}, {"screencap_delay_ms", "300"}});
    program app(dir, x);
    Display* d = x.display();
    const window_info w = find_window(d, "Mirrotap", 20s);
    ASSERT_NE(w.id, 0u) << "the window";
    ASSERT_TRUE(wait_until([&] { return count_calls_starting(dir, pull_on_device) >= 1; }, 20s))
        << "the tip screen's screenshot";
    pointer_to(d, w, -100, w.height / 2);  // from beside the window into it
    pointer_to(d, w, w.width / 2, w.height / 2);
    if (c.way == key_way::focused) focus(d, w.id);
    tap_key(d, "a");
    // About two seconds of mirroring: six more screenshots begun.
    ASSERT_TRUE(wait_until([&] { return count_calls_starting(dir, screenshot) >= 7; }, 30s)) << "mirroring";
    request_close(d, w.id);
    const int code = app.wait_exit(10s);
    if (code == -1) {
        request_close(d, w.id);
        ADD_FAILURE() << "the close was ignored; a second close " << (app.wait_exit(10s) == 0 ? "ended" : "didn't end")
                      << " the run";
        return;
    }
    EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(Closing, OneClose, ::testing::ValuesIn(close_cases),
                         [](const ::testing::TestParamInfo<close_case>& info) { return info.param.name; });

}  // namespace
