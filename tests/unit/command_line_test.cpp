/*
 * Splits command lines into arguments and turns Windows paths into native ones, comparing each
 * result with one written by hand. Both functions work on plain text, and no program is started.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/command_line.h"
#include "platform/os/os.h"

namespace {

using args = std::vector<std::string>;

TEST(SplitCommandLine, WindowsRules) {
    // Empty or blank text gives no argument, while a pair of quotes gives one empty argument.
    // Inside quotes a doubled quote stands for one. Two backslashes before a quote become one and
    // the quote still counts, but a single backslash makes the quote literal.
    const struct {
        const char* text;
        args expected;
    } cases[] = {
        {" shell screencap -p /sdcard/android/1.png", {"shell", "screencap", "-p", "/sdcard/android/1.png"}},
        {" pull /sdcard/android/1.png ./res", {"pull", "/sdcard/android/1.png", "./res"}},
        {"./tool/adb shell input swipe 1.000000 2.000000 3.000000 4.000000  130",
         {"./tool/adb", "shell", "input", "swipe", "1.000000", "2.000000", "3.000000", "4.000000", "130"}},
        {"./tool/adb shell  keyevent  3", {"./tool/adb", "shell", "keyevent", "3"}},
        {"shell \"dumpsys window | grep mUnrestrictedScreen\"", {"shell", "dumpsys window | grep mUnrestrictedScreen"}},
        {"", {}},
        {"   \t ", {}},
        {"a\"\"b", {"ab"}},
        {"\"\"", {""}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\b", {"a\\b"}},
        {"\"unterminated quote", {"unterminated quote"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_command_line(c.text), c.expected) << c.text;
}

TEST(NativePath, BackslashesBecomeSlashes) {
    // Whole command lines are converted too, with blanks, quotes and redirections left as they
    // were.
    EXPECT_EQ(os_native_path(".\\tool\\adb"), "./tool/adb");
    EXPECT_EQ(os_native_path(" pull /sdcard/android/1.png .\\res"), " pull /sdcard/android/1.png ./res");
    EXPECT_EQ(os_native_path(".\\tool\\adb shell \"dumpsys window | grep mUnrestrictedScreen\" >.\\res\\phone.info"),
              "./tool/adb shell \"dumpsys window | grep mUnrestrictedScreen\" >./res/phone.info");
    EXPECT_EQ(os_native_path("no backslash"), "no backslash");
}

}  // namespace
