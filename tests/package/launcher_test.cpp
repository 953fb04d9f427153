// The launcher, installed from the built tree: its options, the run directory
// it lays out under a temporary HOME (private to the user, and refused when
// it isn't the user's alone), the refusal of a second start while the program
// runs in the same run directory, and what it makes of adb's answer, with a
// stand-in for adb on PATH (tests/package/adb-standin).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>
#include <thread>

#include "tests/e2e/glyphs.h"
#include "tests/e2e/harness.h"

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The code stays -1 for a launcher that a signal ended, so it can't be taken for any exit code of
// its own.
struct outcome {
    int code = -1;
    std::string out, err;
};

// The locale's variables of the tests' own environment, passed on to what
// they start.
std::vector<std::string> locale_env() {
    // A variable that isn't set is left out, while one set to nothing is passed on as "NAME=". The
    // started program so sees the same difference as the tests do.
    std::vector<std::string> env;
    for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANGUAGE", "LOCPATH"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    return env;
}

// Runs the launcher with no display and no terminal, in a fresh HOME, in the
// tests' locale. An entry of `env` replaces the default of the same name.
// `meanwhile` is given the launcher's process id while it runs.
outcome run_launcher(const std::string& home, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env = {}, const std::string& launcher = LAUNCHER,
                     const std::function<void(pid_t)>& meanwhile = {}) {
    // The output goes to files, not pipes: nothing has to be read while the launcher runs, and a
    // process it leaves behind can't hold up the end of the read. They lie in HOME itself, so
    // tests that look for traces of the launcher look at .local.
    const std::string out_path = home + "/out.txt", err_path = home + "/err.txt";
    std::vector<std::string> env = {"HOME=" + home, "PATH=/usr/bin:/bin"};
    for (const std::string& e : locale_env()) env.push_back(e);
    for (const std::string& e : extra_env) {
        // The name is taken with its "=", so "PATH=/x" removes entries that begin with "PATH=" and
        // no longer name. An entry of extra_env replaces an earlier one of extra_env too: of two
        // with the same name the last counts, and several tests build their environment on that.
        const std::string name = e.substr(0, e.find('=') + 1);
        env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& d) { return d.rfind(name, 0) == 0; }),
                  env.end());
        env.push_back(e);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // From here to execve the code runs in the child. The environment is exactly `env`, which
        // holds no DISPLAY unless a test gives one. The pointer arrays refer to the strings in
        // `env` and `argv`, so those must not change once the pointers are taken.
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<std::string> argv = {launcher};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> envp, argvp;
        for (std::string& e : env) envp.push_back(e.data());
        for (std::string& a : argv) argvp.push_back(a.data());
        envp.push_back(nullptr);
        argvp.push_back(nullptr);
        execve(argvp[0], argvp.data(), envp.data());
        // Reached only if execve fails. _exit ends the child without running the test program's
        // exit handlers or writing out its buffered output a second time. 127 is the code a shell
        // gives for a command it can't find.
        _exit(127);
    }
    // It runs before waitpid, so the process id still belongs to the launcher even if that has
    // ended meanwhile, and the callback may send it a signal. It has to make sure that the
    // launcher can end, or waitpid blocks for good.
    if (meanwhile) meanwhile(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_path), read_file(err_path)};
}

// The stand-in for adb (tests/package/adb-standin) in a folder of its own,
// on PATH ahead of everything else.
struct adb_standin {
    explicit adb_standin(const std::string& dir) : dir(dir) {
        fs::create_directories(dir + "/bin");
        fs::create_symlink(ADB_STANDIN, dir + "/bin/adb");
    }
    std::string dir;
    std::string path() const { return "PATH=" + dir + "/bin:" TEST_BIN_DIR ":/usr/bin:/bin"; }
    std::string env() const { return "ADB_STANDIN=" + dir; }
    // The list is what `adb devices -l` prints, the status its exit code. A status of 0 writes no
    // file and removes none, so one set earlier stays until the folder is made anew.
    void devices(const std::string& list, int status = 0) const {
        std::ofstream(dir + "/devices") << list;
        if (status) std::ofstream(dir + "/devices.status") << status;
    }
    void allowed(const std::string& list) const { std::ofstream(dir + "/allowed") << list; }
    // Each line of the log starts with the serial adb was given in its environment, or "unset",
    // and goes on with adb's arguments, as in "unset devices -l".
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(dir + "/calls.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The calls before the program's first: the launcher's own.
    std::vector<std::string> launchers_calls() const {
        // The question for the screen size is the first thing the program asks, so it marks the
        // border. If the program didn't start there is no such line, and the whole log is the
        // launcher's.
        std::vector<std::string> own;
        for (const std::string& c : calls()) {
            if (c.find(" " + wm_size) != std::string::npos) break;
            own.push_back(c);
        }
        return own;
    }
    // The serial the program was given ("unset" for none), or "" when it didn't start.
    std::string programs_serial() const {
        // Looks for a line that ends in the question for the size and has something before it,
        // then takes that line up to its first blank: the serial, or "unset".
        for (const std::string& c : calls())
            if (c.size() > wm_size.size() && c.compare(c.size() - wm_size.size(), wm_size.size(), wm_size) == 0)
                return c.substr(0, c.find(' '));
        return "";
    }
};

// `adb devices -l` as Debian's adb prints it: the serial padded to 22
// columns, the state, then what adb knows of the device.
const std::string listed = "List of devices attached\n";
const std::string one_phone =
    listed + "R58M12AB               device usb:1-1 product:a51nsxx model:SM_A515F device:a51 transport_id:1\n\n";
const std::string two_phones =
    listed +
    "R58M12AB               device usb:1-1 product:a51nsxx model:SM_A515F device:a51 transport_id:1\n"
    "emulator-5554          device product:sdk_gphone64_x86_64 model:sdk_gphone64_x86_64 device:emu64xa transport_id:2\n\n";
// No product or model is listed here, as adb learns those from a phone only once it is allowed.
// The list below has the same serial and transport with both filled in, as after the user has
// tapped Allow.
const std::string unauthorized_phone = listed + "0123456789ABCDEF       unauthorized usb:1-2 transport_id:3\n\n";
const std::string allowed_phone =
    listed + "0123456789ABCDEF       device usb:1-2 product:lynx model:Pixel_7a device:lynx transport_id:3\n\n";

std::string link_target(const std::string& path) {
    // Reads what the link itself says, so the target need not exist. A path that is missing or is
    // no link gives "".
    std::error_code error;
    return fs::read_symlink(path, error).string();
}

// The environment of a start in the locale `name`, whatever the tests' own:
// zh_CN.UTF-8 from the build's folder of generated locales, C.UTF-8 the
// system's.
std::vector<std::string> in_locale(const std::string& name) {
    // The other variables are set to nothing, not left out: run_launcher passes on the tests' own
    // values for any name that isn't replaced, and an LC_ALL from there would win over LANG. An
    // empty one counts as unset.
    return {"LANG=" + name, "LC_ALL=",   "LC_CTYPE=",
            "LC_MESSAGES=", "LANGUAGE=", "LOCPATH=" + std::string(name == "C.UTF-8" ? "" : LOCALES)};
}
const std::vector<std::string> locales = {"C.UTF-8", "zh_CN.UTF-8"};

// A PATH of `dir` with the tools the launcher uses, and no adb.
std::string path_without_adb(const std::string& dir) {
    // PATH is this folder alone, so the list must name each tool the launcher runs by name up to
    // the point a test reaches; a tool newly used by the launcher has to be added here. Making the
    // links throws if they exist, so call it once for a folder.
    fs::create_directories(dir);
    for (const char* tool : {"readlink", "mkdir", "stat", "find", "chmod", "flock", "cmp", "mktemp", "cp", "mv", "ln",
                             "gettext", "gettext.sh", "envsubst"})
        fs::create_symlink(std::string("/usr/bin/") + tool, dir + "/" + tool);
    return "PATH=" + dir;
}

class Home : public ::testing::Test {
protected:
    std::string home;
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the name it chose over
        // the X's. The folder it makes is open to its owner alone.
        char pattern[] = "/tmp/mirrotap-launcher-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        home = pattern;
    }
    void TearDown() override { fs::remove_all(home); }
};

}  // namespace

TEST_F(Home, VersionAndHelpTouchNothing) {
    for (const char* option : {"--version", "-V"}) {
        const outcome version = run_launcher(home, {option});
        EXPECT_EQ(version.code, 0) << option;
        EXPECT_EQ(version.out, "mirrotap " PROJECT_VERSION "\n") << option;
        EXPECT_EQ(version.err, "") << option;
    }
    struct help_case {
        std::vector<std::string> env;
        std::string folder;
    };
    // A relative XDG_STATE_HOME is passed over for the default under HOME, as the XDG base
    // directory rules ask: "relative" gives the same folder as no variable at all.
    for (const help_case& c : {help_case{{}, home + "/.local/state/mirrotap"},
                               help_case{{"XDG_STATE_HOME=/srv/state"}, "/srv/state/mirrotap"},
                               help_case{{"XDG_STATE_HOME=relative"}, home + "/.local/state/mirrotap"}}) {
        for (const char* option : {"--help", "-h"}) {
            const outcome help = run_launcher(home, {option}, c.env);
            EXPECT_EQ(help.code, 0) << option;
            for (const char* text : {"--simulated-phone", "--serial SERIAL", "--help", "--version"})
                EXPECT_NE(help.out.find(text), std::string::npos) << text;
            EXPECT_NE(help.out.find("Mirrotap runs in " + c.folder + ".\n"), std::string::npos) << help.out;
            EXPECT_EQ(help.err, "");
        }
    }
    EXPECT_FALSE(fs::exists(home + "/.local"));
}

TEST_F(Home, BadOptionsAreRefusedWithExitCodeTwo) {
    // Among these are an option that lacks its value, values that are empty in both spellings, a
    // value for an option that takes none, and short options run together: -h and -V are fine
    // alone, yet "-hV" is refused.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},  {"-s"}, {"--serial"}, {"--serial="}, {"--serial", ""}, {"phone"}, {"--simulated-phone", "x"},
        {"--help=1"}, {"-v"}, {"-hV"}};
    for (const auto& args : cases) {
        const outcome o = run_launcher(home, args);
        const std::string shown = args[0] + (args.size() > 1 ? " " + args[1] : "");
        EXPECT_EQ(o.code, 2) << shown;
        EXPECT_EQ(o.out, "") << shown;
        EXPECT_EQ(o.err.rfind("mirrotap: ", 0), 0u) << shown << ": " << o.err;
        EXPECT_NE(o.err.find("mirrotap --help"), std::string::npos) << shown;
    }
    EXPECT_FALSE(fs::exists(home + "/.local")) << "nothing is laid out before the options are read";
}

TEST_F(Home, ARunDirectoryThatCantBeUsedEndsWithExitCodeOne) {
    // Each start is blocked by something of the wrong kind: a file where a folder must go, or a
    // folder where the lock or the link must go. Unlike missing permissions, that stops root too,
    // so the test gives the same result whoever runs it.
    struct blocked_case {
        std::string directory, file;  // made under HOME before the start
        std::string message;
    };
    for (const blocked_case& c :
         {blocked_case{".local", ".local/state", "cannot make the folder " + home + "/.local/state/mirrotap"},
          blocked_case{".local/state/mirrotap/lock", "", "cannot open " + home + "/.local/state/mirrotap/lock"},
          blocked_case{".local/state/mirrotap/tool/adb", "",
                       "cannot make the link " + home + "/.local/state/mirrotap/tool/adb"}}) {
        fs::remove_all(home + "/.local");
        fs::create_directories(home + "/" + c.directory);
        if (!c.file.empty()) std::ofstream(home + "/" + c.file) << "x";
        const outcome o = run_launcher(home, {"--simulated-phone"});
        EXPECT_EQ(o.code, 1) << c.directory;
        EXPECT_EQ(o.err, "mirrotap: " + c.message + "\n") << c.directory;
    }
}

// A run directory that isn't the user's alone, or holds anything but the
// user's own plain files and folders, is refused with what is wrong and
// where, before anything in it is used; one of the user's own that others
// can read is made private.
TEST_F(Home, OnlyARunDirectoryOfTheUsersAloneIsUsed) {
    const std::string run = home + "/.local/state/mirrotap";
    // Where the planted links lead. It stands for a folder of the user's with a file named as one
    // of the launcher's own, tip.txt, so that a write through a link would change that file or add
    // another beside it.
    const std::string elsewhere = home + "/Pictures";
    struct unsafe_case {
        std::string name;
        std::function<void()> plant;
        std::string message;
    };
    const std::vector<unsafe_case> cases = {
        {"run directory a link", [&] { fs::create_symlink(elsewhere, run); },
         "cannot use " + run + ": it is a symbolic link, not a real folder"},
        {"run directory writable by all",
         [&] {
             fs::create_directories(run);
             // The mode is set by chmod because create_directories makes folders under the umask,
             // which commonly takes away the very write permission this case needs.
             chmod(run.c_str(), 0777);
         },
         "cannot use " + run + ": other users can write to it (mode 777); it must be yours alone"},
        {"run directory writable by its group",
         [&] {
             fs::create_directories(run);
             chmod(run.c_str(), 0770);
         },
         "cannot use " + run + ": other users can write to it (mode 770); it must be yours alone"},
        {"res a link",
         [&] {
             fs::create_directories(run);
             fs::create_symlink(elsewhere, run + "/res");
         },
         "cannot use " + run + ": " + run + "/res is a symbolic link"},
        {"a link in res",
         [&] {
             fs::create_directories(run + "/res");
             fs::create_symlink(elsewhere + "/tip.txt", run + "/res/phone.info");
         },
         "cannot use " + run + ": " + run + "/res/phone.info is a symbolic link"},
        {"tool a link",
         [&] {
             fs::create_directories(run);
             fs::create_symlink(elsewhere, run + "/tool");
         },
         "cannot use " + run + ": " + run + "/tool is a symbolic link"},
        {"tool writable by its group",
         [&] {
             fs::create_directories(run + "/tool");
             chmod((run + "/tool").c_str(), 0770);
         },
         "cannot use " + run + ": other users can write to " + run + "/tool (mode 770)"},
        {"a pipe for the lock",
         [&] {
             fs::create_directories(run);
             // Opening a pipe for writing blocks until someone reads it. The launcher therefore
             // has to look at what the lock is before it opens it; otherwise it would hang here
             // rather than refuse.
             mkfifo((run + "/lock").c_str(), 0600);
         },
         "cannot use " + run + ": " + run + "/lock is not a plain file or folder"},
    };
    for (const unsafe_case& c : cases) {
        fs::remove_all(home + "/.local");
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        std::ofstream(elsewhere + "/tip.txt") << "the user's own words\n";
        fs::create_directories(home + "/.local/state");
        c.plant();
        const outcome o = run_launcher(home, {"--simulated-phone"});
        EXPECT_EQ(o.code, 1) << c.name;
        EXPECT_EQ(o.err, "mirrotap: " + c.message + "\n") << c.name;
        EXPECT_EQ(read_file(elsewhere + "/tip.txt"), "the user's own words\n") << c.name;
        // One entry means the tip file and nothing beside it. With its content unchanged as well,
        // nothing was written through the links.
        EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1) << c.name;
    }

    // The user's own, from a start under umask 022: made private, then used.
    fs::remove_all(home + "/.local");
    fs::create_directories(run + "/res");
    std::ofstream(run + "/res/phone.info") << "an old answer";
    // Folders with 755 and files with 644 are what umask 022 leaves. Others can read these but not
    // write to them, so the launcher takes the folder and narrows it, where the cases above,
    // writable by others, were refused.
    for (const std::string& p : {run, run + "/res"}) chmod(p.c_str(), 0755);
    chmod((run + "/res/phone.info").c_str(), 0644);
    const outcome o = run_launcher(home, {"--simulated-phone"});
    EXPECT_TRUE(fs::exists(run + "/res/phone.info")) << "the program ran: " << o.err;
    struct mode_case {
        std::string path;
        fs::perms mode;
    };
    // 700 for the folders and 600 for the files, both for what was there before (res, phone.info)
    // and for what this start made (tool, lock, tip.txt). symlink_status looks at the entry
    // itself, not at what a link leads to.
    for (const mode_case& m : {mode_case{run, fs::perms::owner_all}, mode_case{run + "/res", fs::perms::owner_all},
                               mode_case{run + "/tool", fs::perms::owner_all},
                               mode_case{run + "/res/tip.txt", fs::perms::owner_read | fs::perms::owner_write},
                               mode_case{run + "/res/phone.info", fs::perms::owner_read | fs::perms::owner_write},
                               mode_case{run + "/lock", fs::perms::owner_read | fs::perms::owner_write}})
        EXPECT_EQ(fs::symlink_status(m.path).permissions(), m.mode) << m.path;
}

// What adb says, with no display and no terminal: where the program starts,
// the serial it gets; the launcher's own calls of adb before it.
TEST_F(Home, AdbsAnswerDecidesHowTheProgramStarts) {
    struct adb_case {
        std::string name, devices;
        int status;                     // of `adb devices -l`
        std::vector<std::string> args;  // and the launcher's environment
        std::string programs_serial;    // "" when the program must not start
        std::vector<std::string> launchers_calls;
        std::string error;  // a part of the launcher's standard error
    };
    const std::vector<std::string> one_call = {"unset devices -l"};
    // Only a choice between several phones keeps the program from starting here. With no phone,
    // one that is offline or may not be opened, or an adb that fails, the launcher starts it all
    // the same and leaves it to deal with the phone. A phone that waits for permission costs two
    // more calls: the wait, and a second look at the list.
    const std::vector<adb_case> cases = {
        {"no phone", listed + "\n", 0, {}, "unset", one_call, ""},
        {"one phone", one_phone, 0, {}, "unset", one_call, ""},
        {"the server started by that call",
         "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n" + one_phone,
         0,
         {},
         "unset",
         one_call,
         ""},
        {"offline", listed + "R58M12AB               offline transport_id:1\n\n", 0, {}, "unset", one_call, ""},
        {"no permissions",
         listed + "R58M12AB               no permissions (user in plugdev group; are your udev rules wrong?); see "
                  "[http://developer.android.com/tools/device.html] usb:1-1 transport_id:1\n\n",
         0,
         {},
         "unset",
         one_call,
         ""},
        {"adb fails", "", 1, {}, "unset", one_call, ""},
        {"several and no serial",
         two_phones,
         0,
         {},
         "",
         one_call,
         "mirrotap: several phones are attached:\n  R58M12AB               SM_A515F (device)\n"
         "  emulator-5554          sdk_gphone64_x86_64 (device)\n"
         "mirrotap: there is no display to choose one on; name it with --serial SERIAL (or ANDROID_SERIAL), "
         "as in: mirrotap --serial R58M12AB\n"},
        {"several and --serial",
         two_phones,
         0,
         {"--serial", "emulator-5554"},
         "emulator-5554",
         {"emulator-5554 devices -l"},
         ""},
        {"several and -s", two_phones, 0, {"-s", "R58M12AB"}, "R58M12AB", {"R58M12AB devices -l"}, ""},
        {"several and ANDROID_SERIAL",
         two_phones,
         0,
         {"ANDROID_SERIAL=R58M12AB"},
         "R58M12AB",
         {"R58M12AB devices -l"},
         ""},
        {"unauthorized, allowed while it waits",
         unauthorized_phone,
         0,
         {},
         "unset",
         {"unset devices -l", "unset -s 0123456789ABCDEF wait-for-device", "unset devices -l"},
         "mirrotap: The phone 0123456789ABCDEF asks whether to allow USB debugging from this computer."},
        {"the named one unauthorized",
         two_phones + unauthorized_phone.substr(listed.size()),
         0,
         {"--serial", "0123456789ABCDEF"},
         "0123456789ABCDEF",
         {"0123456789ABCDEF devices -l", "0123456789ABCDEF -s 0123456789ABCDEF wait-for-device",
          "0123456789ABCDEF devices -l"},
         "asks whether to allow USB debugging"},
    };
    for (const adb_case& c : cases) {
        fs::remove_all(home + "/adb");
        adb_standin adb(home + "/adb");
        adb.devices(c.devices, c.status);
        adb.allowed(allowed_phone);
        std::vector<std::string> args, env = {adb.path(), adb.env()};
        // What contains "=" goes to the environment, the rest to the command line:
        // "ANDROID_SERIAL=R58M12AB" is a variable, while "--serial" and "emulator-5554" are two
        // arguments. An option must be written in its two-word form here, as "--serial=X" would
        // end up among the variables.
        for (const std::string& a : c.args) (a.find('=') == std::string::npos ? args : env).push_back(a);
        const outcome o = run_launcher(home, args, env);
        // The code is checked only where the launcher itself ends. Otherwise it is that of the
        // program, which has no display here, and the log of calls tells whether it started.
        if (c.programs_serial.empty()) {
            EXPECT_EQ(o.code, 2) << c.name << ": no display for the chooser\n" << o.err;
        }
        EXPECT_EQ(adb.programs_serial(), c.programs_serial) << c.name;
        EXPECT_EQ(adb.launchers_calls(), c.launchers_calls) << c.name;
        // An empty text is found at the start of any other, so the rows without an error pass here
        // whatever was printed.
        EXPECT_NE(o.err.find(c.error), std::string::npos) << c.name << ": " << o.err;
    }
}

// An adb whose server is stuck never answers: the launcher says so in
// time, rather than hold the start with nothing on the screen.
TEST_F(Home, AnAdbThatNeverAnswersIsSaidSoAndNothingStarts) {
    adb_standin adb(home + "/adb");
    adb.devices(one_phone);
    std::ofstream(adb.dir + "/devices.hang");
    const auto started = std::chrono::steady_clock::now();
    const outcome o = run_launcher(home, {}, {adb.path(), adb.env()});
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(o.code, 1) << o.err;
    EXPECT_EQ(o.err,
              "mirrotap: adb did not answer within 15 s: its server may be stuck.\n'adb kill-server' ends it; then "
              "start Mirrotap again.\n");
    // At least the full 15 s shows that the launcher gave adb its whole time, rather than giving
    // up at the first sign of silence. The test takes that long to run.
    EXPECT_GE(waited, std::chrono::seconds(15));
    EXPECT_EQ(adb.programs_serial(), "") << "the program started";
}

// With no display the notice shows nothing and says so with exit code 2,
// which the launcher tells apart from a Cancel (1): while it waits for the
// phone's permission, adb alone then decides.
TEST_F(Home, TheNoticeWithNoDisplayEndsWithCodeTwoNotAsCancel) {
    std::string notice = LAUNCHER;
    // The notice is installed beside the launcher: "/usr/bin/mirrotap" becomes
    // "/usr/lib/mirrotap/notice". rfind takes the last match, so a build folder with the same
    // words earlier in its path does no harm.
    notice.replace(notice.rfind("/bin/mirrotap"), std::string::npos, "/lib/mirrotap/notice");
    for (const char* form : {"--cancel Mirrotap text", "Mirrotap text"}) {
        const int status = std::system(("env -u DISPLAY " + notice + " " + form + " 2>/dev/null").c_str());
        ASSERT_TRUE(WIFEXITED(status)) << form;
        EXPECT_EQ(WEXITSTATUS(status), 2) << form;
    }
}

// The children of a process that haven't ended.
std::vector<pid_t> live_children(pid_t parent) {
    // Reads /proc/PID/stat, which holds the id, the name in brackets, the state and the parent's
    // id. The name may itself contain blanks and brackets, so the fields are counted from the last
    // ")": in "12 (a) b) S 7" that leaves " S 7". Entries that are no process, or have just gone,
    // have no such text and are passed over. A zombie (Z) has ended and merely waits to be
    // collected.
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = read_file((entry.path() / "stat").string());
        const size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z')
            found.push_back(static_cast<pid_t>(std::atoi(entry.path().filename().c_str())));
    }
    return found;
}

// With no display the notice ends at once with code 2 and adb's wait alone
// decides. A wait that fails then (adb's server gone) is no Cancel: the
// program starts, and meets the phone as it is. The wait fails only once the
// notice has ended, so that the notice's end is the first the launcher sees.
TEST_F(Home, WithNoDisplayAFailedWaitForThePermissionIsNoCancel) {
    adb_standin adb(home + "/adb");
    adb.devices(unauthorized_phone);
    adb.allowed(allowed_phone);
    // adb's wait stays blocked on this pipe until the test writes to it, and then ends with the
    // status below. That puts the order of the two ends, the notice's and the wait's, in the
    // test's hands.
    ASSERT_EQ(mkfifo((adb.dir + "/allow").c_str(), 0600), 0);
    std::ofstream(adb.dir + "/wait.status") << "1\n";
    bool notice_ended = false;
    const outcome o = run_launcher(home, {}, {adb.path(), adb.env()}, LAUNCHER, [&](pid_t launcher) {
        pid_t waiter = 0;
        notice_ended = wait_until(
            [&] {
                waiter = std::atoi(read_file(adb.dir + "/waiter.pid").c_str());
                const std::vector<pid_t> children = live_children(launcher);
                return waiter > 0 && children == std::vector<pid_t>{waiter};
            },
            10s);
        // Opening a pipe for writing waits for a reader, so it is tried only when adb's wait is
        // known to have started. Without that the launcher is killed, since run_launcher would
        // otherwise wait for it without end.
        if (waiter > 0)
            std::ofstream(adb.dir + "/allow") << "the server went\n";
        else
            kill(launcher, SIGKILL);
    });
    EXPECT_TRUE(notice_ended) << "the notice, started before adb's wait, ended by itself";
    // There is no second look at the list after the failed wait: the launcher goes straight on to
    // the program.
    EXPECT_EQ(adb.launchers_calls(),
              (std::vector<std::string>{"unset devices -l", "unset -s 0123456789ABCDEF wait-for-device"}));
    EXPECT_EQ(adb.programs_serial(), "unset") << "the program started: " << o.err;
    EXPECT_NE(o.err.find("no display"), std::string::npos) << o.err;
}

TEST_F(Home, WithoutAdbOnPathTheUserIsToldHowToInstallIt) {
    const outcome o = run_launcher(home, {}, {path_without_adb(home + "/bin")});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err,
              "mirrotap: adb was not found on PATH.\nInstall Debian's adb with 'sudo apt install adb' (or put "
              "another adb on PATH), and start Mirrotap again.\n");
    // The link to adb is part of laying out the run directory for the program. Its absence shows
    // that the launcher stopped before that.
    EXPECT_FALSE(fs::exists(home + "/.local/state/mirrotap/tool/adb"));
}

// The same decisions under every locale, in the user's language: English by
// default, Simplified Chinese under zh_CN.UTF-8, where coreutils' words
// (stat's file types among them) are Chinese too.
TEST_F(Home, EveryLocaleGivesTheSameOutcomesInItsOwnWords) {
    const std::string run = home + "/.local/state/mirrotap";
    // Makes sure first that the built locale works: under it coreutils must name the type of "/"
    // in Chinese. Otherwise the launcher could pass the Chinese cases' outcomes while its tools
    // still spoke English.
    ASSERT_EQ(
        std::system(
            ("env LANG=zh_CN.UTF-8 LC_ALL= LANGUAGE= LOCPATH=" LOCALES " stat -c %F / >" + home + "/type.txt").c_str()),
        0);
    ASSERT_EQ(read_file(home + "/type.txt"), "目录\n") << "the locale under " LOCALES;
    struct locale_case {
        std::string name;
        std::function<void(const adb_standin&)> plant;  // before the start
        std::vector<std::string> args;                  // and the launcher's environment
        int code;                                       // -1: the program's, which has no display
        std::string programs_serial;                    // "" when the program must not start
        std::string english, chinese;                   // a part of what it prints
    };
    const std::vector<locale_case> cases = {
        {"one phone", [](const adb_standin& adb) { adb.devices(one_phone); }, {}, -1, "unset", "", ""},
        {"the run directory a link",
         [&](const adb_standin& adb) {
             adb.devices(one_phone);
             fs::create_directories(home + "/.local/state");
             fs::create_symlink(home, run);
         },
         {},
         1,
         "",
         "cannot use " + run + ": it is a symbolic link, not a real folder",
         "无法使用 " + run + "：它是符号链接，不是真正的文件夹"},
        {"the run directory writable by all",
         [&](const adb_standin& adb) {
             adb.devices(one_phone);
             fs::create_directories(run);
             chmod(run.c_str(), 0777);
         },
         {},
         1,
         "",
         "cannot use " + run + ": other users can write to it (mode 777); it must be yours alone",
         "无法使用 " + run + "：其他用户可以写入它（权限 777）；它必须只属于你"},
        {"a link in it",
         [&](const adb_standin& adb) {
             adb.devices(one_phone);
             fs::create_directories(run + "/res");
             fs::create_symlink(home, run + "/res/phone.info");
         },
         {},
         1,
         "",
         "cannot use " + run + ": " + run + "/res/phone.info is a symbolic link",
         "无法使用 " + run + "：" + run + "/res/phone.info 是符号链接"},
        {"several phones and no display",
         [](const adb_standin& adb) { adb.devices(two_phones); },
         {},
         2,
         "",
         "mirrotap: several phones are attached:\n  R58M12AB               SM_A515F (device)\n"
         "  emulator-5554          sdk_gphone64_x86_64 (device)\nmirrotap: there is no display to choose one on; "
         "name it with --serial SERIAL (or ANDROID_SERIAL), as in: mirrotap --serial R58M12AB\n",
         "mirrotap: 连接了多部手机：\n  R58M12AB               SM_A515F (device)\n"
         "  emulator-5554          sdk_gphone64_x86_64 (device)\nmirrotap: 没有可用来选择手机的显示器；请用 --serial "
         "序列号（或 ANDROID_SERIAL）指定一部，例如：mirrotap --serial R58M12AB\n"},
        {"unauthorized, allowed while it waits",
         [](const adb_standin& adb) {
             adb.devices(unauthorized_phone);
             adb.allowed(allowed_phone);
         },
         {},
         -1,
         "unset",
         "mirrotap: The phone 0123456789ABCDEF asks whether to allow USB debugging from this computer.\n",
         "mirrotap: 手机 0123456789ABCDEF 正在询问是否允许这台电脑进行 USB 调试。\n"},
        {"no adb",
         [](const adb_standin&) {},
         {path_without_adb(home + "/bin")},
         1,
         "",
         "mirrotap: adb was not found on PATH.\n",
         "mirrotap: 在 PATH 中找不到 adb。\n"},
        {"--help",
         [](const adb_standin&) {},
         {"--help"},
         0,
         "",
         "Mirrotap runs in " + run + ".\n",
         "Mirrotap 在 " + run + " 中运行。\n"},
        {"a bad option",
         [](const adb_standin&) {},
         {"--bogus"},
         2,
         "",
         "mirrotap: unknown option '--bogus'\n",
         "mirrotap: 未知选项“--bogus”\n"},
    };
    for (const std::string& locale : locales) {
        for (const locale_case& c : cases) {
            const std::string which = c.name + ", " + locale;
            fs::remove_all(home + "/.local");
            fs::remove_all(home + "/adb");
            adb_standin adb(home + "/adb");
            c.plant(adb);
            std::vector<std::string> args, env = in_locale(locale);
            env.push_back(adb.path());
            env.push_back(adb.env());
            for (const std::string& a : c.args) (a.find('=') == std::string::npos ? args : env).push_back(a);
            const outcome o = run_launcher(home, args, env);
            if (c.code >= 0) {
                EXPECT_EQ(o.code, c.code) << which << "\n" << o.err;
            }
            EXPECT_EQ(adb.programs_serial(), c.programs_serial) << which << "\n" << o.err;
            const std::string& words = locale == "C.UTF-8" ? c.english : c.chinese;
            // Both streams are searched together because --help prints to standard output and the
            // refusals to standard error.
            EXPECT_NE((o.out + o.err).find(words), std::string::npos) << which << "\n" << o.out << o.err;
        }
    }
}

// The language is the one the usual variables name, as for any program:
// LANGUAGE's list first, then LC_ALL, LC_MESSAGES and LANG; English where
// the launcher has none of those (an English catalogue ends LANGUAGE's list
// there), and where no catalogue is installed at all.
TEST_F(Home, TheLanguageIsChosenByTheUsualVariables) {
    const std::string english = "mirrotap: unknown option '--bogus'\n", chinese = "mirrotap: 未知选项“--bogus”\n";
    struct language_case {
        std::vector<std::string> env;
        std::string words;
    };
    // In "en:zh_CN" the list ends at en, which has a catalogue, and the words are English. In
    // "fr:zh_CN" there is none for fr, so the next name counts and they are Chinese.
    // LANG=fr_FR.UTF-8 has nothing to fall back on but the English in the launcher itself.
    for (const language_case& c : {
             language_case{{"LANG=zh_CN.UTF-8"}, chinese},
             language_case{{"LANG=C.UTF-8", "LC_MESSAGES=zh_CN.UTF-8"}, chinese},
             language_case{{"LANG=zh_CN.UTF-8", "LC_MESSAGES=C.UTF-8"}, english},
             language_case{{"LANG=zh_CN.UTF-8", "LC_ALL=C.UTF-8"}, english},
             language_case{{"LANG=C.UTF-8", "LANGUAGE=zh_CN"}, chinese},
             language_case{{"LANG=zh_CN.UTF-8", "LANGUAGE=en:zh_CN"}, english},
             language_case{{"LANG=zh_CN.UTF-8", "LANGUAGE=fr:zh_CN"}, chinese},
             language_case{{"LANG=fr_FR.UTF-8"}, english},
         }) {
        // All the variables start empty, and an entry of the case then replaces its own, as the
        // later one counts in run_launcher. No setting of the machine the tests run on can decide
        // a case.
        std::vector<std::string> env = {
            "LANG=", "LC_ALL=", "LC_CTYPE=", "LC_MESSAGES=", "LANGUAGE=", "LOCPATH=" LOCALES};
        std::string shown;
        for (const std::string& e : c.env) {
            env.push_back(e);
            shown += e + " ";
        }
        const outcome o = run_launcher(home, {"--bogus"}, env);
        EXPECT_EQ(o.code, 2) << shown;
        // Just the first line, its newline included; the line after it points to --help and isn't
        // part of the comparison.
        EXPECT_EQ(o.err.substr(0, o.err.find('\n') + 1), c.words) << shown;
    }

    // Installed without catalogues: the same launcher beside the same program.
    const std::string bare = home + "/bare/usr";
    fs::create_directories(bare + "/bin");
    fs::create_directories(bare + "/lib");
    fs::create_directories(bare + "/share");
    // The launcher is copied, not linked, so that even if it follows links to find where it is
    // installed, it finds this tree. The program and its data are links into the installed one;
    // catalogues are left out of share.
    fs::copy_file(LAUNCHER, bare + "/bin/mirrotap");
    fs::create_symlink(INSTALLED_LIB, bare + "/lib/mirrotap");
    fs::create_symlink(fs::path(INSTALLED_LIB).parent_path().parent_path() / "share/mirrotap",
                       bare + "/share/mirrotap");
    const std::string run = home + "/.local/state/mirrotap";
    fs::create_directories(home + "/.local/state");
    // A link in place of the run directory brings up a message that the tests above expect in
    // Chinese under this locale. Here it must come in English, which shows that a missing
    // catalogue changes the words and not the refusal.
    fs::create_symlink(home, run);
    const outcome o = run_launcher(home, {"--simulated-phone"}, in_locale("zh_CN.UTF-8"), bare + "/bin/mirrotap");
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "mirrotap: cannot use " + run + ": it is a symbolic link, not a real folder\n");
}

// Serials and models as adb reports them may hold anything a USB device or a
// network peer puts there: control characters and escape sequences reach the
// terminal escaped, and the hint to name a phone pastes into a shell as the
// very serial, running nothing.
TEST_F(Home, WhatAdbReportsIsShownEscapedAndTheHintPastesAsItStands) {
    // Escape sequences, two command substitutions and a backslash at the end, where it would
    // swallow a closing quote. ${IFS} stands in for the blanks, because a blank would end the
    // serial in adb's list; a shell that ran either command would make a file named "ran".
    const std::string serial = "\x1b]0;pwned\x07\x1b[2J$(touch${IFS}ran)`touch${IFS}ran`\\";
    // Written as two literals because a hex escape takes all the hex digits that follow: "\x9b1m"
    // would be read as \x9b1, then m. The byte 0x9b is a control character on its own, without an
    // ESC before it.
    const std::string model =
        "\x1b[31mred\x9b"
        "1m";
    // Control bytes become \x and two digits, and a backslash is doubled, so that an escaped byte
    // can't be confused with a serial that really holds those characters. What merely matters to a
    // shell, such as $( and the backticks, is shown as it is; quoting it is left to the hint.
    const std::string shown_serial = "\\x1b]0;pwned\\x07\\x1b[2J$(touch${IFS}ran)`touch${IFS}ran`\\\\";
    adb_standin adb(home + "/adb");
    adb.devices(listed + serial + " device usb:1-1 model:" + model + " transport_id:1\n" +
                "R58M12AB               device usb:1-1 product:a51nsxx model:SM_A515F device:a51 transport_id:2\n\n");
    const outcome o = run_launcher(home, {}, {adb.path(), adb.env()});
    EXPECT_EQ(o.code, 2) << o.err;
    const std::string listing =
        "mirrotap: several phones are attached:\n  " + shown_serial + " \\x1b[31mred\\x9b1m (device)\n";
    EXPECT_EQ(o.err.substr(0, listing.size()), listing) << o.err;
    EXPECT_EQ(o.err.find_first_of("\x1b\x07\x9b"), std::string::npos) << "a control character reached the terminal";

    // The hint's command, pasted into bash with `mirrotap` a function that
    // notes the serial it was given.
    const std::string hint = "as in: ";
    ASSERT_NE(o.err.rfind(hint), std::string::npos) << o.err;
    // Takes what follows the last "as in: ", without the newlines at the end: the command as a
    // user would copy it from the terminal.
    std::string pasted = o.err.substr(o.err.rfind(hint) + hint.size());
    pasted.erase(pasted.find_last_not_of('\n') + 1);
    EXPECT_EQ(pasted.find_first_of("\x1b\x07"), std::string::npos) << pasted;
    // $2 is the serial, as the hint's command is mirrotap --serial SERIAL. printf %s writes it
    // byte for byte with no newline added, so the file can be compared with the original serial.
    // The script runs in HOME, where "given" lands and where a stray "ran" would too.
    std::ofstream(home + "/paste.sh") << "mirrotap() { printf %s \"$2\" >given; }\n" << pasted << "\n";
    ASSERT_EQ(std::system(("cd " + home + " && bash paste.sh").c_str()), 0) << pasted;
    EXPECT_EQ(read_file(home + "/given"), serial) << pasted;
    EXPECT_FALSE(fs::exists(home + "/ran")) << "the pasted hint ran a command: " << pasted;

    // The notice while the phone asks for permission: its serial escaped too.
    fs::remove_all(home + "/adb");
    fs::remove_all(home + "/.local");
    adb_standin waiting(home + "/adb");
    waiting.devices(listed + serial + " unauthorized usb:1-2 transport_id:3\n\n");
    waiting.allowed(listed + serial + " device usb:1-2 transport_id:3\n\n");
    const outcome asked = run_launcher(home, {}, {waiting.path(), waiting.env()});
    EXPECT_NE(asked.err.find("mirrotap: The phone " + shown_serial + " asks whether"), std::string::npos) << asked.err;
    EXPECT_EQ(asked.err.find_first_of("\x1b\x07"), std::string::npos) << asked.err;
    EXPECT_EQ(
        waiting.launchers_calls(),
        (std::vector<std::string>{"unset devices -l", "unset -s " + serial + " wait-for-device", "unset devices -l"}))
        << "adb is given the serial as it is";
}

// Another user (nobody, played with setpriv) prepares the run directory in a
// folder that every user can write, where the user's XDG_STATE_HOME points:
// the launcher refuses it before it uses anything in it or runs anything.
TEST_F(Home, ARunDirectoryPreparedByAnotherUserIsRefused) {
    // Without root the test can't take on another user's id, nor give a file away with chown.
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to play the other user (nobody) through setpriv";
    // A folder outside HOME, since mkdtemp made that private and nobody couldn't enter it. This
    // one is opened with 755 so that nobody can pass through it but not write in it.
    char pattern[] = "/tmp/mirrotap-shared-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::string top = pattern, shared = top + "/shared", run = shared + "/mirrotap";
    chmod(top.c_str(), 0755);
    fs::create_directories(shared);
    // Writable by all and without the sticky bit that /tmp has. With that bit nobody could not
    // rename an entry of root's, and the case that moves the user's folder away could not be set
    // up.
    chmod(shared.c_str(), 0777);
    const std::string pictures = home + "/Pictures";
    const auto as_nobody = [](const std::string& script) {
        // The script is put between single quotes, so it must not contain any itself. -e ends it
        // at the first command that fails, which the caller then sees in the status.
        // --clear-groups drops root's other groups, which would otherwise go along.
        return std::system(("setpriv --reuid=nobody --regid=nogroup --clear-groups sh -ec '" + script + "'").c_str());
    };
    // An adb that leaves a mark if it is run. The mark goes to `top`, where nobody can't write, so
    // it can come only from a run as the user.
    const std::string planted_adb =
        "printf \"#!/bin/sh\\ntouch " + top + "/ran-as-the-user\\n\" >tool/adb; chmod 755 tool/adb";
    struct attack {
        std::string name;
        // Appended to "cd ... && true", which is why it starts with a semicolon and may be empty.
        // The other part must be a command of its own; "true" is the one that does nothing.
        std::string users_part;    // what the user had made there before, as root
        std::string nobodys_part;  // what nobody does then, in the shared folder
        std::string message;
    };
    const std::vector<attack> attacks = {
        {"a run directory of nobody's, res a link to the user's pictures", "",
         "mkdir -m 777 mirrotap mirrotap/tool; cd mirrotap; ln -s " + pictures + " res; " + planted_adb,
         "cannot use " + run + ": it belongs to the user nobody, not to you"},
        {"the user's own, renamed away and replaced", "; mkdir -m 700 mirrotap",
         "mv mirrotap old; mkdir -m 777 mirrotap mirrotap/tool; cd mirrotap; ln -s " + pictures + " res; " +
             planted_adb,
         "cannot use " + run + ": it belongs to the user nobody, not to you"},
        {"the user's own with res writable by all, links planted in it",
         "; mkdir -m 700 mirrotap; mkdir -m 777 mirrotap/res; chmod 755 mirrotap",
         "cd mirrotap/res; ln -s " + pictures + "/tip.txt tip.txt.new; ln -s " + pictures +
             "/1.png phone.info; "
             "ln -s " +
             pictures + "/tip.txt tip.txt",
         "cannot use " + run + ": other users can write to " + run + "/res (mode 777)"},
        {"the user's own holding a file of nobody's, private to nobody",
         "; mkdir -m 700 mirrotap mirrotap/res; touch mirrotap/res/phone.info; chown nobody:nogroup "
         "mirrotap/res/phone.info; chmod 600 mirrotap/res/phone.info",
         "true", "cannot use " + run + ": " + run + "/res/phone.info belongs to the user nobody"},
    };
    for (const attack& a : attacks) {
        // Both folders are made anew for each row. The mode has to be set again too, as
        // create_directories applies the umask.
        fs::remove_all(shared);
        fs::create_directories(shared);
        chmod(shared.c_str(), 0777);
        fs::remove_all(pictures);
        fs::create_directories(pictures);
        std::ofstream(pictures + "/1.png") << "a photo";
        std::ofstream(pictures + "/tip.txt") << "a note";
        ASSERT_EQ(std::system(("cd " + shared + " && true " + a.users_part).c_str()), 0) << a.name;
        ASSERT_EQ(as_nobody("cd " + shared + "; " + a.nobodys_part), 0) << a.name;
        fs::remove_all(home + "/adb");
        adb_standin adb(home + "/adb");
        adb.devices(one_phone);
        const outcome o = run_launcher(home, {}, {"XDG_STATE_HOME=" + shared, adb.path(), adb.env()});
        EXPECT_EQ(o.code, 1) << a.name;
        EXPECT_EQ(o.err, "mirrotap: " + a.message + "\n") << a.name;
        EXPECT_EQ(read_file(pictures + "/1.png"), "a photo") << a.name;
        EXPECT_EQ(read_file(pictures + "/tip.txt"), "a note") << a.name;
        EXPECT_FALSE(fs::exists(top + "/ran-as-the-user")) << a.name;
        // An empty log means that not even the list of phones was asked for: the run directory is
        // judged before adb is called.
        EXPECT_TRUE(adb.calls().empty()) << a.name << ": nothing runs before the run directory is checked";
    }
    // TearDown deletes HOME alone, and this folder lies outside it.
    fs::remove_all(top);
}

// The launcher under a real display, started from a folder of its own (the
// harness's run directory, which is also HOME), with the run directory it
// lays out under `state`.
class Launcher : public ::testing::Test {
protected:
    // The screen is 1280 x 1000, which the tests below use as numbers: 640 and 500 for its middle,
    // and both sizes as limits. The options go to the X server, for a subclass that needs another
    // kind of server.
    explicit Launcher(const std::vector<std::string>& server_options = {}) : x(1280, 1000, server_options) {}

    x_server x;
    run_dir start_dir;
    // Built from start_dir, and `run` from this, so the three must stay declared in this order.
    std::string state = start_dir.file("state");
    std::string run = state + "/mirrotap";

    Display* d() { return x.display(); }

    std::unique_ptr<program> start(const run_dir& from, const std::vector<std::string>& args,
                                   std::vector<std::string> env = {}) {
        // Unless a test names a state folder, all its starts share one, whatever folder they are
        // started from. Two launchers therefore meet at the same lock, which the tests of a second
        // start depend on.
        if (std::none_of(env.begin(), env.end(),
                         [](const std::string& e) { return e.rfind("XDG_STATE_HOME=", 0) == 0; }))
            env.push_back("XDG_STATE_HOME=" + state);
        std::vector<std::string> command = {LAUNCHER};
        command.insert(command.end(), args.begin(), args.end());
        return std::make_unique<program>(from, x, env, command);
    }

    void answer(const window_info& dialog, const char* key_name) {
        focus(d(), dialog.id);
        tap_key(d(), key_name);
    }

    // The window titled `title` that isn't `other`.
    window_info other_window(const std::string& title, Window other) {
        // When no such window comes within the 10 s, the empty window_info is returned; its id of
        // 0 is what the callers check for.
        window_info found;
        wait_until(
            [&] {
                for (const window_info& w : top_windows(d()))
                    if (w.title == title && w.id != other) {
                        found = w;
                        return true;
                    }
                return false;
            },
            10s);
        return found;
    }
};

TEST_F(Launcher, SimulatedPhoneMirrorsInTheStateDirectoryWithFreshResources) {
    fs::create_directories(run + "/res");
    fs::create_directories(run + "/tool");
    std::ofstream(run + "/res/tip.txt") << "an old tip file\n";
    // A link whose target doesn't exist, beside an out-of-date tip file. The start has to replace
    // both, as a launcher that kept what it found would show the old tip and have no adb to run.
    fs::create_symlink("/nonexistent/adb", run + "/tool/adb");

    auto app = start(start_dir, {"--simulated-phone"});
    const window_info window = find_window(d(), "Mirrotap", 10s);
    ASSERT_NE(window.id, 0u) << app->standard_error();
    EXPECT_EQ(link_target(run + "/tool/adb"), INSTALLED_LIB "/phonesim");
    EXPECT_EQ(read_file(run + "/res/tip.txt"), read_file(RES_DIR "/tip.txt"));
    EXPECT_EQ(read_file(run + "/res/usbhelp.html"), read_file(PACKAGE_HELP_PAGE)) << "the page for a Linux user";

    focus(d(), window.id);
    tap_key(d(), "space");
    const std::string log = run + "/tool/phone/calls.log";
    EXPECT_TRUE(wait_until([&] { return read_file(log).find(pull) != std::string::npos; }, 10s))
        << "the simulated phone keeps its state in the run directory";
    request_close(d(), window.id);
    EXPECT_EQ(app->wait_exit(10s), 0);
    // The program's last screenshot is gone once it has closed.
    EXPECT_FALSE(file_exists(run + "/res/1.png"));
}

TEST_F(Launcher, ASecondStartIsRefusedInADialogWhileTheProgramRuns) {
    auto first = start(start_dir, {"--simulated-phone"});
    const window_info window = find_window(d(), "Mirrotap", 10s);
    ASSERT_NE(window.id, 0u) << first->standard_error();
    focus(d(), window.id);
    tap_key(d(), "space");
    ASSERT_TRUE(
        wait_until([&] { return read_file(run + "/tool/phone/calls.log").find(pull) != std::string::npos; }, 10s));

    run_dir second_dir;
    auto second = start(second_dir, {"--simulated-phone"});
    // The running program's window has the same title as the dialog, so a search by title alone
    // could return the wrong one.
    const window_info dialog = other_window("Mirrotap", window.id);
    ASSERT_NE(dialog.id, 0u) << "no terminal: the refusal shows in a dialog too";
    // In the dialog, for someone who started it from the menu, with its two lines.
    EXPECT_EQ(x.dialogs(),
              (std::vector<std::string>{"Mirrotap|Mirrotap is already open: its window shows the phone.\n"
                                        "Use that window, or close it before you start Mirrotap again.|OK"}));
    answer(dialog, "Return");
    EXPECT_EQ(second->wait_exit(10s), 1);
    // The terminal gets a line that names the run directory, while the dialog gets two lines about
    // the window to use: the two texts differ on purpose here, unlike the other refusals in these
    // tests.
    EXPECT_EQ(second->standard_error(), "mirrotap: Mirrotap is already running (in " + run + ").\n");
    EXPECT_TRUE(first->running());

    request_close(d(), window.id);
    EXPECT_EQ(first->wait_exit(10s), 0);

    run_dir third_dir;
    auto third = start(third_dir, {"--simulated-phone"});
    const window_info again = find_window(d(), "Mirrotap", 10s);
    EXPECT_NE(again.id, 0u) << "the lock ends with the program: " << third->standard_error();
    EXPECT_EQ(x.dialogs().size(), 1u) << "no dialog since the refusal";
    request_close(d(), again.id);
    EXPECT_EQ(third->wait_exit(10s), 0);
}

// An X server without core fonts: the notice is still the kit's drawn dialog.
class LauncherBuiltInFonts : public Launcher {
protected:
    LauncherBuiltInFonts() : Launcher({"-fp", "built-ins"}) {}
};

TEST_F(LauncherBuiltInFonts, TheRefusalShowsInTheKitsOwnDialog) {
    auto first = start(start_dir, {"--simulated-phone"});
    const window_info window = find_window(d(), "Mirrotap", 10s);
    ASSERT_NE(window.id, 0u) << first->standard_error();

    run_dir second_dir;
    auto second = start(second_dir, {"--simulated-phone"});
    const window_info dialog = other_window("Mirrotap", window.id);
    ASSERT_NE(dialog.id, 0u) << second->standard_error();
    answer(dialog, "Return");
    EXPECT_EQ(second->wait_exit(10s), 1);
    EXPECT_TRUE(first->running());
    request_close(d(), window.id);
    EXPECT_EQ(first->wait_exit(10s), 0);
}

namespace {

const std::string chooser_title = "Mirrotap: choose a phone";
// The lines for the two phones end with a blank one, so it stands before the third phone here. A
// reader of the list that stopped at the first blank line would miss that phone.
const std::string three_phones = two_phones + unauthorized_phone.substr(listed.size());

// The chooser's rows as they should read, top to bottom: serial, model, state
// and how the phone is attached.
struct shown_row {
    std::string serial, model, state, attached;
};

// Where `text` shows in the picture, on the line at `y` (its top, give or
// take the glyphs' heights) and right of `x`; the left end, or -1.
int shown_at(const ink_mask& picture, const reference_font& font, const std::string& text, int y, int x) {
    // The place is judged by the lower edge of the shape against `y`, with 4 pixels of leeway: for
    // y = 100 a shape from 88 with a height of 10 ends at 98 and counts. It must begin strictly
    // right of `x`. The first match in find_shape's order is returned.
    for (const place& p : find_shape(picture, font.text(text)))
        if (std::abs(p.y + p.height - y) <= 4 && p.x > x) return p.x;
    return -1;
}

// Waits until a dialog shows what it draws: before that its window is black.
bool drawn(Display* display, const window_info& w) {
    return wait_until(
        [&] {
            // Two points at the left edge are looked at, one at the top and one at the bottom, so
            // that a window of which only the upper part has been painted doesn't pass for
            // finished.
            const uint32_t top = grab_pixel(display, w.id, 1, 1), bottom = grab_pixel(display, w.id, 1, w.height - 2);
            return top != 0 && top != 0xFFFFFFFF && bottom != 0 && bottom != 0xFFFFFFFF;
        },
        std::chrono::seconds(5));
}

// The list's row for each phone, read from the window: its serial's place,
// and right of it on the same line its model and state, and no other state.
void expect_rows(const screen_image& shot, const reference_font& font, const std::vector<shown_row>& rows) {
    const ink_mask ink = dark_pixels(shot);
    int above = 0;
    for (const shown_row& r : rows) {
        SCOPED_TRACE(r.serial);
        const std::vector<place> serial = find_shape(ink, font.text(r.serial));
        // Exactly one match: none means that the row is missing, and two would leave open which
        // line the rest is to be read from.
        ASSERT_EQ(serial.size(), 1u);
        const int base = serial[0].y + serial[0].height;  // the serials end on the baseline
        EXPECT_GT(serial[0].y, above) << "in the order adb listed them";
        above = serial[0].y;
        int x = serial[0].x + serial[0].width;
        if (!r.model.empty()) {
            // `x` moves along inside the expectation: the model must be right of the serial, the
            // state right of the model and the attachment right of the state. This checks the
            // order of the columns without fixing their positions.
            EXPECT_GT(x = shown_at(ink, font, r.model, base, x), 0) << r.model;
        }
        EXPECT_GT(x = shown_at(ink, font, r.state, base, x), 0) << r.state;
        EXPECT_GT(shown_at(ink, font, r.attached, base, x), 0) << r.attached;
        for (const char* other : {"device", "unauthorized", "offline"})
            if (other != r.state) {
                // Searched over the whole line, from 0. A result of -1 is what is wanted, as the
                // row must not show a second state anywhere.
                EXPECT_LT(shown_at(ink, font, other, base, 0), 0) << other;
            }
    }
}

}  // namespace

TEST_F(Launcher, OneOfSeveralPhonesIsChosenInAWindow) {
    adb_standin adb(start_dir.file("adb"));
    adb.devices(three_phones);
    adb.allowed(three_phones);
    const reference_font font;
    // The table of ways is built before any launcher runs. The SIGTERM row takes this variable by
    // reference and so sees the id that the loop sets just before it calls the answer.
    pid_t launcher_pid = 0;
    struct way {
        std::string name;
        std::function<void(const window_info&)> answer;
        std::string serial;  // "" for Cancel
    };
    const auto click_on = [&](const window_info& w, const std::string& text, int clicks = 1) {
        // The text is looked for in the picture as it is now and must occur once, so the click
        // can't land on a namesake. The pointer goes to the middle of the text, and each press is
        // held for 50 ms; two such clicks in a row make the double click.
        const std::vector<place> at = find_shape(dark_pixels(grab(d(), w.id)), font.text(text));
        ASSERT_EQ(at.size(), 1u) << text;
        pointer_to(d(), w, at[0].x + at[0].width / 2, at[0].y + at[0].height / 2);
        for (int i = 0; i < clicks; ++i) {
            button(d(), 1, true);
            std::this_thread::sleep_for(50ms);
            button(d(), 1, false);
        }
    };
    // The keys show the order of the focus: the list has it first, one Tab leads to OK and two to
    // Cancel. With three rows, End goes to the third and Up back to the second. The ways that end
    // without a choice have an empty serial.
    const std::vector<way> ways = {
        {"Return takes the first", [&](const window_info& w) { answer(w, "Return"); }, "R58M12AB"},
        {"Down and Return",
         [&](const window_info& w) {
             answer(w, "Down");
             tap_key(d(), "Return");
         },
         "emulator-5554"},
        {"End, Up and keypad Enter",
         [&](const window_info& w) {
             answer(w, "End");
             tap_key(d(), "Up");
             tap_key(d(), "KP_Enter");
         },
         "emulator-5554"},
        {"Down, Tab to OK and Space",
         [&](const window_info& w) {
             answer(w, "Down");
             tap_key(d(), "Tab");
             tap_key(d(), "space");
         },
         "emulator-5554"},
        {"a click on it and one on OK",
         [&](const window_info& w) {
             click_on(w, "emulator-5554");
             click_on(w, "OK");
         },
         "emulator-5554"},
        {"a double click on it", [&](const window_info& w) { click_on(w, "emulator-5554", 2); }, "emulator-5554"},
        {"Tab twice to Cancel and Return",
         [&](const window_info& w) {
             answer(w, "Tab");
             tap_key(d(), "Tab");
             tap_key(d(), "Return");
         },
         ""},
        {"Escape", [&](const window_info& w) { answer(w, "Escape"); }, ""},
        {"a close request", [&](const window_info& w) { request_close(d(), w.id); }, ""},
        {"SIGTERM to the launcher", [&](const window_info&) { kill(launcher_pid, SIGTERM); }, ""},
    };
    for (const way& w : ways) {
        SCOPED_TRACE(w.name);
        fs::remove(adb.dir + "/calls.log");
        auto app = start(start_dir, {}, {adb.path(), adb.env()});
        launcher_pid = app->pid();
        const window_info chooser = find_window(d(), chooser_title, 10s);
        ASSERT_NE(chooser.id, 0u) << app->standard_error();
        ASSERT_TRUE(drawn(d(), chooser));
        if (w.name == ways.front().name) {
            expect_rows(grab(d(), chooser.id), font,
                        {{"R58M12AB", "SM_A515F", "device", "USB"},
                         {"emulator-5554", "sdk_gphone64_x86_64", "device", "emulator"},
                         {"0123456789ABCDEF", "", "unauthorized", "USB"}});
            keep_shot(d(), chooser.id, "chooser");
        }
        w.answer(chooser);
        // A chooser left without a choice ends the launcher with code 1, and the program isn't
        // started at all.
        if (w.serial.empty()) {
            EXPECT_EQ(app->wait_exit(10s), 1);
            EXPECT_TRUE(wait_until_gone(d(), chooser, 5s));
            EXPECT_EQ(adb.programs_serial(), "");
            continue;
        }
        const window_info first = find_window(d(), first_caption, 10s);
        ASSERT_NE(first.id, 0u) << app->standard_error();
        answer(first, "Return");
        const window_info second = find_window(d(), second_caption, 10s);
        ASSERT_NE(second.id, 0u);
        answer(second, "Escape");
        EXPECT_EQ(app->wait_exit(10s), 1);
        EXPECT_EQ(adb.programs_serial(), w.serial);
        // The chosen serial goes to the program without another call of adb by the launcher; what
        // the list said before the chooser is what counts.
        EXPECT_EQ(adb.launchers_calls(), std::vector<std::string>{"unset devices -l"});
        EXPECT_NE(app->standard_error().find("mirrotap: several phones are attached:\n  R58M12AB               "
                                             "SM_A515F (device)\n"),
                  std::string::npos)
            << "the list on standard error too";
    }
}

// Fifty phones on a screen of 1000 rows: the chooser is centred and whole on
// it, its list scrolls, and the keys of any list reach every row, the one
// they choose always in view. What a page is the window shows: the rows in
// view when it opens.
TEST_F(Launcher, TheChooserOfFiftyPhonesFitsTheScreenAndScrolls) {
    const reference_font font;
    // The chooser is run by itself, without the launcher: four arguments for each phone, in the
    // order of its columns, and the chosen serial on standard output.
    std::vector<std::string> command = {INSTALLED_LIB "/chooser"};
    // The zero in front keeps all serials at one length. Without it the shape of "PHONE1" would
    // also be found at the start of "PHONE10".
    const auto serial = [](int n) { return "PHONE" + std::string(n < 10 ? "0" : "") + std::to_string(n); };
    for (int n = 1; n <= 50; ++n)
        command.insert(command.end(), {serial(n), "Model_" + std::to_string(n), "device", "USB"});
    // A serial is in view where its shape matches better than any other's:
    // they differ in a digit or two, which find_shape's leeway allows.
    std::vector<ink_mask> serials(51);
    for (int n = 1; n <= 50; ++n) serials[n] = font.text(serial(n));
    const auto in_view = [&](const window_info& w, int n) {
        const ink_mask picture = dark_pixels(grab(d(), w.id));
        for (const place& p : find_shape(picture, serials[n])) {
            const int wrong = mismatch(picture, serials[n], p.x, p.y);
            bool best = true;
            // The match counts for `n` only if every other serial fits the same place worse; a tie
            // counts against it. Where PHONE13 is drawn, the shape of PHONE12 may be found within
            // the leeway, but PHONE13 itself has fewer wrong pixels, and 12 isn't taken to be in
            // view.
            for (int m = 1; m <= 50 && best; ++m) best = m == n || mismatch(picture, serials[m], p.x, p.y) > wrong;
            if (best) return true;
        }
        return false;
    };

    int page = 0;  // the rows in view
    {
        // The block ends this chooser before the next ones start, as they are found by the same
        // title. Rows are counted from 1 down until one isn't in view, and that count is the page
        // that the later expectations are worked out from.
        program chooser(start_dir, x, {}, command);
        const window_info w = find_window(d(), chooser_title, 10s);
        ASSERT_NE(w.id, 0u) << chooser.standard_error();
        ASSERT_TRUE(wait_until([&] { return in_view(w, 1); }, 5s));
        const area a = on_screen(d(), w.id);
        EXPECT_LE(std::abs(a.x + a.width / 2 - 640), 1) << "centred";
        EXPECT_LE(std::abs(a.y + a.height / 2 - 500), 1) << "centred";
        EXPECT_GE(a.y, 0);
        EXPECT_LE(a.y + a.height, 1000);
        while (page < 50 && in_view(w, page + 1)) ++page;
        EXPECT_GE(page, 3);
        EXPECT_LT(page, 50) << "the list scrolls";
        for (int n = page + 1; n <= 50; ++n) EXPECT_FALSE(in_view(w, n)) << n;
        keep_shot(d(), w.id, "chooser-50-phones");
        answer(w, "Escape");
        EXPECT_EQ(chooser.wait_exit(10s), 1);
    }

    const std::string downs = [] {
        std::string keys;
        for (int i = 0; i < 49; ++i) keys += "Down ";
        return keys;
    }();
    // A page moves by one row less than is in view, so that one row stays as a guide. With 10 in
    // view, Page_Down goes from 1 to 10, a second one to 19 (2 x 10 - 1), and Page_Up from the end
    // to 41 (50 - 9). At both ends the choice stops rather than going round: Up at 1 stays at 1,
    // Down at 50 stays at 50.
    const struct {
        std::string keys;
        int chosen;
    } cases[] = {
        {"End", 50},
        {"End Up", 49},
        {"End Down", 50},
        {downs, 50},
        {"End Home", 1},
        {"Up", 1},
        {"Page_Down", page},
        {"Page_Down Page_Down", 2 * page - 1},
        {"End Page_Up", 50 - (page - 1)},
        {"Page_Down Page_Down Page_Down Page_Down Page_Down Page_Down Page_Down Page_Down Page_Down Page_Down Page_Down "
         "Page_Down Page_Down Page_Down Page_Down Page_Down Page_Down",
         50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        program chooser(start_dir, x, {}, command);
        const window_info w = find_window(d(), chooser_title, 10s);
        ASSERT_NE(w.id, 0u) << chooser.standard_error();
        ASSERT_TRUE(wait_until([&] { return in_view(w, 1); }, 5s));
        focus(d(), w.id);
        std::istringstream keys(c.keys);
        for (std::string k; keys >> k;) tap_key(d(), k.c_str());
        // Waiting for the row before Return checks that the list has scrolled to the choice, not
        // merely that the right serial is printed in the end.
        EXPECT_TRUE(wait_until([&] { return in_view(w, c.chosen); }, 5s)) << "the chosen one in view";
        if (c.keys == "End") keep_shot(d(), w.id, "chooser-50-phones-end");
        tap_key(d(), "Return");
        EXPECT_EQ(chooser.wait_exit(10s), 0);
        EXPECT_EQ(chooser.standard_output(), serial(c.chosen) + "\n");
    }

    // The mouse moves the view and leaves the choice as it is: the wheel,
    // three rows a notch, and the scroll bar's thumb (the one grey block at
    // the list's right) dragged down past the list's end.
    const struct {
        std::string name;
        int top;  // in view after it, with the row above it out of view
    } views[] = {{"five notches", 16}, {"the thumb dragged down", 50 - page + 1}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        program chooser(start_dir, x, {}, command);
        const window_info w = find_window(d(), chooser_title, 10s);
        ASSERT_NE(w.id, 0u) << chooser.standard_error();
        ASSERT_TRUE(wait_until([&] { return in_view(w, 1); }, 5s));
        if (v.top == 16) {
            pointer_to(d(), w, w.width / 2, w.height / 2);
            for (int notch = 0; notch < 5; ++notch) {
                // Button 5 is the wheel turned down in X: a notch is a press and a release.
                button(d(), 5, true);
                button(d(), 5, false);
            }
        } else {
            const screen_image shot = grab(d(), w.id);
            // The colour of the band at the foot of the window, which the search leaves out.
            const uint32_t band = shot.at(1, shot.height - 2);
            area thumb{0, 0, 0, 0};
            for (int x = shot.width / 2; x < shot.width; ++x)
                for (int y = 0, top = 0; y <= shot.height; ++y) {
                    // Walks down each column of the right half and splits it into runs of one
                    // colour. Going one step past the last row closes the run that reaches the
                    // bottom. A run that is neither white nor the band's colour and is 31 to 199
                    // pixels long is taken for the thumb; shorter ones are glyphs and borders. The
                    // last one found stays, the one furthest to the right.
                    if (y < shot.height && shot.at(x, y) == shot.at(x, top)) continue;
                    const uint32_t p = shot.at(x, top);
                    const int run = y - top;
                    if (p != 0xFFFFFF && p != band && run > 30 && run < 200) thumb = {x, top, 1, run};
                    top = y;
                }
            ASSERT_GT(thumb.height, 0) << "no thumb";
            pointer_to(d(), w, thumb.x, thumb.y + thumb.height / 2);
            button(d(), 1, true);
            // Ten moves of 50 pixels with the button held, 500 in all, carry the pointer well
            // below the list, so the thumb must stop at its lower end.
            for (int step = 1; step <= 10; ++step) pointer_to(d(), w, thumb.x, thumb.y + thumb.height / 2 + 50 * step);
            button(d(), 1, false);
        }
        // With this row in view and the one above it out of view, it is the first row shown, so
        // the list has moved by exactly the expected amount.
        EXPECT_TRUE(wait_until([&] { return in_view(w, v.top) && !in_view(w, v.top - 1); }, 5s));
        focus(d(), w.id);
        tap_key(d(), "Return");
        EXPECT_EQ(chooser.wait_exit(10s), 0);
        EXPECT_EQ(chooser.standard_output(), serial(1) + "\n") << "the choice stays";
    }
}

// Two phones: the list as long as they are, and the chooser looks as the
// notices do (a shot of both, side by side, under $MIRROTAP_E2E_SHOTS).
TEST_F(Launcher, TheChooserOfTwoPhonesLooksAsTheNoticesDo) {
    const reference_font font;
    program chooser(start_dir, x, {},
                    {INSTALLED_LIB "/chooser", "R58M12AB", "SM_A515F", "device", "USB", "192.168.1.23:5555", "Pixel_7a",
                     "offline", "network"});
    const window_info w = find_window(d(), chooser_title, 10s);
    ASSERT_NE(w.id, 0u) << chooser.standard_error();
    ASSERT_TRUE(drawn(d(), w));
    // Taken before the notice opens, because that will lie on top of the chooser.
    const screen_image alone = grab(d(), w.id);
    expect_rows(alone, font,
                {{"R58M12AB", "SM_A515F", "device", "USB"}, {"192.168.1.23:5555", "Pixel_7a", "offline", "network"}});
    const area a = on_screen(d(), w.id);
    EXPECT_LT(a.height, 250) << "no room for more rows";
    keep_shot(d(), w.id, "chooser-2-phones");

    program notice(start_dir, x, {},
                   {INSTALLED_LIB "/notice", "--cancel", "Mirrotap",
                    "The phone 0123456789ABCDEF asks whether to allow USB debugging from this computer.\nAllow it on "
                    "the phone (tick 'Always allow from this computer'); Mirrotap goes on once it is allowed."});
    const window_info n = find_window(d(), "Mirrotap", 10s);
    ASSERT_NE(n.id, 0u) << notice.standard_error();
    ASSERT_TRUE(drawn(d(), n));
    if (const char* folder = std::getenv("MIRROTAP_E2E_SHOTS")) {
        const screen_image &left = alone, right = grab(d(), n.id);  // the notice on top of the chooser
        // A margin of 20 pixels all round and 20 between the pictures. With widths of 400 and 500
        // the whole is 960 wide, the left one begins at 20 and the right one at 440. The heights
        // need not match; the rest keeps the grey background.
        screen_image both{left.width + right.width + 60, std::max(left.height, right.height) + 40, {}};
        both.pixels.assign(static_cast<size_t>(both.width) * both.height, 0x404040);
        for (const auto& [image, x0] : {std::pair{&left, 20}, std::pair{&right, left.width + 40}})
            for (int y = 0; y < image->height; ++y)
                for (int x = 0; x < image->width; ++x)
                    both.pixels[static_cast<size_t>(y + 20) * both.width + x0 + x] = image->at(x, y);
        save_png(both, std::string(folder) + "/chooser-2-phones-beside-a-notice.png");
    }
    answer(n, "Escape");
    EXPECT_EQ(notice.wait_exit(10s), 1);
    answer(w, "Escape");
    EXPECT_EQ(chooser.wait_exit(10s), 1);
}

TEST_F(Launcher, AnUnauthorizedPhoneIsWaitedForWithANotice) {
    // The first notice, then one that says the phone has not answered yet, so
    // that an OK pressed too early is seen to be heard.
    const std::vector<std::string> notices = {
        "Mirrotap|The phone 0123456789ABCDEF asks whether to allow USB debugging from this computer.\nAllow it on the "
        "phone (tick 'Always allow from this computer'); Mirrotap goes on once it is allowed.|OK, Cancel",
        "Mirrotap|The phone 0123456789ABCDEF has not answered yet: it still asks whether to allow USB debugging from "
        "this computer.\nLook at the phone's screen (unlock it first), tick 'Always allow from this computer' and "
        "tap Allow;\nif it asks nothing, unplug it and plug it in again. Mirrotap goes on once it is allowed.|OK, "
        "Cancel"};
    const std::string check = "unset devices -l", wait = "unset -s 0123456789ABCDEF wait-for-device";
    struct way {
        std::string name;
        std::vector<std::string> keys;  // the answers to the notices, one each
        bool allowed;                   // on the phone, after them
        std::vector<std::string> launchers_calls;
    };
    // OK before the phone is allowed makes the launcher look at the list again and, as nothing has
    // changed, ask and wait once more: check, wait, check, wait. Cancel or a signal ends it in the
    // middle of a wait, with no further look.
    const std::vector<way> ways = {
        {"allowed on the phone", {}, true, {check, wait, check}},
        {"Cancel", {"Escape"}, false, {check, wait}},
        {"OK before it is allowed, then Cancel", {"Return", "Escape"}, false, {check, wait, check, wait}},
        {"SIGTERM to the launcher", {"SIGTERM"}, false, {check, wait}},
    };
    for (const way& w : ways) {
        run_dir from;
        adb_standin adb(from.file("adb"));
        adb.devices(unauthorized_phone);
        adb.allowed(allowed_phone);
        // Holds adb's wait for as long as the test likes; nothing is allowed until something is
        // written to the pipe.
        ASSERT_EQ(mkfifo((adb.dir + "/allow").c_str(), 0600), 0);
        const size_t before = x.dialogs().size();  // the earlier ways' dialogs
        auto app = start(from, {}, {adb.path(), adb.env()});
        // Runs at least once, as the way without answers still has a notice to look at before the
        // phone is allowed.
        for (size_t shown = 1; shown <= std::max<size_t>(w.keys.size(), 1); ++shown) {
            const std::string which = w.name + ", notice " + std::to_string(shown);
            std::vector<std::string> seen;
            ASSERT_TRUE(wait_until([&] { return (seen = x.dialogs()).size() >= before + shown; }, 10s))
                << which << ": " << app->standard_error();
            std::vector<std::string> expected;
            // The first text comes once; each notice after it has the second text.
            for (size_t i = 0; i < shown; ++i) expected.push_back(notices[std::min<size_t>(i, 1)]);
            EXPECT_EQ(std::vector<std::string>(seen.begin() + before, seen.end()), expected) << which;
            const window_info dialog = find_window(d(), "Mirrotap", 10s);
            ASSERT_NE(dialog.id, 0u) << which;
            if (w.name == ways.front().name) keep_shot(d(), dialog.id, "unauthorized");
            if (shown <= w.keys.size()) {
                if (w.keys[shown - 1] == "SIGTERM")
                    kill(app->pid(), SIGTERM);
                else
                    answer(dialog, w.keys[shown - 1].c_str());
                // The next notice may show at once, with the same title and even the same window id.
                EXPECT_TRUE(wait_until_gone(d(), dialog, 10s)) << which << ": still showing after its answer";
            }
        }
        if (!w.allowed) {
            EXPECT_EQ(app->wait_exit(10s), 1) << w.name;
            const pid_t waiter = std::atoi(read_file(adb.dir + "/waiter.pid").c_str());
            // Signal 0 sends nothing and merely asks whether the process exists. The id must be
            // above 0 first: kill would take 0 for the test's own process group. A wait left
            // running would stay behind with each cancelled start.
            EXPECT_TRUE(wait_until([&] { return waiter > 0 && kill(waiter, 0) != 0; }, 5s))
                << w.name << ": adb's wait ended with the launcher";
            EXPECT_EQ(adb.launchers_calls(), w.launchers_calls) << w.name;
            EXPECT_EQ(adb.programs_serial(), "") << w.name;
            continue;
        }
        // Lets the blocked wait end, as when the user taps Allow. The launcher then finds the
        // phone on the list as allowed, takes the notice away and starts the program.
        std::ofstream(adb.dir + "/allow") << "allowed\n";
        const window_info first = find_window(d(), first_caption, 10s);
        ASSERT_NE(first.id, 0u) << w.name << ": " << app->standard_error();
        EXPECT_FALSE(window_exists(d(), "Mirrotap")) << "the notice went once the phone was allowed";
        answer(first, "Return");
        const window_info second = find_window(d(), second_caption, 10s);
        ASSERT_NE(second.id, 0u) << w.name;
        answer(second, "Escape");
        EXPECT_EQ(app->wait_exit(10s), 1) << w.name;
        EXPECT_EQ(adb.launchers_calls(), w.launchers_calls) << w.name;
        EXPECT_EQ(adb.programs_serial(), "unset") << w.name;
    }
}

// A notice whose text has a line far wider than the screen, a serial or a
// path a user may meet: wrapped, at blanks where it has them and inside the
// word where it hasn't, and wholly on the screen; one too long even for that
// is cut. The text is strokes ('I'), counted on every line of the window's
// white part.
TEST_F(Launcher, ANoticeWrapsALineWiderThanTheScreen) {
    std::string words;
    for (int i = 0; i < 300; ++i) words += "IIIIIIIII ";
    const struct {
        std::string shot, text;
        // 300 words of nine strokes make 2700. For the text that is cut the exact number depends
        // on the screen, so it is only required to lie between 3000 and the whole.
        size_t strokes, word;  // all of them, or 0 for a text that is cut; the word's length when it has blanks
    } cases[] = {{"notice-3000-character-word", std::string(3000, 'I'), 3000, 0},
                 {"notice-3000-characters-of-words", words, 2700, 9},
                 {"notice-cut-to-the-screen", std::string(100000, 'I'), 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        program notice(start_dir, x, {}, {INSTALLED_LIB "/notice", "Mirrotap", c.text});
        const window_info w = find_window(d(), "Mirrotap", 10s);
        ASSERT_NE(w.id, 0u) << notice.standard_error();
        const area a = on_screen(d(), w.id);
        EXPECT_GE(a.x, 0);
        EXPECT_GE(a.y, 0);
        EXPECT_LE(a.x + a.width, 1280);
        EXPECT_LE(a.y + a.height, 1000);
        screen_image shot;
        std::vector<size_t> lines;  // the strokes on each
        const auto dark = [&](int x, int y) { return (shot.at(x, y) & 0xFF) < 0x80; };
        ASSERT_TRUE(wait_until(
            [&] {
                shot = grab(d(), w.id);
                lines.clear();
                // Goes down the white part, up to where the first column shows another colour.
                // Rows with ink are gathered until a blank one ends the line of text. In the row
                // at its middle, a dark pixel with a light one to its left begins a stroke, and
                // each "I" has one stroke there. The counts start afresh at each try, as the
                // window may have been half drawn at the last.
                for (int y = 0, top = -1; y < shot.height && shot.at(1, y) == 0xFFFFFF; ++y) {
                    bool inked = false;
                    for (int x = 0; x < shot.width && !inked; ++x) inked = dark(x, y);
                    if (inked && top < 0) top = y;
                    if (inked || top < 0) continue;
                    size_t strokes = 0;
                    const int middle = (top + y) / 2;
                    for (int x = 1; x < shot.width; ++x) strokes += dark(x, middle) && !dark(x - 1, middle);
                    lines.push_back(strokes);
                    top = -1;
                }
                const size_t all = std::accumulate(lines.begin(), lines.end(), size_t{0});
                return c.strokes ? all == c.strokes : all > 3000 && all < c.text.size();
            },
            5s))
            << "strokes on " << lines.size() << " lines: " << std::accumulate(lines.begin(), lines.end(), size_t{0});
        EXPECT_GT(lines.size(), 2u);
        // Lines broken at blanks hold whole words, so their counts are multiples of nine; 22
        // strokes would mean a word split after four. For the texts without blanks nothing is
        // asked of a line.
        for (size_t strokes : lines) EXPECT_EQ(c.word ? strokes % c.word : 0u, 0u) << "a word cut: " << strokes;
        keep_shot(d(), w.id, c.shot);
        focus(d(), w.id);
        tap_key(d(), "Return");
        EXPECT_EQ(notice.wait_exit(10s), 0);
    }
}

// The same question about a phone whose serial is 3,000 characters long, a
// line far wider than the screen: asked all the same, wrapped, on the screen.
TEST_F(Launcher, TheQuestionAboutAPhoneWithAVeryLongSerialIsAsked) {
    std::string serial;
    while (serial.size() < 3000) serial += "0123456789ABCDEF";
    // Sixteen digits at a time reach 3008; the last eight are cut off.
    serial.resize(3000);
    adb_standin adb(start_dir.file("adb"));
    adb.devices(listed + serial + " unauthorized usb:1-2 transport_id:3\n\n");
    // The phone would still be unauthorized after the wait, and the pipe keeps that wait from
    // ending, so the question stays on the screen until it is answered.
    adb.allowed(listed + serial + " unauthorized usb:1-2 transport_id:3\n\n");
    ASSERT_EQ(mkfifo((adb.dir + "/allow").c_str(), 0600), 0);
    auto app = start(start_dir, {}, {adb.path(), adb.env()});
    const window_info notice = find_window(d(), "Mirrotap", 10s);
    ASSERT_NE(notice.id, 0u) << app->standard_error();
    ASSERT_TRUE(drawn(d(), notice));
    const area a = on_screen(d(), notice.id);
    EXPECT_GE(a.x, 0);
    EXPECT_GE(a.y, 0);
    EXPECT_LE(a.x + a.width, 1280);
    EXPECT_LE(a.y + a.height, 1000);
    keep_shot(d(), notice.id, "unauthorized-3000-character-serial");
    answer(notice, "Escape");
    EXPECT_EQ(app->wait_exit(10s), 1) << "Cancel";
    EXPECT_EQ(adb.programs_serial(), "");
}

// Under a window manager with a panel, a notice cut to the screen's height
// and the chooser of fifty phones fit in the work area, frame and title bar
// included.
TEST_F(Launcher, TheLongNoticeAndTheChooserFitTheWorkAreaUnderAManager) {
    std::vector<std::string> chooser = {INSTALLED_LIB "/chooser"};
    for (int n = 1; n <= 50; ++n)
        chooser.insert(chooser.end(), {"PHONE" + std::to_string(n), "Model", "device", "USB"});
    std::vector<std::string> notice = {INSTALLED_LIB "/notice", "Mirrotap", std::string(100000, 'I')};
    // Two managers that say where their frame is (_NET_FRAME_EXTENTS), each with a panel.
    for (const std::string name : {"icewm", "openbox"}) {
        // Declared inside the loop, so the first manager ends before the second one starts: an X
        // server takes one at a time.
        window_manager manager(x, name);
        if (!manager.failure().empty()) GTEST_SKIP() << manager.failure();
        const area work = work_area(d());
        for (const auto& [command, title] :
             {std::pair{&notice, std::string("Mirrotap")}, std::pair{&chooser, chooser_title}}) {
            SCOPED_TRACE(name + ": " + (*command)[0]);
            program dialog(start_dir, x, {}, *command);
            const window_info w = find_window(d(), title, 10s);
            ASSERT_NE(w.id, 0u) << dialog.standard_error();
            area client;
            frame_extents frame;
            const bool fits = wait_until(
                [&] {
                    client = on_screen(d(), w.id);
                    frame = frame_of(d(), w.id);
                    // on_screen gives the window without its frame, so the frame's widths are
                    // added on each side. With a work area from row 30 and a title bar of 25, the
                    // window itself may begin at 55 at the highest. A top of 0 would mean that the
                    // manager has not framed the window yet, and the fit would prove nothing.
                    return frame.top > 0 && client.x - frame.left >= work.x && client.y - frame.top >= work.y &&
                           client.x + client.width + frame.right <= work.x + work.width &&
                           client.y + client.height + frame.bottom <= work.y + work.height;
                },
                5s);
            EXPECT_TRUE(fits) << client.width << "x" << client.height << "+" << client.x << "+" << client.y
                              << " framed " << frame.left << "," << frame.right << "," << frame.top << ","
                              << frame.bottom << " in " << work.width << "x" << work.height << "+" << work.x << "+"
                              << work.y;
            request_close(d(), w.id);
            // A close request is a Cancel to the chooser, code 1, and an OK to a notice that has
            // no Cancel, code 0.
            EXPECT_EQ(dialog.wait_exit(10s), title == chooser_title ? 1 : 0);
        }
    }
}

// The notice shows the folder's name as it is, whatever its characters.
TEST_F(Launcher, TheNoticeShowsAnyFolderNameAsItIs) {
    // Letters with accents, Chinese ones and a symbol in one name, so that no single eight-bit
    // character set could hold them all. The link inside it merely brings up a refusal that names
    // the folder.
    const std::string folder = start_dir.file("Données 照片 ✓");
    fs::create_directories(folder);
    fs::create_symlink(start_dir.path(), folder + "/mirrotap");
    auto app = start(start_dir, {"--simulated-phone"}, {"XDG_STATE_HOME=" + folder});
    const window_info dialog = find_window(d(), "Mirrotap", 10s);
    ASSERT_NE(dialog.id, 0u) << app->standard_error();
    const std::string message = "cannot use " + folder + "/mirrotap: it is a symbolic link, not a real folder";
    EXPECT_EQ(x.dialogs(), std::vector<std::string>{"Mirrotap|" + message + "|OK"});
    answer(dialog, "Return");
    EXPECT_EQ(app->wait_exit(10s), 1);
    EXPECT_EQ(app->standard_error(), "mirrotap: " + message + "\n");
}

// A stand-in for adb on PATH with no phone attached: it notes the serial it
// was given and fails as adb does.
TEST_F(Launcher, AdbOnPathIsLinkedAndTheSerialReachesIt) {
    const std::string bin = start_dir.file("fake-bin");
    fs::create_directories(bin);
    const std::string adb = bin + "/adb", seen = start_dir.file("serials.log");
    // ${ANDROID_SERIAL-unset} gives "unset" only for a variable that isn't there at all; one set
    // to nothing would show as nothing. A launcher that passed an empty serial on would so be
    // noticed.
    std::ofstream(adb) << "#!/bin/sh\necho \"${ANDROID_SERIAL-unset} $*\" >> " << seen
                       << "\necho 'error: no devices/emulators found' >&2\nexit 1\n";
    fs::permissions(adb, fs::perms::owner_all);
    const std::string path = "PATH=" + bin + ":" TEST_BIN_DIR ":/usr/bin:/bin";

    struct serial_case {
        std::vector<std::string> args;
        std::string serial;
    };
    for (const serial_case& c : {serial_case{{"--serial", "R58M12AB"}, "R58M12AB"},
                                 serial_case{{"--serial=emulator-5554"}, "emulator-5554"}, serial_case{{}, "unset"}}) {
        fs::remove(seen);
        auto app = start(start_dir, c.args, {path});
        const window_info first = find_window(d(), first_caption, 10s);
        ASSERT_NE(first.id, 0u) << app->standard_error();
        EXPECT_EQ(link_target(run + "/tool/adb"), adb);
        answer(first, "Return");
        const window_info second = find_window(d(), second_caption, 10s);
        ASSERT_NE(second.id, 0u);
        answer(second, "Escape");
        EXPECT_EQ(app->wait_exit(10s), 1);
        const std::string calls = read_file(seen);
        EXPECT_NE(calls.find(c.serial + " " + wm_size), std::string::npos) << calls;
        // Covers all the calls in the log: with a serial none may lack it, and without one "unset"
        // must appear.
        EXPECT_EQ(calls.find("unset") == std::string::npos, c.serial != "unset") << calls;
    }
}

// adb starts a server that outlives the call. The launcher's lock must end
// with the program, not with that server.
TEST_F(Launcher, AServerLeftByAdbDoesNotKeepTheLock) {
    const std::string bin = start_dir.file("fake-bin");
    fs::create_directories(bin);
    const std::string server = start_dir.file("server.pid");
    // The sleep plays adb's server. Its own three streams are turned away, but any other open file
    // it inherits stays open in it, the lock's among them if the launcher passed that on. A lock
    // taken with flock lasts until its last holder closes it.
    std::ofstream(bin + "/adb") << "#!/bin/sh\nsleep 60 </dev/null >/dev/null 2>&1 &\necho $! >> " << server
                                << "\necho 'error: no devices/emulators found' >&2\nexit 1\n";
    fs::permissions(bin + "/adb", fs::perms::owner_all);
    const std::string path = "PATH=" + bin + ":" TEST_BIN_DIR ":/usr/bin:/bin";

    // The second start gets as far as the first dialog only if the lock is free, although the
    // process left by the first start is still asleep: its 60 s are far longer than a start takes.
    for (int start_count = 1; start_count <= 2; ++start_count) {
        run_dir from;
        auto app = start(from, {}, {path});
        const window_info first = find_window(d(), first_caption, 10s);
        ASSERT_NE(first.id, 0u) << "start " << start_count << ": " << app->standard_error();
        answer(first, "Return");
        const window_info second = find_window(d(), second_caption, 10s);
        ASSERT_NE(second.id, 0u);
        answer(second, "Escape");
        EXPECT_EQ(app->wait_exit(10s), 1);
    }
    // One id for each call of adb in both starts. They are ended here rather than left to sleep
    // out their minute.
    std::istringstream pids(read_file(server));
    for (pid_t pid; pids >> pid;) kill(pid, SIGKILL);
}

// The notice, the chooser and the program under each locale: the same
// answers lead to the same ends, the launcher's words in the user's language
// and the program's own dialogs as they always are.
TEST_F(Launcher, EveryLocaleGivesTheSameOutcomesInItsOwnWords) {
    // What the launcher, the notice and the chooser say in one language. The texts of the
    // program's own dialogs aren't among them, as they stay the same under each locale.
    struct words {
        std::string refusal, asks, not_answered, chooser_title, chooser_question;
    };
    const auto words_of = [](const std::string& locale, const std::string& folder) {
        if (locale == "C.UTF-8")
            return words{"cannot use " + folder + ": it is a symbolic link, not a real folder",
                         "The phone 0123456789ABCDEF asks whether to allow USB debugging from this computer.",
                         "The phone 0123456789ABCDEF has not answered yet: it still asks whether to allow USB "
                         "debugging from this computer.",
                         "Mirrotap: choose a phone", "Several phones are attached. Which one should Mirrotap use?"};
        return words{"无法使用 " + folder + "：它是符号链接，不是真正的文件夹",
                     "手机 0123456789ABCDEF 正在询问是否允许这台电脑进行 USB 调试。",
                     "手机 0123456789ABCDEF 还没有回应：它仍在询问是否允许这台电脑进行 USB 调试。",
                     "Mirrotap：选择手机", "连接了多部手机。Mirrotap 应该使用哪一部？"};
    };
    // The dialogs shown on the server since it had shown `count`.
    const auto dialogs_since = [&](size_t count) {
        const std::vector<std::string> all = x.dialogs();
        // The count is held to the list's length, so that the range can't begin behind its end.
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())),
                                        all.end());
    };
    for (const std::string& locale : locales) {
        const std::vector<std::string> env = in_locale(locale);
        // Puts the locale's variables first and the start's own after them, so each start in a
        // round gets the same language with its own folders.
        const auto with = [&](std::vector<std::string> more) {
            more.insert(more.begin(), env.begin(), env.end());
            return more;
        };

        // A refusal in a notice.
        run_dir refused;
        const std::string folder = refused.file("state");
        fs::create_directories(folder);
        fs::create_symlink(refused.path(), folder + "/mirrotap");
        const words w = words_of(locale, folder + "/mirrotap");
        size_t before = x.dialogs().size();
        auto app = start(refused, {"--simulated-phone"}, with({"XDG_STATE_HOME=" + folder}));
        window_info dialog = find_window(d(), "Mirrotap", 10s);
        ASSERT_NE(dialog.id, 0u) << locale << ": " << app->standard_error();
        keep_shot(d(), dialog.id, "refusal-" + locale);
        EXPECT_EQ(dialogs_since(before), std::vector<std::string>{"Mirrotap|" + w.refusal + "|OK"}) << locale;
        answer(dialog, "Return");
        EXPECT_EQ(app->wait_exit(10s), 1) << locale;
        EXPECT_EQ(app->standard_error(), "mirrotap: " + w.refusal + "\n") << locale;

        // The phone's permission: OK too early, then Cancel.
        run_dir from;
        adb_standin waiting(from.file("adb"));
        waiting.devices(unauthorized_phone);
        waiting.allowed(allowed_phone);
        ASSERT_EQ(mkfifo((waiting.dir + "/allow").c_str(), 0600), 0);
        before = x.dialogs().size();
        app = start(from, {}, with({waiting.path(), waiting.env()}));
        for (const std::string& text : {w.asks, w.not_answered}) {
            dialog = find_window(d(), "Mirrotap", 10s);
            ASSERT_NE(dialog.id, 0u) << locale << ": " << app->standard_error();
            // Each notice's first line is its own.
            const auto shows_it = [&] {
                // Compares the title and the first line of the text, up to its newline; the lines
                // below it are the launcher's advice and aren't compared. The second notice has
                // the first one's title, so its text is what tells them apart.
                for (const std::string& shown : dialogs_since(before))
                    if (shown.rfind("Mirrotap|" + text + "\n", 0) == 0) return true;
                return false;
            };
            ASSERT_TRUE(wait_until(shows_it, 10s)) << locale << ": " << text;
            keep_shot(d(), dialog.id, (text == w.asks ? "unauthorized-" : "not-answered-") + locale);
            answer(dialog, text == w.asks ? "Return" : "Escape");
            EXPECT_TRUE(wait_until_gone(d(), dialog, 10s)) << locale;
        }
        EXPECT_EQ(app->wait_exit(10s), 1) << locale;
        EXPECT_EQ(waiting.programs_serial(), "") << locale;

        // The chooser, then the program's own dialogs.
        run_dir choosing;
        adb_standin two(choosing.file("adb"));
        two.devices(two_phones);
        before = x.dialogs().size();
        app = start(choosing, {}, with({two.path(), two.env()}));
        const window_info chooser = find_window(d(), w.chooser_title, 10s);
        ASSERT_NE(chooser.id, 0u) << locale << ": " << app->standard_error();
        keep_shot(d(), chooser.id, "chooser-" + locale);
        answer(chooser, "Return");
        for (const std::string& caption : {first_caption, second_caption}) {
            const window_info own = find_window(d(), caption, 10s);
            ASSERT_NE(own.id, 0u) << locale << ": " << caption << "\n" << app->standard_error();
            answer(own, caption == first_caption ? "Return" : "Escape");
        }
        EXPECT_EQ(app->wait_exit(10s), 1) << locale;
        EXPECT_EQ(two.programs_serial(), "R58M12AB") << locale;
        // Three dialogs in order: the chooser in the user's language, then the program's two with
        // the same texts under either locale.
        EXPECT_EQ(dialogs_since(before),
                  (std::vector<std::string>{w.chooser_title + "|" + w.chooser_question + "|OK, Cancel",
                                            "提示!|" + first_text + "|" + first_buttons,
                                            "usb调试帮助？|" + second_text + "|" + second_buttons}))
            << locale;

        // The program with the simulated phone, to its close.
        run_dir simulated;
        app = start(simulated, {"--simulated-phone"}, with({"XDG_STATE_HOME=" + simulated.file("state")}));
        const window_info window = find_window(d(), "Mirrotap", 10s);
        ASSERT_NE(window.id, 0u) << locale << ": " << app->standard_error();
        request_close(d(), window.id);
        EXPECT_EQ(app->wait_exit(10s), 0) << locale;
    }
}

// The check where only the stand-in can play the state: no adb, a phone this
// user may not open, an offline one, an emulator beside a USB phone. No adb
// server runs on the port given, and the stand-in's phones answer nothing.
TEST_F(Home, TheCheckSaysWhatIsWrongWhereAdbCantTalkToThePhone) {
    const std::string not_running = "adb's server: not running; adb started it for this check";
    const std::string adb_line = "adb: " + home + "/adb/bin/adb";
    struct check_case {
        std::string name, devices;
        std::vector<std::string> args, report;
    };
    // The rows show how the columns behave: a missing model becomes "-", a state with a blank in
    // it is kept whole while its explanation is dropped, and a model longer than its column pushes
    // the rest along. The attachment comes from the list too: "usb:" gives USB, a serial such as
    // emulator-5554 gives emulator. The phone that is named is the one asked, though another
    // stands first.
    const std::vector<check_case> cases = {
        {"no permissions",
         listed + "R58M12AB               no permissions (user in plugdev group; are your udev rules wrong?); see "
                  "[http://developer.android.com/tools/device.html] usb:1-1 transport_id:1\n\n",
         {},
         {adb_line, not_running, "Phones adb lists:", "  R58M12AB               -            no permissions USB",
          "The phone to mirror: R58M12AB", "Problem: you may not use the phone R58M12AB's USB device on this computer.",
          "  What to do: Install Debian's rules for phones (sudo apt install android-sdk-platform-tools-common), add "
          "yourself to the group plugdev (sudo usermod -aG plugdev $USER), log out and in again, then unplug the "
          "phone and plug it in again."}},
        {"offline",
         listed + "R58M12AB               offline usb:1-1 transport_id:1\n\n",
         {},
         {adb_line, not_running, "Phones adb lists:", "  R58M12AB               -            offline        USB",
          "The phone to mirror: R58M12AB",
          "Problem: the phone R58M12AB is offline: adb sees it, but it does not answer.",
          "  What to do: Unlock the phone, unplug it and plug it in again; if it stays offline, run 'adb "
          "kill-server', or restart the phone."}},
        {"a phone that answers nothing, named",
         two_phones,
         {"--serial", "emulator-5554"},
         {adb_line, not_running, "Phones adb lists:", "  R58M12AB               SM_A515F     device         USB",
          "  emulator-5554          sdk_gphone64_x86_64 device         emulator", "The phone to mirror: emulator-5554",
          "  Android version: unknown",
          "Problem: the phone did not tell its screen size; adb said: error: no devices/emulators found",
          "  What to do: Unlock the phone and check again; if it still fails, restart the phone."}},
        {"a serial that isn't listed",
         one_phone,
         {"--serial", "R58"},
         {adb_line, not_running, "Phones adb lists:", "  R58M12AB               SM_A515F     device         USB",
          "Problem: the phone R58, named by --serial or ANDROID_SERIAL, is not on adb's list.",
          "  What to do: Name one of the phones listed above, or plug that phone in."}},
    };
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home + "/adb");
        adb_standin adb(home + "/adb");
        adb.devices(c.devices);
        std::vector<std::string> args = {"--check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A port of the stand-in's own, where no server listens.
        const outcome o = run_launcher(home, args, {adb.path(), adb.env(), "ANDROID_ADB_SERVER_PORT=1"});
        EXPECT_EQ(o.code, 1) << o.err;
        std::vector<std::string> report;
        std::istringstream in(o.out);
        for (std::string line; std::getline(in, line);) report.push_back(line);
        EXPECT_EQ(report, c.report);
        EXPECT_FALSE(fs::exists(home + "/.local/state/mirrotap")) << "the check lays out no run directory";
    }

    // No adb: what to install, and nothing else.
    const outcome o = run_launcher(home, {"--check"}, {path_without_adb(home + "/bin")});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out,
              "Problem: adb was not found on PATH.\n"
              "  What to do: Install Debian's adb with 'sudo apt install adb' (or put another adb on PATH).\n");
}

TEST_F(Home, NetworkOptionsThatCantBeUsedAreRefusedWithExitCodeTwo) {
    adb_standin adb(home + "/adb");
    // A phone is there and ready, so a refusal can only be due to the options.
    adb.devices(one_phone);
    // The ports just outside the range, 0 and 65536, are tried from both sides. A host that begins
    // with "-" could be taken for an option further on, and one with a semicolon or a blank is no
    // name of a host. The last rows are options that are each valid but can't go together.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--connect"}, "mirrotap: option '--connect' needs a host\n"},
        {{"--connect", "phone;touch x"},
         "mirrotap: 'phone;touch x' is not a host name or address, with a port from 1 to 65535 after a colon\n"},
        {{"--connect=-phone"},
         "mirrotap: '-phone' is not a host name or address, with a port from 1 to 65535 after a colon\n"},
        {{"--connect=phone:0"},
         "mirrotap: 'phone:0' is not a host name or address, with a port from 1 to 65535 after a colon\n"},
        {{"--connect=phone:65536"},
         "mirrotap: 'phone:65536' is not a host name or address, with a port from 1 to 65535 after a colon\n"},
        {{"--tcpip=5555x"}, "mirrotap: '5555x' is not a port from 1 to 65535\n"},
        {{"--tcpip="}, "mirrotap: '' is not a port from 1 to 65535\n"},
        {{"--tcpip", "--connect=phone"}, "mirrotap: give one of --connect and --tcpip, once\n"},
        {{"--check", "--simulated-phone"},
         "mirrotap: the simulated phone can't be checked or reached over the network\n"},
    };
    for (const auto& [args, error] : cases) {
        SCOPED_TRACE(args.back());
        const outcome o = run_launcher(home, args, {adb.path(), adb.env()});
        EXPECT_EQ(o.code, 2);
        // The hint on the second line is the same for all rows, so the table gives just the first.
        EXPECT_EQ(o.err, error + "Try 'mirrotap --help' for more information.\n");
    }
    EXPECT_EQ(adb.calls(), std::vector<std::string>{}) << "adb was never asked";
}
