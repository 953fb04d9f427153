// The bridge's runs of the adb tool and the probe's command lines exactly as
// they are handed to the OS layer: program file and parameter text apart, the
// parameter text's leading blank included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "bridge/globals.h"
#include "bridge/probe.h"
#include "tests/exact/stand_ins.h"

namespace fs = std::filesystem;

namespace {

const std::string adb = ".\\tool\\adb";
const std::string size_command = ".\\tool\\adb shell wm size >.\\res\\phone.info";
// The pipe sits inside the double quotes, so grep runs in the phone's shell; the redirection
// stands outside them and is carried out on this side.
const std::string fallback_command =
    ".\\tool\\adb shell \"dumpsys window | grep mUnrestrictedScreen\" >.\\res\\phone.info";

// A working directory of its own with an empty res/, as the program has.
class Bridge : public ::testing::Test {
protected:
    // Taken when the fixture is constructed, before SetUp changes the directory, so TearDown can
    // return to it.
    fs::path before = fs::current_path();
    fs::path dir;

    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/mirrotap-exact-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::create_directories(dir / "res");
        // Relative paths such as .\res\phone.info resolve against the working directory, so each
        // test reads and writes under its own res.
        fs::current_path(dir);
        stand_in::clear();
    }
    void TearDown() override {
        // Leave the directory before deleting it; otherwise the process would be left with a
        // working directory that no longer exists.
        fs::current_path(before);
        fs::remove_all(dir);
    }
};

TEST_F(Bridge, ScreenshotThenPull) {
    updateCache();
    EXPECT_EQ(stand_in::hidden_runs(),
              (std::vector<stand_in::hidden_run>{{adb, " shell screencap -p /sdcard/android/1.png"},
                                                 {adb, " pull /sdcard/android/1.png .\\res"}}));
}

TEST_F(Bridge, RemovalOnThePhone) {
    deletCachePicFromPhone();
    EXPECT_EQ(stand_in::hidden_runs(), (std::vector<stand_in::hidden_run>{{adb, " shell rm /sdcard/android/1.png"}}));
}

TEST_F(Bridge, LocalCacheFileIsRemovedAndNothingElse) {
    std::ofstream(dir / "res" / "1.png") << "a screenshot";
    std::ofstream(dir / "res" / "phone.info") << "Physical size: 1080x1920\n";
    deletLocalCachePic();
    EXPECT_FALSE(fs::exists(dir / "res" / "1.png"));
    EXPECT_TRUE(fs::exists(dir / "res" / "phone.info"));
    deletLocalCachePic();  // no file: nothing happens
    // The removal went through neither of these two ways of starting a program.
    EXPECT_TRUE(stand_in::hidden_runs().empty());
    EXPECT_TRUE(stand_in::interpreter_commands().empty());
}

struct probe_case {
    const char* name;
    // Used up in order, one for each interpreter command: in NoSizeRunsTheFallback the size
    // command gets the first and the fallback the second.
    std::vector<stand_in::interpreter_answer> answers;
    std::vector<std::string> commands;
    bool result;
    // Expected after the call. The test passes in -1, so -1 means left untouched, while the 0, 0
    // of FallbackFails means both were overwritten although the call failed.
    int width, height;
};

const probe_case probe_cases[] = {
    {"SizeAnswered", {{0, "Physical size: 1080x1920\n"}}, {size_command}, true, 1080, 1920},
    {"SizeCommandFails", {{1, "error: no devices/emulators found\n"}}, {size_command}, false, -1, -1},
    {"NoSizeRunsTheFallback",
     {{0, "Physical size: unknown\n"}, {0, "    mUnrestrictedScreen=(0,0) 1080x1920\n"}},
     {size_command, fallback_command},
     true,
     1080,
     1920},
    {"FallbackFails", {{0, "\n"}, {1, ""}}, {size_command, fallback_command}, false, 0, 0},
};

// Found by GoogleTest through argument-dependent lookup, so a failure shows the case's name and
// not its raw bytes.
void PrintTo(const probe_case& c, std::ostream* out) { *out << c.name; }

class Probe : public Bridge, public ::testing::WithParamInterface<probe_case> {
protected:
    void SetUp() override {
        Bridge::SetUp();
        win_height = 1000;
    }
    void TearDown() override {
        Bridge::TearDown();
        // A global outlives the fixture; putting it back keeps a changed scale from leaking into
        // later tests.
        screen_pi = 2.0;
    }
};

TEST_P(Probe, RunsTheseCommandLines) {
    const probe_case& c = GetParam();
    // Has to come after SetUp, whose clear() also drops the scripted answers.
    stand_in::answer_commands(c.answers);
    int width = -1, height = -1;
    ::testing::internal::CaptureStdout();  // the fallback pass echoes its digits
    const bool answered = repareDeviceWidthAndHeight(width, height);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(stand_in::interpreter_commands(), c.commands);
    EXPECT_EQ(answered, c.result);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_TRUE(stand_in::hidden_runs().empty());
}

INSTANTIATE_TEST_SUITE_P(Exact, Probe, ::testing::ValuesIn(probe_cases),
                         [](const ::testing::TestParamInfo<probe_case>& info) { return info.param.name; });

}  // namespace
