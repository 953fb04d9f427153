// End-to-end test harness: a private X server, a run directory with the
// simulated phone as tool/adb, the real program started in it, and the X
// calls a user's desktop would make: finding windows by title, reading their
// pixels, real pointer and key events (XTest) and real close requests.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/image.h"

namespace e2e {

// What the program shows and what the phone's log shows of its calls.
inline const std::string first_caption = "提示!";
inline const std::string first_text = "打开失败，请重启软件，确定usb打开！";
inline const std::string second_caption = "usb调试帮助？";
inline const std::string second_text = "即将打开usb调试打开帮助";
// The buttons from left to right: the first dialog has OK alone, the second
// OK, the default, and Cancel. The keys that answer them are tried on the
// dialogs themselves.
inline const std::string first_buttons = "OK";
inline const std::string second_buttons = "OK, Cancel";
inline const std::string wm_size = "shell wm size";
inline const std::string fallback = "shell \"dumpsys window | grep mUnrestrictedScreen\"";
inline const std::string screenshot = "shell screencap -p /sdcard/android/1.png";
inline const std::string pull = "pull /sdcard/android/1.png ./res";
// The same pull as the simulated device logs it: the phone sees no local folder.
inline const std::string pull_on_device = "pull /sdcard/android/1.png";
inline const std::string remove_on_phone = "shell rm /sdcard/android/1.png";

// Polls `done` every few milliseconds until it holds or the time is up.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

class dialog_watcher;

// An Xvfb server of its own, ended by its process id. `options` go to Xvfb
// as they are, such as {"-fp", "built-ins"} for a server with no font files.
class x_server {
public:
    x_server(int width, int height, const std::vector<std::string>& options = {});
    // The XWayland server of a headless Wayland compositor, `width` x
    // `height`, in a runtime folder of its own: "weston" (its desktop shell,
    // ready once the shell has drawn its panel) or "mutter" (its Wayland
    // session on a session bus of its own, ready once it publishes the work
    // area). Each process is ended by its id.
    x_server(const std::string& compositor, int width, int height);
    ~x_server();
    x_server(const x_server&) = delete;
    x_server& operator=(const x_server&) = delete;

    const std::string& name() const { return name_; }  // ":N"
    Display* display() const { return display_; }
    // Why the compositor can't run here (it is not installed); empty when it
    // runs. One that is installed but does not start throws.
    const std::string& failure() const { return failure_; }
    // What the server's clients need besides DISPLAY: mutter's XWayland
    // takes only those with its authority file.
    const std::vector<std::string>& environment() const { return environment_; }
    // The kit's dialogs that mapped on this server, in that order, each as
    // "caption|text|buttons" (the buttons joined by ", "), from the
    // _MIRROTAP_DIALOG property of its window, read as it maps on a
    // connection of the harness's own. Every dialog that top_windows (and so
    // find_window) has shown the test is in it, however soon it went.
    std::vector<std::string> dialogs() const;

private:
    void stop_compositor();
    void watch_dialogs();
    void stop_watching();

    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
    std::vector<pid_t> compositor_pids_;  // the session bus first, where there is one
    std::string runtime_dir_, failure_;
    std::vector<std::string> environment_;
    std::unique_ptr<dialog_watcher> watcher_;
};

// A window manager on an X server, with its panel where it has one, each
// process ended by its id. Ready once it manages the screen (and its panel
// has taken its part of the work area). `name` is one of window_managers().
// None of them is given a session bus, so none is started for them.
class window_manager {
public:
    explicit window_manager(const x_server& x, const std::string& name = "icewm");
    ~window_manager();
    window_manager(const window_manager&) = delete;
    window_manager& operator=(const window_manager&) = delete;

    // Why the manager can't run here (it is not installed); empty when it
    // runs. One that is installed but does not start throws.
    const std::string& failure() const { return failure_; }

private:
    void stop();

    std::vector<pid_t> pids_;
    std::string failure_;
    std::string config_dir_;
};
// The managers the tests know: icewm, openbox (with tint2), xfwm4 (with
// xfce4-panel), mutter, fluxbox, wmaker, jwm and twm.
std::vector<std::string> window_managers();
// True while some client holds the root's substructure redirect: a manager runs.
bool manager_runs(Display* display);

// A rectangle on the screen.
struct area {
    int x = 0, y = 0, width = 0, height = 0;
};
// The current desktop's work area (_NET_WORKAREA); empty without a manager.
area work_area(Display* display);
// The frame a manager put around a window (_NET_FRAME_EXTENTS): left,
// right, top, bottom; all 0 when it has none.
struct frame_extents {
    long left = 0, right = 0, top = 0, bottom = 0;
};
frame_extents frame_of(Display* display, Window window);
// A window's client area in screen coordinates.
area on_screen(Display* display, Window window);

struct window_info {
    Window id = 0;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
    // The request from which on find_window watches the window's structure
    // events, so that wait_until_gone sees its end and no earlier window's
    // that had the same id.
    unsigned long watched_from = 0;
};

// Top-level windows that are mapped, in stacking order. On an x_server's
// display, its dialogs() then hold every dialog among them.
std::vector<window_info> top_windows(Display* display);
// The first mapped top-level window with exactly this (UTF-8) title,
// watched from then on for wait_until_gone.
window_info find_window(Display* display, const std::string& title, std::chrono::milliseconds limit);
bool window_exists(Display* display, const std::string& title);
// Waits on the X connection until a window that find_window gave is
// destroyed: the end of that very window, which a next one of the
// same title (or even the same id) coming right after it can't hide.
bool wait_until_gone(Display* display, const window_info& window, std::chrono::milliseconds limit);
// Waits on the X connection for an event that `wanted` picks, and takes it
// off the queue; false when none came within `limit`.
bool wait_for_event(Display* display, const std::function<bool(const XEvent&)>& wanted,
                    std::chrono::milliseconds limit);

// A window's pixels.
screen_image grab(Display* display, Window window);
// The frame rule: a w x h frame of a screenshot takes, at frame pixel (i, j),
// the screenshot pixel (i * W / w, j * H / h).
screen_image shrunk_frame(const screen_image& shot, int width, int height);

// Real input through XTest, in window coordinates of `window`.
void pointer_to(Display* display, const window_info& window, int x, int y);
void button(Display* display, int number, bool down);  // 1 left, 2 middle, 3 right, 4/5 wheel
void key(Display* display, const char* keysym_name, bool down);
void tap_key(Display* display, const char* keysym_name);
void focus(Display* display, Window window);
// The input loop drops whatever comes while it handles a message, and shows
// nothing once it has taken a move (or a press, whose marker may be covered
// by a frame at once), or started the command of a release or notch, and is
// back at its wait: the next event must wait for that, and a button is held
// so long for its release to count. Its own work there takes microseconds;
// what holds it up is the scheduler, which wakes in turn the X server (to
// finish a frame the window thread is showing), the window thread and the
// loop. Beside a CPU hog on each core a woken thread waits at most a time
// slice (3 ms on eight cores or more) and a tick (10 ms at the slowest,
// 100 Hz): 3 x 13 ms and a frame's copy, which 60 ms covers.
void let_the_input_loop_settle();
// A WM_DELETE_WINDOW request, as a window manager's close button sends it.
void request_close(Display* display, Window window);
// A close request to the window manager (_NET_CLOSE_WINDOW), as a taskbar
// or a pager sends it; the manager asks the window in its own way.
void ask_manager_to_close(Display* display, Window window);

// A run directory: res/ with the shipped files, tool/adb the simulated phone.
class run_dir {
public:
    run_dir();
    ~run_dir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }

    // The simulated phone's settings, rewritten whole each time.
    void phone(const std::vector<std::pair<std::string, std::string>>& settings);
    // The phone's call log, without time stamps.
    std::vector<std::string> calls() const;
    // The call log with the time stamps, in milliseconds.
    std::vector<std::pair<double, std::string>> timed_calls() const;
    // Lines that the stand-in for the desktop's opener logged.
    std::vector<std::string> opened_documents() const;
    // tool/adb a link to Debian's adb in place of the simulated phone, whose
    // folder tool/phone is then the simulated device's (simulated_device).
    void link_debians_adb();

private:
    std::string path_;
};

// The program, started in a run directory on an X server.
class program {
public:
    program(const run_dir& dir, const x_server& x, const std::vector<std::string>& extra_env = {});
    // Starts `command` (looked up in PATH) instead of the program, such as
    // {"wine", "mirrotap.exe"}. An entry of `extra_env` replaces the harness's
    // own of the same name.
    program(const run_dir& dir, const x_server& x, const std::vector<std::string>& extra_env,
            const std::vector<std::string>& command);
    ~program();
    // Waits for the exit; -1 if it is still running when the time is up. The
    // code is 128 + n for a program killed by signal n.
    int wait_exit(std::chrono::milliseconds limit);
    // The wait status as waitpid gave it, once the program has ended.
    int raw_status() const { return raw_status_; }
    bool running();
    pid_t pid() const { return pid_; }
    std::string standard_output() const;
    std::string standard_error() const;

private:
    pid_t pid_ = -1;
    int status_ = -1;
    int raw_status_ = -1;
    bool ended_ = false;
    std::string out_path_, err_path_;
};

std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
std::vector<std::string> tip_words();  // the shipped tip file's words

// How often the phone's call log holds exactly this call.
size_t count_calls(const run_dir& dir, const std::string& call);
// How many calls in the phone's log begin with `call_start`. Cheap enough to
// poll while thousands of cycles fill the log: no line is copied.
size_t count_calls_starting(const run_dir& dir, const std::string& call_start);

// A program started in `dir` on its tip screen: its window, once it shows and
// the start-up screenshot has been pulled; the id is 0 when either didn't
// come within `limit`.
window_info wait_for_tip_screen(const x_server& x, const run_dir& dir,
                                std::chrono::milliseconds limit = std::chrono::seconds(20));
// Ends the tip screen as a user does, with the pointer on the window and a
// key pressed there; true once the capture thread's first screenshot has begun.
bool end_tip_screen(const x_server& x, const run_dir& dir, const window_info& window,
                    std::chrono::milliseconds limit = std::chrono::seconds(20));
// Both: the window of a program that now mirrors the phone; the id is 0 when
// it didn't get that far.
window_info pass_tip_screen(const x_server& x, const run_dir& dir,
                            std::chrono::milliseconds limit = std::chrono::seconds(20));
// Runs the run directory's tool/adb there with these arguments, as a user at a
// shell would; its exit status.
int run_adb(const run_dir& dir, const std::string& arguments);

// A port of 127.0.0.1 that nothing listened on a moment ago: taken from the
// system, then let go.
int free_port();

// Debian's adb server (/usr/bin/adb) of a test's own: a private port and
// HOME (and TMPDIR, for its log), started by the test so that its process id
// is known, ready once it has said so; ended with `adb kill-server` on its
// port, and by its id when it lingers.
class adb_server {
public:
    explicit adb_server(const std::string& home);
    ~adb_server();
    adb_server(const adb_server&) = delete;
    adb_server& operator=(const adb_server&) = delete;

    // What a program needs in its environment to use this server.
    std::vector<std::string> environment() const;
    // Runs /usr/bin/adb with `arguments` (split at blanks) against this
    // server, with no ANDROID_SERIAL, for at most 30 s; its exit status, and
    // its standard output and error together in `output`.
    int adb(const std::string& arguments, std::string* output = nullptr) const;
    // `adb connect`s `serial` and waits until the server has it in the device
    // state (or, for a device that never allows this computer, unauthorized).
    bool connect(const std::string& serial, const std::string& state = "device") const;
    // The state `adb devices` gives `serial`; empty when it isn't listed.
    std::string state_of(const std::string& serial) const;

private:
    pid_t pid_ = -1;
    std::string port_, home_;
};

// The simulated phone as a device on a port of 127.0.0.1 (phonesim --device),
// with its state, settings and call log in `phone_dir`; ended by its process id.
class simulated_device {
public:
    explicit simulated_device(const std::string& phone_dir);
    ~simulated_device();
    simulated_device(const simulated_device&) = delete;
    simulated_device& operator=(const simulated_device&) = delete;

    std::string serial() const;  // as adb names it: 127.0.0.1:PORT
    // The device gone, as a phone that is switched off: its process ended,
    // its connections with it, and nothing listening on its port.
    void vanish();
    // Back on the same port.
    void come_back();
    // Tells it that its settings changed (SIGHUP): it acts on them at once,
    // as a phone whose user has just allowed this computer.
    void settings_changed();

private:
    void start(int port);

    std::string phone_dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A process working in a run directory or below it: the program, or one it
// started there (the simulated phone, a shell around it, a dialog helper).
struct process_entry {
    pid_t pid = 0;
    std::string command_line;  // arguments joined by blanks
};
std::vector<process_entry> processes_in(const run_dir& dir);
// Waits until no process works in the run directory: once the program has
// ended, what it started there and never waits for (the input commands, the
// help page's opener) has ended too, and all they log is there to read.
bool all_ended(const run_dir& dir, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A line of the simulated phone's processes.log (process_log=1): true when
// that call held no descriptor but 0, 1 and 2, and no blocked or ignored
// signal. glibc's posix_spawn leaves its two internal signals, 32 and 33,
// ignored; no program linked with glibc can use them, so they don't count.
bool inherited_nothing(const std::string& line);

// Waits for a dialog with this caption and answers it as a user does, with
// a key pressed on it; false when none came within `limit`.
bool answer_dialog(const x_server& x, const std::string& caption, const char* keysym_name,
                   std::chrono::milliseconds limit = std::chrono::seconds(10));

// A WM_TAKE_FOCUS message, as a window manager sends it to give a window the
// keyboard: Wine's windows take the focus only so, not from XSetInputFocus.
void take_focus(Display* display, Window window);

// One pixel of a window as 0x00RRGGBB, cheaper than a grab of all of it;
// 0xFFFFFFFF when it can't be read (the window is gone).
uint32_t grab_pixel(Display* display, Window window, int x, int y);

// Saves a window's picture as NAME.png in $MIRROTAP_E2E_SHOTS, when it is
// set, to be looked at, once it shows more than one colour.
void keep_shot(Display* display, Window window, const std::string& name);

}  // namespace e2e
