// The simulated phone, run as the program runs it: copied to <tmp>/tool/adb
// and started as ./tool/adb from <tmp>. PHONESIM names the built binary.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tools/phonesim/adb_wire.h"

// Handed to posix_spawn, so the simulated phone inherits the test's environment.
extern char** environ;

namespace fs = std::filesystem;
using args_t = std::vector<std::string>;
using namespace std::string_literals;

namespace {

// The path as the phone sees it. On disk the file lies below the state folder, at
// sdcard/android/1.png, where device_file reads it.
const std::string shot = "/sdcard/android/1.png";
const args_t screencap = {"shell", "screencap", "-p", shot};
const args_t pull = {"pull", shot, "./res"};
const std::string unplugged = "error: no devices/emulators found\n";

// `status` stays -1 when the program couldn't be started or was ended by a signal, so it can't be
// mistaken for an exit code.
struct result {
    int status = -1;
    std::string out;
    std::string err;
};

// A program that has been started, with the files its two output streams go to. finish() reaps it
// and reads them.
struct process {
    pid_t pid = -1;
    fs::path out;
    fs::path err;
};

// Four bytes per pixel, row after row. In an image 540 wide, (300, 100) starts at byte (100 * 540
// + 300) * 4 = 217200. at() doesn't check its coordinates, so they must lie inside the image.
struct image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    bool at(int x, int y, bool (*test)(const uint8_t*)) const {
        return test(&rgba[(static_cast<size_t>(y) * width + x) * 4]);
    }
};

struct pixel {
    int x;
    int y;
};

// The limits leave room for slightly different shades, yet no pixel can pass both tests: red needs
// a green part below 60, green one above 200.
bool is_red(const uint8_t* p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }
bool is_green(const uint8_t* p) { return p[1] > 200 && p[0] < 60 && p[2] < 60; }

std::string read_file(const fs::path& file) {
    // A file that doesn't exist reads as an empty string, which several tests and the wait for the
    // device's port rely on.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so a program started next finds the
// whole text.
void write_file(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// A steady clock, unaffected by changes to the time of day. Stamps in calls.log are compared with
// these values directly, so they must be milliseconds of the same clock.
double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Decodes with libpng after checking that the file itself is 8-bit RGBA.
bool decode(const std::string& bytes, image& out) {
    // 33 bytes are the 8-byte signature and the complete IHDR chunk of 25, so reading bytes 24 and
    // 25 below stays within the data.
    if (bytes.size() < 33 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
    if (bytes[24] != 8 || bytes[25] != 6) return false;  // bit depth, colour type RGBA
    png_image info{};
    // libpng's simplified reader wants a zeroed structure with the version filled in before the
    // first call.
    info.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&info, bytes.data(), bytes.size())) return false;
    // Set after the header has been read and before the size is computed, because PNG_IMAGE_SIZE
    // depends on the format asked for.
    info.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(info.width);
    out.height = static_cast<int>(info.height);
    out.rgba.resize(PNG_IMAGE_SIZE(info));
    bool ok = png_image_finish_read(&info, nullptr, out.rgba.data(), 0, nullptr) != 0;
    png_image_free(&info);
    return ok;
}

// Goes through the image row by row. An empty result means that no pixel passes, and an image of
// size zero gives that too.
std::vector<pixel> pixels_where(const image& img, bool (*test)(const uint8_t*)) {
    std::vector<pixel> found;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            if (img.at(x, y, test)) found.push_back({x, y});
        }
    }
    return found;
}

// Gives each test a folder of its own with the binary at tool/adb, a res folder for pulled files
// and an out folder for captured output. Tests write settings with configure(), run commands with
// run(), or with start() and finish() when several overlap, and then look at the files the phone
// left behind.
class Phonesim : public ::testing::Test {
protected:
    void SetUp() override {
        const char* binary = std::getenv("PHONESIM");
        // Skipping returns from SetUp with `root` still empty.
        if (!binary || !*binary) GTEST_SKIP() << "PHONESIM is not set";
        std::string pattern = (fs::temp_directory_path() / "phonesim_XXXXXX").string();
        // mkdtemp replaces the six X's in place, so `pattern` holds the real folder's name only
        // after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // Just the name: the folder is made by configure() or by the phone itself on its first
        // call.
        phone = root / "tool" / "phone";
        fs::create_directories(root / "tool");
        fs::create_directories(root / "res");
        fs::create_directories(root / "out");
        fs::copy_file(binary, root / "tool" / "adb");
    }

    void TearDown() override {
        // `root` is empty when SetUp stopped early, and then there is nothing to remove.
        if (!root.empty()) fs::remove_all(root);
    }

    // Replaces the whole settings file, so a setting given before and not repeated goes back to
    // its default.
    void configure(const std::string& settings) {
        fs::create_directories(phone);
        write_file(phone / "settings", settings);
    }

    // Returns without waiting, which lets tests have several calls under way. Each process
    // returned must be given to finish() or reaped by the caller.
    process start(const args_t& args, const std::string& argv0 = "./tool/adb", fs::path cwd = {}) {
        if (cwd.empty()) cwd = root;
        process p;
        // The running number keeps the output files of overlapping calls apart. The newest call's
        // files carry started - 1.
        std::string tag = std::to_string(started++);
        p.out = root / "out" / (tag + ".out");
        p.err = root / "out" / (tag + ".err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Actions are carried out in the child in the order added, before the program is looked
        // up, so a relative argv0 such as ./tool/adb is found from `cwd`.
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, p.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // posix_spawn takes pointers to non-const characters. They point into argv0 and args,
        // which live until the call has returned, and the list has to end with a null pointer.
        std::vector<char*> argv{const_cast<char*>(argv0.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // A pid of -1 marks the failed start, and finish() then reports status -1 without waiting.
        if (posix_spawn(&p.pid, argv0.c_str(), &actions, nullptr, argv.data(), environ) != 0) p.pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return p;
    }

    static result finish(const process& p) {
        result r;
        int status = 0;
        // Waiting comes before the files are read, so the output is complete. A program ended by a
        // signal doesn't pass WIFEXITED and keeps status -1.
        if (p.pid > 0 && waitpid(p.pid, &status, 0) == p.pid && WIFEXITED(status)) {
            r.status = WEXITSTATUS(status);
        }
        r.out = read_file(p.out);
        r.err = read_file(p.err);
        return r;
    }

    result run(const args_t& args) { return finish(start(args)); }

    std::vector<std::string> log_lines() {
        std::vector<std::string> lines;
        // Without a log file the stream fails at once and the list is empty.
        std::ifstream in(phone / "calls.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::string device_file() { return read_file(phone / "sdcard" / "android" / "1.png"); }

    // screencap, then pull into res/, as the program fetches a frame.
    std::string frame() {
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and can't be
        // used in a function that returns one.
        EXPECT_EQ(run(screencap).status, 0);
        EXPECT_EQ(run(pull).status, 0);
        return read_file(root / "res" / "1.png");
    }

    image screenshot() {
        image img;
        EXPECT_TRUE(decode(frame(), img));
        return img;
    }

    fs::path root;
    fs::path phone;
    // Counts the calls to start(), for naming their output files.
    int started = 0;
};

TEST_F(Phonesim, AnswersEachCommandLineAndLogsIt) {
    // `out` must match exactly, and so must `err` unless it is "?". `logged` is the command line
    // as calls.log should show it: an argument that is empty or holds blanks or quotes is put in
    // quotes, with inner quotes escaped.
    struct row {
        args_t args;
        int status;
        std::string out;
        std::string err;  // "?" for any non-empty message
        std::string logged;
    };
    // The rows share one phone and run in order. No row takes a screenshot, which is why pull and
    // rm find no file.
    const std::vector<row> rows = {
        {{"shell", "wm", "size"}, 0, "Physical size: 1080x1920\n", "", "shell wm size"},
        {{"shell", "dumpsys window | grep mUnrestrictedScreen"},
         0,
         "    mUnrestrictedScreen=(0,0) 1080x1920\n",
         "",
         "shell \"dumpsys window | grep mUnrestrictedScreen\""},
        {{"shell", "input", "tap", "400.000000", "-12.500000"}, 0, "", "", "shell input tap 400.000000 -12.500000"},
        {{"shell", "input", "swipe", "1", "2", "3000.5", "4"}, 0, "", "", "shell input swipe 1 2 3000.5 4"},
        {{"shell", "input", "swipe", "1", "2", "3", "4", "300"}, 0, "", "", "shell input swipe 1 2 3 4 300"},
        {{"shell", "input", "keyevent", "26"}, 0, "", "", "shell input keyevent 26"},
        {{"shell", "input", "keyevent", "4"}, 0, "", "", "shell input keyevent 4"},
        {{"shell", "input", "keyevent", "3"}, 0, "", "", "shell input keyevent 3"},
        {{"shell", "input", "keyevent", "--longpress", "3"}, 0, "", "", "shell input keyevent --longpress 3"},
        {pull, 1, "", "adb: error: failed to stat remote object '/sdcard/android/1.png': No such file or directory\n",
         "pull /sdcard/android/1.png ./res"},
        {{"shell", "rm", shot},
         1,
         "",
         "rm: /sdcard/android/1.png: No such file or directory\n",
         "shell rm /sdcard/android/1.png"},
        // Only the exact forms are understood.
        {{"shell", "wm size"}, 1, "", "?", "shell \"wm size\""},
        {{"shell", "dumpsys", "window"}, 1, "", "?", "shell dumpsys window"},
        {{"shell", "input", "tap", "1"}, 1, "", "?", "shell input tap 1"},
        {{"shell", "input", "tap", "1", "2", "3"}, 1, "", "?", "shell input tap 1 2 3"},
        {{"shell", "input", "tap", "x1", "2"}, 1, "", "?", "shell input tap x1 2"},
        {{"shell", "input", "tap", "nan", "2"}, 1, "", "?", "shell input tap nan 2"},
        {{"shell", "input", "swipe", "1", "2", "3", "4", "-5"}, 1, "", "?", "shell input swipe 1 2 3 4 -5"},
        {{"shell", "input", "keyevent", "99"}, 1, "", "?", "shell input keyevent 99"},
        {{"shell", "input", "keyevent", "--longpress", "4"}, 1, "", "?", "shell input keyevent --longpress 4"},
        {{"shell", "screencap", shot}, 1, "", "?", "shell screencap /sdcard/android/1.png"},
        {{"pull", shot}, 1, "", "?", "pull /sdcard/android/1.png"},
        {{"shell"}, 1, "", "?", "shell"},
        {{"devices"}, 1, "", "?", "devices"},
        {{}, 1, "", "?", ""},
        {{"", "a\"b c"}, 1, "", "?", "\"\" \"a\\\"b c\""},
    };
    // The stamp is followed by a blank or, for a call without arguments, by the end of the line.
    const std::regex stamp(R"(^(\d+\.\d{3})( |$))");
    for (size_t i = 0; i < rows.size(); ++i) {
        const row& c = rows[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + c.logged);
        double before = now_ms();
        result r = run(c.args);
        double after = now_ms();
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        if (c.err == "?") {
            EXPECT_FALSE(r.err.empty());
        } else {
            EXPECT_EQ(r.err, c.err);
        }
        std::vector<std::string> lines = log_lines();
        // Each call adds exactly one line, refused ones included, so after row i there are i + 1.
        ASSERT_EQ(lines.size(), i + 1);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(lines.back(), m, stamp)) << lines.back();
        double logged_at = std::stod(m[1]);
        // The stamp must fall between the two readings taken around the call, give or take a
        // millisecond.
        EXPECT_GE(logged_at, before - 1);
        EXPECT_LE(logged_at, after + 1);
        // Rebuilding the line from its own stamp and the expected text shows that nothing else is
        // on it.
        EXPECT_EQ(lines.back(), m[1].str() + (c.logged.empty() ? "" : " " + c.logged));
    }
}

TEST_F(Phonesim, UnpluggedRefusesEverythingButStillLogs) {
    // With the phone unplugged even a command it doesn't know, such as "devices", gets the message
    // about missing devices.
    configure("plugged=0\n");
    const std::vector<args_t> commands = {
        screencap, pull, {"shell", "wm", "size"}, {"shell", "input", "tap", "1", "2"}, {"devices"}};
    for (const args_t& args : commands) {
        result r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, unplugged);
    }
    EXPECT_EQ(log_lines().size(), commands.size());
    // The screencap was among the refused commands, so it must not have written a file.
    EXPECT_FALSE(fs::exists(phone / "sdcard" / "android" / "1.png"));

    // Settings are read afresh by every invocation: plugging in works at once.
    configure("plugged=1\n");
    // No process stays running between calls that would have to be told of the change.
    EXPECT_EQ(run({"shell", "wm", "size"}).status, 0);
}

TEST_F(Phonesim, ScreenshotPullsAsRgbaPngOfTheConfiguredSize) {
    configure("width=360\nheight=640\n");
    ASSERT_EQ(run(screencap).status, 0);
    std::string on_phone = device_file();
    result r = run(pull);
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    // Speed and duration vary from run to run, so just their form is checked. The byte count is
    // captured and compared with the size of the file on the phone.
    ASSERT_TRUE(std::regex_match(
        r.out, m,
        std::regex(
            R"(/sdcard/android/1\.png: 1 file pulled, 0 skipped\. \d+\.\d MB/s \((\d+) bytes in \d+\.\d{3}s\)\n)")))
        << r.out;
    EXPECT_EQ(std::stoul(m[1]), on_phone.size());

    std::string pulled = read_file(root / "res" / "1.png");
    // The copy must match byte for byte, not merely decode to the same picture.
    EXPECT_EQ(pulled, on_phone);
    image img;
    ASSERT_TRUE(decode(pulled, img));
    EXPECT_EQ(img.width, 360);
    EXPECT_EQ(img.height, 640);
    // Starting at 3 in steps of 4 visits the alpha bytes, which must all be opaque.
    for (size_t i = 3; i < img.rgba.size(); i += 4) ASSERT_EQ(img.rgba[i], 255) << "pixel " << i / 4;
    // No temporary file is left beside the pulled one.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "res"), fs::directory_iterator()), 1);

    EXPECT_EQ(run({"shell", "rm", shot}).status, 0);
    EXPECT_FALSE(fs::exists(phone / "sdcard" / "android" / "1.png"));
}

TEST_F(Phonesim, PullFailsWithoutLeavingAPartialFile) {
    // The phone needs a file to pull, or the failures below would come from the missing source and
    // not from the destination.
    ASSERT_EQ(run(screencap).status, 0);

    result missing = run({"pull", shot, "./nowhere"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("adb: error: ", 0), 0u) << missing.err;
    EXPECT_FALSE(fs::exists(root / "nowhere"));

    // A folder where the file should go: the rename over it must fail.
    fs::create_directories(root / "res" / "1.png" / "inside");
    result blocked = run(pull);
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err.rfind("adb: error: ", 0), 0u) << blocked.err;
    EXPECT_TRUE(fs::is_directory(root / "res" / "1.png" / "inside"));
    // One entry, the folder itself, so the temporary file has been removed after the failed
    // rename.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "res"), fs::directory_iterator()), 1);
}

// Later tests find taps and swipes by colour alone. That works as long as the pages themselves
// hold no pixel that passes is_red or is_green.
TEST_F(Phonesim, NoPageUsesTheMarkColours) {
    configure("width=540\nheight=960\n");
    const std::vector<args_t> to_page = {
        {"shell", "input", "keyevent", "3"}, {"shell", "input", "keyevent", "4"}, {"shell", "input", "keyevent", "26"}};
    for (const args_t& key : to_page) {
        SCOPED_TRACE(key.back());
        ASSERT_EQ(run(key).status, 0);
        image img = screenshot();
        EXPECT_TRUE(pixels_where(img, is_red).empty());
        EXPECT_TRUE(pixels_where(img, is_green).empty());
    }
}

TEST_F(Phonesim, TapLeavesARedDiscCentredOnThePoint) {
    // The counter is switched off here so that the picture holds nothing but the page and the
    // mark.
    configure("width=540\nheight=960\nshow_counter=0\n");
    ASSERT_EQ(run({"shell", "input", "tap", "100.000000", "200.000000"}).status, 0);
    std::vector<pixel> red = pixels_where(screenshot(), is_red);
    ASSERT_FALSE(red.empty());
    // Averaging the red pixels gives the disc's centre, and the largest distance from the tapped
    // point bounds its radius.
    double sx = 0, sy = 0, farthest = 0;
    for (const pixel& p : red) {
        sx += p.x;
        sy += p.y;
        farthest = std::max(farthest, std::hypot(p.x - 100.0, p.y - 200.0));
    }
    EXPECT_NEAR(sx / red.size(), 100.0, 0.5);
    EXPECT_NEAR(sy / red.size(), 200.0, 0.5);
    // 540 / 54 is 10, so about 314 red pixels are expected, with a tenth either way allowed for
    // the ragged edge.
    const double radius = 540 / 54;
    const double area = 3.14159265 * radius * radius;
    EXPECT_LE(farthest, radius + 0.5);
    EXPECT_NEAR(double(red.size()), area, 0.1 * area);
}

TEST_F(Phonesim, SwipeLeavesAGreenStrokeEndingInADisc) {
    configure("width=540\nheight=960\nshow_counter=0\n");
    ASSERT_EQ(run({"shell", "input", "swipe", "50.000000", "100.000000", "300.000000", "100.000000", "200"}).status, 0);
    image img = screenshot();
    // Start, end and two points between them, so a stroke with gaps or one that stops early would
    // be noticed.
    for (int x : {50, 120, 200, 300}) EXPECT_TRUE(img.at(x, 100, is_green)) << x;
    EXPECT_FALSE(img.at(175, 104, is_green));  // thickness 4 ends at 102
    EXPECT_TRUE(img.at(300, 104, is_green));   // the end disc is wider
    // Ten pixels left of the start nothing is painted: the stroke doesn't reach back beyond its
    // first point.
    EXPECT_FALSE(img.at(40, 100, is_green));
    EXPECT_TRUE(pixels_where(img, is_red).empty());
}

TEST_F(Phonesim, MarksOffTheScreenAreClipped) {
    configure("width=200\nheight=300\nshow_counter=0\n");
    // Points just outside, far outside, and so large that the difference between two of them no
    // longer fits a double. Each must be accepted, as a pointer can be released outside the
    // window.
    const std::vector<args_t> inputs = {
        {"shell", "input", "tap", "-2.000000", "-2.000000"},
        {"shell", "input", "tap", "1000000.000000", "1000000.000000"},
        {"shell", "input", "tap", "-1e300", "5"},
        {"shell", "input", "swipe", "-1.7e308", "-1.7e308", "1.7e308", "1.7e308"},  // overflows to inf
        {"shell", "input", "swipe", "-100.000000", "-100.000000", "400.000000", "400.000000"},
    };
    for (const args_t& args : inputs) EXPECT_EQ(run(args).status, 0) << args[3];
    image img = screenshot();
    std::vector<pixel> red = pixels_where(img, is_red);
    ASSERT_FALSE(red.empty());
    for (const pixel& p : red) EXPECT_TRUE(p.x < 2 && p.y < 2) << p.x << "," << p.y;  // radius 4 from (-2,-2)
    // The last swipe runs from (-100, -100) to (400, 400), so (150, 150) lies on it although both
    // ends are off the screen.
    EXPECT_TRUE(img.at(150, 150, is_green));                                          // the diagonal crosses the screen
}

TEST_F(Phonesim, PagesChangeOnKeysAndDropTheMarks) {
    configure("width=270\nheight=480\nshow_counter=0\n");
    // The clean home page, kept as the reference for the comparisons further down.
    std::string home = frame();
    ASSERT_EQ(run({"shell", "input", "tap", "50", "50"}).status, 0);
    // A key that doesn't change the page leaves the marks alone; they go when the page changes.
    ASSERT_EQ(run({"shell", "input", "keyevent", "3"}).status, 0);  // already home: the dot stays
    EXPECT_FALSE(pixels_where(screenshot(), is_red).empty());

    ASSERT_EQ(run({"shell", "input", "keyevent", "4"}).status, 0);
    std::string back = frame();
    EXPECT_NE(back, home);
    image back_image;
    ASSERT_TRUE(decode(back, back_image));
    EXPECT_TRUE(pixels_where(back_image, is_red).empty());

    // Screen off: black but for what is tapped on it.
    ASSERT_EQ(run({"shell", "input", "keyevent", "26"}).status, 0);
    ASSERT_EQ(run({"shell", "input", "tap", "100", "100"}).status, 0);
    image off = screenshot();
    // Any pixel that isn't black and isn't part of a red mark. On a dark screen none may be found.
    auto lit = [](const uint8_t* p) { return !is_red(p) && (p[0] | p[1] | p[2]) != 0; };
    EXPECT_TRUE(pixels_where(off, lit).empty());
    EXPECT_TRUE(off.at(100, 100, is_red));
    ASSERT_EQ(run({"shell", "input", "keyevent", "26"}).status, 0);
    // The second press of key 26 wakes the phone on the home page, not on the page that was open
    // before, and the tap made in the dark is gone.
    EXPECT_EQ(frame(), home);

    ASSERT_EQ(run({"shell", "input", "keyevent", "4"}).status, 0);
    ASSERT_EQ(run({"shell", "input", "keyevent", "--longpress", "3"}).status, 0);
    // From the other page a long press of home leads back to the same picture as before.
    EXPECT_EQ(frame(), home);
}

TEST_F(Phonesim, CounterMakesEveryScreenshotDiffer) {
    struct row {
        std::string settings;
        bool differ;
    };
    // Nothing touches the screen between the two screenshots, so a difference can come from the
    // counter alone.
    for (const row& c : {row{"show_counter=1\n", true}, row{"show_counter=0\n", false}}) {
        SCOPED_TRACE(c.settings);
        configure("width=270\nheight=480\n" + c.settings);
        ASSERT_EQ(run(screencap).status, 0);
        std::string first = device_file();
        ASSERT_EQ(run(screencap).status, 0);
        EXPECT_EQ(device_file() != first, c.differ);
    }
}

TEST_F(Phonesim, KeepsTheLast64Taps) {
    configure("width=540\nheight=960\nshow_counter=0\n");
    // 65 taps on a grid 40 px apart, the first at (20, 20).
    auto at = [](int i) { return pixel{20 + 40 * (i % 13), 20 + 40 * (i / 13)}; };
    // The grid has 13 columns, so tap 64 is in column 12 of row 4, at (500, 180). Discs of radius
    // 10 set 40 apart don't overlap, so each point shows its own tap.
    for (int i = 0; i < 65; ++i) {
        ASSERT_EQ(run({"shell", "input", "tap", std::to_string(at(i).x), std::to_string(at(i).y)}).status, 0);
    }
    image img = screenshot();
    // The 65th tap pushes out the first, and the other 64 must all still be there.
    EXPECT_FALSE(img.at(at(0).x, at(0).y, is_red));
    for (int i = 1; i < 65; ++i) EXPECT_TRUE(img.at(at(i).x, at(i).y, is_red)) << i;
}

TEST_F(Phonesim, ConcurrentTapsAreAllKeptAndLoggedWhole) {
    configure("width=540\nheight=960\nshow_counter=0\n");
    std::vector<process> running;
    // 24 processes are started without waiting for one another, and all of them change the same
    // state. The taps form 8 columns and 3 rows with room between them.
    for (int i = 0; i < 24; ++i) {
        running.push_back(start({"shell", "input", "tap", std::to_string(30 + 60 * (i % 8)) + ".000000",
                                 std::to_string(100 + 150 * (i / 8)) + ".000000"}));
    }
    for (const process& p : running) {
        result r = finish(p);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    image img = screenshot();
    // Had one process written back a state it read before another's tap, that tap's point would
    // not be red.
    for (int i = 0; i < 24; ++i) EXPECT_TRUE(img.at(30 + 60 * (i % 8), 100 + 150 * (i / 8), is_red)) << i;
    std::vector<std::string> lines = log_lines();
    // One line per tap, then the screencap and the pull made by screenshot().
    ASSERT_EQ(lines.size(), 24u + 2);
    const std::regex tap(R"(\d+\.\d{3} shell input tap \d+\.000000 \d+\.000000)");
    // The first 24 lines are the taps, in whatever order they came, because the screenshot began
    // after all had finished. A line mixed from two processes wouldn't match.
    for (size_t i = 0; i < 24; ++i) EXPECT_TRUE(std::regex_match(lines[i], tap)) << lines[i];
}

TEST_F(Phonesim, InputsRunWhileAScreenshotIsDelayed) {
    configure("width=270\nheight=480\nscreencap_delay_ms=1000\n");
    double before = now_ms();
    process shooting = start(screencap);
    // Under way once it has logged itself, before its delay.
    for (int i = 0; i < 200 && log_lines().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(log_lines().size(), 1u) << "the screenshot began";
    double tap_start = now_ms();
    EXPECT_EQ(run({"shell", "input", "tap", "10", "10"}).status, 0);
    EXPECT_LT(now_ms() - tap_start, 500);  // not held up by the screenshot
    EXPECT_EQ(finish(shooting).status, 0);
    EXPECT_GE(now_ms() - before, 1000);

    // The screenshot was logged when it started, before its delay.
    std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_LT(std::stod(lines[0]) - before, 500);
}

TEST_F(Phonesim, LockIsWaitedForAndBrokenWhenStale) {
    // The lock is a folder, and its existence means that it is held. Creating it here plays the
    // part of another process at work.
    fs::create_directories(phone / "lock.d");
    process waiting = start({"shell", "input", "tap", "1", "1"});
    // Nothing is to happen: unlocked, the tap would end within a process
    // start and a log line's write, well within 150 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    int status = 0;
    // With WNOHANG a result of 0 means that the child is still running. It isn't reaped by this,
    // so finish() can wait for it afterwards.
    EXPECT_EQ(waitpid(waiting.pid, &status, WNOHANG), 0) << "ran while the state was locked";
    fs::remove(phone / "lock.d");
    EXPECT_EQ(finish(waiting).status, 0);

    // Left behind by a process that died long ago.
    fs::create_directories(phone / "lock.d");
    // The folder's age tells a forgotten lock from one in use, so it is set ten seconds back.
    fs::last_write_time(phone / "lock.d", fs::file_time_type::clock::now() - std::chrono::seconds(10));
    double start_ms = now_ms();
    EXPECT_EQ(run({"shell", "input", "tap", "2", "2"}).status, 0);
    EXPECT_LT(now_ms() - start_ms, 2500);
    // The call that broke the old lock must also have released its own.
    EXPECT_FALSE(fs::exists(phone / "lock.d"));
}

TEST_F(Phonesim, ScreencapFileIsCopiedVerbatim) {
    // The length is given because the text holds a zero byte: 8 bytes of signature, 10 of
    // "-truncated", the zero and 4 of "tail" make 23.
    const std::string damaged("\x89PNG\r\n\x1a\n-truncated\0tail", 23);
    fs::create_directories(phone / "shots");
    write_file(phone / "shots" / "damaged.png", damaged);
    struct row {
        std::string file;
        int status;
        std::string expected;  // the device file afterwards
    };
    // The order counts: the last row expects the file that the rows before it put on the phone.
    const std::vector<row> rows = {
        {"shots/damaged.png", 0, damaged},  // relative to the state folder
        {(phone / "shots" / "damaged.png").string(), 0, damaged},
        {"shots/missing.png", 1, damaged},  // fails; the earlier file stays
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.file);
        configure("screencap_file=" + c.file + "\n");
        result r = run(screencap);
        EXPECT_EQ(r.status, c.status);
        // A message must be there exactly when the call fails.
        EXPECT_EQ(r.err.empty(), c.status == 0);
        EXPECT_EQ(device_file(), c.expected);
    }
}

TEST_F(Phonesim, ScreencapFailWritesNothing) {
    configure("width=100\nheight=200\n");
    ASSERT_EQ(run(screencap).status, 0);
    std::string earlier = device_file();
    configure("width=100\nheight=200\nscreencap_fail=1\n");
    result r = run(screencap);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
    // A failed screenshot leaves the earlier one in place, so a pull would still get a complete
    // picture.
    EXPECT_EQ(device_file(), earlier);

    // Repeated with no file on the phone, where a failure must not create an empty or partial one,
    // and the pull then has nothing to fetch.
    ASSERT_EQ(run({"shell", "rm", shot}).status, 0);
    EXPECT_EQ(run(screencap).status, 1);
    EXPECT_FALSE(fs::exists(phone / "sdcard" / "android" / "1.png"));
    EXPECT_EQ(run(pull).status, 1);
}

TEST_F(Phonesim, ConfiguredAnswersAndStatuses) {
    struct row {
        std::string settings;
        args_t args;
        int status;
        std::string out;
    };
    const args_t wm = {"shell", "wm", "size"};
    const args_t dumpsys = {"shell", "dumpsys window | grep mUnrestrictedScreen"};
    const args_t route = {"shell", "ip", "route"}, addr = {"shell", "ip", "addr", "show", "wlan0"};
    const std::vector<row> rows = {
        {"width=720\nheight=1280\n", wm, 0, "Physical size: 720x1280\n"},
        {"width=720\nheight=1280\n", dumpsys, 0, "    mUnrestrictedScreen=(0,0) 720x1280\n"},
        {"wm_size=Physical size: 1440x3200\\nOverride size: 1080x2400\\n\nwm_size_status=0\n", wm, 0,
         "Physical size: 1440x3200\nOverride size: 1080x2400\n"},
        {"wm_size=\nwm_size_status=255\n", wm, 255, ""},
        {"dumpsys=    mUnrestrictedScreen=(0,0) 1920x1080\\n\n", dumpsys, 0,
         "    mUnrestrictedScreen=(0,0) 1920x1080\n"},
        {"dumpsys=garbage = here\ndumpsys_status=1\n", dumpsys, 1, "garbage = here"},
        {"width=wide\nheight=\n", wm, 0, "Physical size: 1080x1920\n"},  // unreadable: defaults
        {"", route, 0, "127.0.0.0/24 dev wlan0 proto kernel scope link src 127.0.0.1 \n"},
        {"wlan_address=192.168.1.23\n", route, 0,
         "192.168.1.0/24 dev wlan0 proto kernel scope link src 192.168.1.23 \n"},
        {"wlan_address=\n", route, 0, ""},  // the Wi-Fi off
        {"wlan_address=a.b;rm\n", route, 0, "127.0.0.0/24 dev wlan0 proto kernel scope link src 127.0.0.1 \n"},
        {"wlan_address=192.168.1.23\n", addr, 0,
         "30: wlan0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc mq state UP group default qlen 3000\n"
         "    link/ether 02:00:00:00:00:00 brd ff:ff:ff:ff:ff:ff\n"
         "    inet 192.168.1.23/24 brd 192.168.1.255 scope global wlan0\n"
         "       valid_lft forever preferred_lft forever\n"},
        {"wlan_address=\n", addr, 0,
         "30: wlan0: <BROADCAST,MULTICAST> mtu 1500 qdisc mq state DOWN group default qlen 3000\n"
         "    link/ether 02:00:00:00:00:00 brd ff:ff:ff:ff:ff:ff\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.settings);
        configure(c.settings);
        result r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(Phonesim, HangingAnswersWaitBeforeTheyDoAnything) {
    struct row {
        std::string setting;
        args_t args;
    };
    // One row for each kind of command, with the setting that delays it.
    const std::vector<row> rows = {
        {"wm_size_delay_ms", {"shell", "wm", "size"}},
        {"pull_delay_ms", pull},
        {"rm_delay_ms", {"shell", "rm", "/sdcard/android/1.png"}},
        {"input_delay_ms", {"shell", "input", "keyevent", "4"}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.setting);
        configure("width=27\nheight=48\n");
        // Taken before the delay is configured, so that each round starts with a file on the phone
        // for rm to delete or pull to fetch.
        ASSERT_EQ(run(screencap).status, 0);
        configure("width=27\nheight=48\n" + c.setting + "=400\n");
        const double began = now_ms();
        process hanging = start(c.args);
        // Half the hang: an answer or effect not held back would be there
        // within a process start; one held back comes only at 400 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Nothing done yet: neither the answer nor the effect.
        EXPECT_TRUE(read_file(root / "out" / (std::to_string(started - 1) + ".out")).empty());
        // rm would have deleted this file and pull would have written the next one, had either
        // acted before waiting.
        EXPECT_TRUE(fs::exists(phone / "sdcard" / "android" / "1.png"));
        EXPECT_FALSE(fs::exists(root / "res" / "1.png"));
        EXPECT_EQ(finish(hanging).status, 0);
        EXPECT_GE(now_ms() - began, 400);
        // Clears what the pull row leaves, so that the next round's check for the file starts
        // afresh. Removing a file that isn't there is no error.
        fs::remove(root / "res" / "1.png");
    }
}

TEST_F(Phonesim, StateLivesBesideTheExecutableAsNamed) {
    // Started by absolute path from another folder: still tool/phone.
    process p = start({"shell", "wm", "size"}, (root / "tool" / "adb").string(), root / "res");
    // log_lines() reads tool/phone under `root`, so finding the line there shows that the working
    // folder, res, played no part.
    EXPECT_EQ(finish(p).status, 0);
    EXPECT_EQ(log_lines().size(), 1u);

    // A link is a phone of its own: the path is not resolved.
    fs::create_directories(root / "other");
    fs::create_symlink(root / "tool" / "adb", root / "other" / "adb");
    EXPECT_EQ(finish(start({"shell", "wm", "size"}, "./other/adb")).status, 0);
    EXPECT_TRUE(fs::exists(root / "other" / "phone" / "calls.log"));
    // Still one line: the call through the link was logged beside the link and not beside the file
    // it points to.
    EXPECT_EQ(log_lines().size(), 1u);
}

}  // namespace

// The device mode (phonesim --device) spoken to byte by byte, as a host would,
// for what Debian's adb never sends: bad bytes, services it doesn't offer, and
// the order of a stream's messages.
class PhonesimDevice : public Phonesim {
protected:
    void SetUp() override {
        Phonesim::SetUp();
        // A skip in the base class returns just from its own SetUp, so this one has to check
        // before starting a server.
        if (IsSkipped()) return;
        fs::create_directories(phone);
        // Port 0 lets the system choose a free port, and the device prints the number it got on
        // its standard output.
        server = start({"--device", "0", "--phone", phone.string()});
        int port = 0;
        // Reads the output file every 10 ms, for about 5 seconds at most. An empty or missing file
        // converts to 0 and the loop goes on.
        for (int i = 0; i < 500 && !port; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
            port = std::atoi(read_file(server.out).c_str());
        ASSERT_GT(port, 0) << "the port it listens on";
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
    }

    void TearDown() override {
        // The check matters: kill with pid -1 would signal every process the user may signal.
        if (server.pid > 0) {
            kill(server.pid, SIGTERM);
            // The server is reaped before the base class deletes the folder, so it can't write
            // there any more.
            waitpid(server.pid, nullptr, 0);
        }
        Phonesim::TearDown();
    }

    int connect_host() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    static void put(int fd, const adb::message& m) {
        const std::string bytes = adb::encode(m);
        // MSG_NOSIGNAL turns a write to a closed connection into an error that the assertion
        // reports, where SIGPIPE would end the test program.
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // The next message, or nothing when the device sends none within `limit`
    // or closes the connection (`closed` then set).
    std::optional<adb::message> next(int fd, int limit_ms = 5000, bool* closed = nullptr) {
        // One read may bring part of a message or several, so bytes not used yet are kept for each
        // connection until the next call.
        std::string& in = pending[fd];
        for (;;) {
            adb::message m;
            size_t used = 0;
            // Kept bytes are tried first, so a message that has already arrived is returned
            // without waiting on the socket.
            if (adb::decode(in, m, used) == adb::decoded::message) {
                in.erase(0, used);
                return m;
            }
            pollfd p{fd, POLLIN, 0};
            // The limit applies to each wait, so a message that arrives in pieces may take longer
            // in all.
            if (poll(&p, 1, limit_ms) != 1) return std::nullopt;
            char chunk[4096];
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            // 0 means that the device closed the connection, and a negative result that it failed.
            // Both count as closed, whereas running out of time above leaves the flag alone.
            if (n <= 0) {
                if (closed) *closed = true;
                return std::nullopt;
            }
            in.append(chunk, static_cast<size_t>(n));
        }
    }

    // The handshake, done; the device's banner.
    std::string handshake(int fd) {
        // The device speaks only after the host's CNXN, so this goes first. The trailing zero is
        // part of the payload.
        put(fd, {adb::cnxn, adb::version, 4096, "host::\0"s});
        const auto m = next(fd);
        if (!m || m->command != adb::cnxn) return "(no CNXN)";
        EXPECT_EQ(m->arg0, adb::version);
        EXPECT_EQ(m->arg1, adb::max_payload);
        return m->payload;
    }

    process server;
    sockaddr_in address{};
    // Received bytes not decoded yet, by socket.
    std::map<int, std::string> pending;
};

// One stream's messages as "COMMAND args payload", ids as the host sees them.
std::string shown(const std::optional<adb::message>& m) {
    if (!m) return "(nothing)";
    // The command word's four bytes, read in memory order, are its letters on a little-endian
    // machine.
    const std::string command(reinterpret_cast<const char*>(&m->command), 4);
    std::string payload;
    // Bytes that can't be printed appear as a backslash and their decimal value, so a byte of 1
    // shows as \1 and a failed comparison stays readable.
    for (char c : m->payload)
        payload += std::isprint(static_cast<unsigned char>(c)) ? std::string(1, c)
                                                               : "\\" + std::to_string(static_cast<uint8_t>(c));
    return command + " " + std::to_string(m->arg0) + " " + std::to_string(m->arg1) + " " + payload;
}

TEST_F(PhonesimDevice, AShellStreamGoesOutOneWriteAtATimeWithItsExitCode) {
    for (const bool protocol : {true, false}) {
        SCOPED_TRACE(protocol ? "shell protocol" : "older device");
        const int fd = connect_host();
        EXPECT_NE(handshake(fd).find("features=shell_v2,stat_v2"), std::string::npos);
        // The s suffix keeps the zero byte that ends the service's name. 7 is the host's id for
        // the stream.
        put(fd, {adb::open, 7, 0, std::string(protocol ? "shell,v2,raw:" : "shell:") + "rm /sdcard/nothing\0"s});
        const auto opened = next(fd);
        ASSERT_TRUE(opened && opened->command == adb::okay) << shown(opened);
        // In messages from the device arg0 is its own id and arg1 the host's. The host's answers
        // carry them the other way round.
        const uint32_t id = opened->arg0;
        EXPECT_EQ(opened->arg1, 7u);
        // Every WRTE waits for the host's OKAY; then CLSE.
        std::string data;
        std::optional<adb::message> m;
        // Ends at the first message that isn't a WRTE, or when none comes. `m` then holds the
        // message that should be the CLSE.
        while ((m = next(fd)) && m->command == adb::wrte) {
            EXPECT_EQ(m->arg0, id);
            EXPECT_EQ(m->arg1, 7u);
            data += m->payload;
            // The device is given 100 ms to break the rule by sending on unasked.
            EXPECT_EQ(shown(next(fd, 100)), "(nothing)") << "nothing more before the host's OKAY";
            put(fd, {adb::okay, 7, id, ""});
        }
        EXPECT_EQ(shown(m), shown(adb::message{adb::clse, id, 7, ""}));
        const std::string error = "rm: /sdcard/nothing: No such file or directory\n";
        if (!protocol) {
            EXPECT_EQ(data, error);
        } else {  // stderr packets, then the exit code
            std::string err;
            while (data.size() >= 5 && data[0] == adb::shell_stderr) {
                // Reading the lowest of the four length bytes is enough, as the whole error text
                // has 47 characters. Several packets are joined, since the text may be split
                // anywhere.
                const size_t length = static_cast<uint8_t>(data[1]);
                err += data.substr(5, length);
                data.erase(0, 5 + length);
            }
            EXPECT_EQ(err, error);
            // What remains once the stderr packets are removed must be the exit packet alone, with
            // code 1.
            EXPECT_EQ(data, adb::shell_packet(adb::shell_exit, "\x01"));
        }
        close(fd);
    }
    // One command on each of the two connections, and both were written to the log.
    EXPECT_EQ(log_lines().size(), 2u);
}

TEST_F(PhonesimDevice, UnknownServicesAreRefusedAndBadBytesEndOnlyTheirConnection) {
    const int fd = connect_host();
    handshake(fd);
    put(fd, {adb::open, 3, 0, "framebuffer:\0"s});
    // A refusal is a CLSE with 0 in place of the device's id, since no stream was opened. 3 is the
    // host's id from the OPEN.
    EXPECT_EQ(shown(next(fd)), shown(adb::message{adb::clse, 0, 3, ""}));
    put(fd, {adb::open, 4, 0, "sync:\0"s});
    const auto sync = next(fd);
    ASSERT_TRUE(sync && sync->command == adb::okay) << shown(sync);
    // A sync request inside a WRTE: the id, the length 15 and a path of 15 characters.
    put(fd, {adb::wrte, 4, sync->arg0, "RECV\x0f\0\0\0/sdcard/missing"s});
    // The device first confirms the host's WRTE and then sends its own answer, so the two must
    // arrive in this order.
    EXPECT_EQ(shown(next(fd)), shown(adb::message{adb::okay, sync->arg0, 4, ""}));
    EXPECT_EQ(shown(next(fd)),
              shown(adb::message{adb::wrte, sync->arg0, 4, adb::sync_fail("open failed: No such file or directory")}));

    const int other = connect_host();
    std::string wrong = adb::encode({adb::open, 5, 0, "shell:wm size\0"s});
    // Byte 20 is the first one of the magic, so the header fails its check whatever the payload
    // says.
    wrong[20] ^= 0x10;  // the magic
    ASSERT_EQ(send(other, wrong.data(), wrong.size(), MSG_NOSIGNAL), static_cast<ssize_t>(wrong.size()));
    // Tells a dropped connection from a device that merely stays silent, as next() returns nothing
    // in both cases.
    bool closed = false;
    EXPECT_EQ(shown(next(other, 5000, &closed)), "(nothing)");
    EXPECT_TRUE(closed) << "the connection with bad bytes is dropped";
    close(other);

    // Confirms the failure message received above, which is still waiting for its OKAY, before
    // another stream is opened on this connection.
    put(fd, {adb::okay, 4, sync->arg0, ""});
    put(fd, {adb::open, 6, 0, "shell,v2,raw:wm size\0"s});
    EXPECT_EQ(next(fd)->command, adb::okay) << "the other connection is served on";
    close(fd);
}

TEST_F(PhonesimDevice, AnUnauthorizedDeviceChallengesEverySignatureAndWaitsOnAKey) {
    configure("authorized=0\n");
    const int fd = connect_host();
    put(fd, {adb::cnxn, adb::version, 4096, "host::\0"s});
    // Each round takes a challenge and answers it with a signature, which the device must turn
    // down by sending another challenge.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto challenge = next(fd);
        ASSERT_TRUE(challenge && challenge->command == adb::auth) << shown(challenge);
        EXPECT_EQ(challenge->arg0, adb::auth_token);
        EXPECT_EQ(challenge->payload.size(), 20u);
        put(fd, {adb::auth, adb::auth_signature, 0, std::string(256, 's')});
    }
    // The answer to the second signature. From here the host offers its public key in place of a
    // signature.
    ASSERT_EQ(next(fd)->command, adb::auth);
    put(fd, {adb::auth, adb::auth_public_key, 0, "QAAAA... user@host\0"s});
    // The key needs a confirmation on the phone that doesn't come, so neither a CNXN nor another
    // challenge may arrive.
    EXPECT_EQ(shown(next(fd, 300)), "(nothing)") << "no yes from the phone";
    put(fd, {adb::open, 1, 0, "shell:wm size\0"s});
    EXPECT_EQ(shown(next(fd, 300)), "(nothing)") << "no stream before the handshake";
    // The shell request was ignored and not run unseen, or it would have left a line here.
    EXPECT_TRUE(log_lines().empty());
    close(fd);
}
