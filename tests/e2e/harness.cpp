/*
 * Runs the program under test against real X servers, window managers and adb servers, drives it
 * with synthetic input and reads back its windows, files and logs. A test typically makes a
 * run_dir and an x_server, starts a program in them, then finds windows, sends keys and waits for
 * lines in the simulated phone's log. The objects that start processes end and reap them when
 * destroyed. Waiting is done by polling a condition with wait_until or by waiting for X events.
 * Shared by the whole test process are Xlib's error handler and the map from each display to its
 * dialog_watcher.
 */
#include "tests/e2e/harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace e2e {

// The condition is tried before the clock is read, so it runs at least once even with a limit of
// zero, and once more after the last sleep. A slow condition can overrun the limit, as it is not
// interrupted. The steady clock keeps the limit right when the system time is changed.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A file that is missing or can't be opened reads as an empty string. Copying the stream to its
// end, not by file size, also serves /proc, whose files report a size of 0.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool file_exists(const std::string& path) { return fs::exists(path); }

namespace {

// A last line without a newline is returned too; a missing file gives no lines.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Xlib's default handler ends the process on an error. A window can go away between being listed
// and being asked about, so with this handler such a call just reports failure, and the callers
// test its result. The handler holds for all connections of the process.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// A process that has a SIGKILL pending or is already exiting: it runs none of
// its own code again, though on a busy machine it may take a while to be gone.
// A grandchild killed with its process group is reaped by no one we wait for.
bool killed(const fs::path& proc_entry) {
    std::istringstream status(read_file((proc_entry / "status").string()));
    // In these masks signal n is bit n - 1, so SIGKILL, 9, is 0x100.
    constexpr unsigned long long sigkill = 1ULL << (SIGKILL - 1);
    // SigPnd holds the signals pending for the thread, ShdPnd those for the whole process. Both
    // labels have 7 characters, which the offset skips; the number after them is hexadecimal.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            if (std::strtoull(line.c_str() + 7, nullptr, 16) & sigkill) return true;
    // The flags are the ninth field of stat, after the parenthesised name.
    const std::string stat = read_file((proc_entry / "stat").string());
    // The name may itself hold spaces and parentheses, so the fields are counted from the last
    // closing one. Two characters on, past the blank, is the state.
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return false;
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    for (int i = 3; i < 9 && fields >> field;) ++i;  // state .. tpgid
    unsigned long flags = 0;
    fields >> flags;
    // Linux's PF_EXITING, set once a process has begun to exit.
    constexpr unsigned long pf_exiting = 0x4;
    return flags & pf_exiting;
}

std::string title_of(Display* display, Window w) {
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    // Success alone is not enough: a window without the property gives Success too, but leaves
    // data null, and the older WM_NAME is then tried below. The length is counted in units of 4
    // bytes, so up to 16384 bytes are read.
    if (XGetWindowProperty(display, w, net_wm_name, 0, 4096, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

}  // namespace

namespace {

// Waits for a child to end, at most `limit`, and kills it when it hasn't.
void end_within(pid_t pid, std::chrono::milliseconds limit) {
    // A pid of -1 stands for no process here, but to waitpid it means any child and to kill every
    // process that may be signalled.
    if (pid <= 0) return;
    if (wait_until([pid] { return waitpid(pid, nullptr, WNOHANG) == pid; }, limit)) return;
    kill(pid, SIGKILL);
    // SIGKILL can't be refused, so this wait has no limit; it reaps the child, which would stay a
    // zombie otherwise.
    waitpid(pid, nullptr, 0);
}

// Ends a server by its id: asked first, killed when it doesn't go in time.
void end_server(pid_t pid) {
    // The pid must be positive, which the callers check before they come here.
    kill(pid, SIGTERM);
    end_within(pid, std::chrono::seconds(5));
}

// Starts `args` with `reply_fd` (or else its standard output) a pipe on which
// it says that it is ready, its standard error into `log`; returns the pipe's
// reading end. The child dies with the test.
int start_with_pipe(std::vector<std::string> args, const std::vector<std::string>& env, const std::string& log,
                    pid_t& pid, int reply_fd = 1) {
    int fds[2];
    // Close-on-exec on both ends keeps them out of the started program and of others forked later.
    // A stray copy of the writing end would keep the reader from seeing the end of the pipe when
    // the server dies.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<char*> argv;
    // The pointers lead into args, this function's own copy, which stays in place until the child
    // has called execvp.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // no server outlives a test binary that crashed
        const int null_fd = open("/dev/null", O_RDWR);
        const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // The null device and the log are put in place before the pipe, because reply_fd may be a
        // number that one of them got from open. With the default reply_fd of 1 the pipe then
        // replaces the null device as standard output; with 3 standard output stays silenced.
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(log_fd, 2);
        dup2(fds[1], reply_fd);  // the copy is left open across exec
        // putenv keeps the pointer and makes no copy; the strings in env last until the exec.
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        execvp(argv[0], argv.data());
        // Reached only when execvp failed. _exit skips the exit handlers and stream buffers
        // inherited from the test, which are the parent's to run and flush.
        _exit(127);
    }
    // The parent must drop its writing end, or first_line would wait out its limit instead of
    // seeing the end of the pipe when the child dies. This also covers a failed fork, where the
    // reader then gets an empty line.
    close(fds[1]);
    return fds[0];
}

// The first line on `fd`, waited for at most `limit`; the pipe is closed.
std::string first_line(int fd, std::chrono::milliseconds limit) {
    // Reads a byte at a time, with the limit given afresh to each. The end of the pipe stops the
    // loop like a newline does, so a server that dies early yields what it had written, often
    // nothing.
    std::string line;
    pollfd ready{fd, POLLIN, 0};
    char c;
    while (poll(&ready, 1, static_cast<int>(limit.count())) == 1 && read(fd, &c, 1) == 1 && c != '\n') line += c;
    close(fd);
    return line;
}

// Starts Xvfb and reads the display number it chose; empty when it gave none
// in time (a server stuck at start is ended and another one tried).
std::string start_xvfb(std::vector<std::string> args, pid_t& pid) {
    constexpr int display_fd = 3;
    // Inserted after the program's name, which must stay first. The server picks a free display
    // number itself, so tests that run side by side don't compete for one.
    args.insert(args.begin() + 1, {"-displayfd", std::to_string(display_fd)});
    const std::string number =
        first_line(start_with_pipe(args, {}, "/dev/null", pid, display_fd), std::chrono::seconds(20));
    if (number.empty() && pid > 0) {
        end_server(pid);
        // The process has been reaped, so its number must not be signalled again by the
        // destructor.
        pid = -1;
    }
    return number;
}

}  // namespace

// Watches a server's top-level windows on a connection of its own and notes
// each dialog as its window maps, reading the window's _MIRROTAP_DIALOG then.
// A thread of its own reads the events as they come; catch_up() reads, on the
// caller's thread, every event the server sent before it, so that a window
// the caller has seen mapped is noted before the caller can answer it.
class dialog_watcher {
public:
    // The order matters: the selection on the root has reached the server before the constructor
    // returns, so a window created later is reported. The thread starts last, when the connection,
    // the atoms and the pipe it uses are all set.
    explicit dialog_watcher(const std::string& display_name) {
        display_ = XOpenDisplay(display_name.c_str());
        if (!display_) throw std::runtime_error("cannot open " + display_name);
        property_ = XInternAtom(display_, "_MIRROTAP_DIALOG", False);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
        if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        thread_ = std::thread([this] { run(); });
    }
    // A byte on the pipe wakes the thread from its endless poll. The pipe and the connection are
    // closed only after the join, as the thread uses both until then.
    ~dialog_watcher() {
        const char stop = 0;
        [[maybe_unused]] const ssize_t written = write(wake_[1], &stop, 1);
        thread_.join();
        close(wake_[0]);
        close(wake_[1]);
        XCloseDisplay(display_);
    }
    dialog_watcher(const dialog_watcher&) = delete;
    dialog_watcher& operator=(const dialog_watcher&) = delete;

    void catch_up() {
        // The mutex guards the connection as well as the notes, so that the thread and a caller
        // don't read events at the same time.
        std::lock_guard<std::mutex> lock(mutex_);
        XSync(display_, False);  // its reply comes after every event sent before it
        read_events();
    }

    std::vector<std::string> seen() {
        // catch_up takes the mutex itself and std::mutex can't be locked twice by one thread, so
        // it runs before the lock below.
        catch_up();
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    void run() {
        for (;;) {
            // The wait is done without the mutex, so that catch_up can get in. If it has read the
            // events in the meantime, read_events finds none and returns without blocking.
            pollfd ready[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(ready, 2, -1) < 0) continue;  // EINTR
            if (ready[1].revents) return;
            std::lock_guard<std::mutex> lock(mutex_);
            read_events();
        }
    }

    // Every event Xlib has queued or can read now; the mutex is held.
    void read_events() {
        // The calls made for an event wait for replies and may bring further events into Xlib's
        // queue, where poll can't see them. The loop therefore goes on until the queue is empty,
        // not for one event per wakeup.
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == CreateNotify) {
                // Selected before its state is read: a map after the read is an event.
                const Window w = e.xcreatewindow.window;
                noted_[w] = false;
                // The root's selection covers its direct children. The window's own selection goes
                // on reporting its map after a window manager has moved it into a frame. A window
                // that stays under the root is then reported twice, which note() sorts out.
                XSelectInput(display_, w, StructureNotifyMask);
                XWindowAttributes a;
                if (XGetWindowAttributes(display_, w, &a) && a.map_state != IsUnmapped) note(w);
            } else if (e.type == MapNotify) {
                note(e.xmap.window);
            } else if (e.type == DestroyNotify) {
                noted_.erase(e.xdestroywindow.window);  // its id may serve the next window
            }
        }
    }

    // A window created since the watch began, once, when it is a dialog.
    void note(Window w) {
        const auto it = noted_.find(w);
        // Windows older than the watch are not in the map. One without the property stays false,
        // so that a later map looks at it again.
        if (it == noted_.end() || it->second) return;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // Any type is accepted here, so that a property of the wrong type is reported as malformed
        // below and not passed over.
        if (XGetWindowProperty(display_, w, property_, 0, 65536, False, AnyPropertyType, &type, &format, &count, &after,
                               &data) != Success)
            return;
        if (!data) return;  // not a dialog, or gone
        const std::string value(reinterpret_cast<char*>(data), count);
        XFree(data);
        it->second = true;
        std::vector<std::string> parts;
        // Each part ends with a NUL. The five parts a, b, c, d and e give the line "a|b|c, d, e".
        // Text after the last NUL is no part and makes the value malformed.
        for (size_t from = 0, end; (end = value.find('\0', from)) != std::string::npos; from = end + 1)
            parts.push_back(value.substr(from, end - from));
        std::string line = parts.size() >= 3 ? parts[0] + "|" + parts[1] + "|" + parts[2] : "";
        for (size_t i = 3; i < parts.size(); ++i) line += ", " + parts[i];
        // The number of parts is tested before value.back(), which needs a value that isn't empty.
        if (type != utf8_ || format != 8 || parts.size() < 3 || value.back() != '\0') {
            line = "a malformed _MIRROTAP_DIALOG: " + value;
            std::replace(line.begin(), line.end(), '\0', '|');
        }
        seen_.push_back(line);
    }

    Display* display_ = nullptr;
    Atom property_ = None, utf8_ = None;
    // A pipe: run() polls the first end, the destructor writes to the second.
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::map<Window, bool> noted_;  // the windows that exist: true once noted as a dialog
    std::vector<std::string> seen_;
    std::thread thread_;
};

namespace {

// The watcher of each x_server's display, for top_windows.
std::mutex watchers_mutex;
// The pointers are borrowed; the x_server owns the watcher and takes its entry out before
// destroying it.
std::map<Display*, dialog_watcher*> watchers;

// The lock is held through catch_up, so stop_watching can't destroy the watcher in the middle of
// it. A display without a watcher is left alone.
void catch_up_on(Display* display) {
    std::lock_guard<std::mutex> lock(watchers_mutex);
    const auto it = watchers.find(display);
    if (it != watchers.end()) it->second->catch_up();
}

}  // namespace

x_server::x_server(int width, int height, const std::vector<std::string>& options) {
    // A depth of 24 gives pixels of 8 bits a colour, as grab() and grab_pixel() mask them. With
    // -noreset the server keeps its state when its last client leaves.
    std::vector<std::string> args = {
        "Xvfb",      "-screen", "0",       std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten", "tcp",     "-noreset"};
    args.insert(args.end(), options.begin(), options.end());
    std::string number;
    // Each attempt may take 20 seconds; start_xvfb has ended a server that stayed silent before
    // the next one starts.
    for (int attempt = 0; attempt < 3 && number.empty(); ++attempt) number = start_xvfb(args, pid_);
    if (number.empty()) throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    name_ = ":" + number;
    // Set before any window is looked at, since the first stale one would end the test otherwise.
    XSetErrorHandler(ignore_x_errors);
    display_ = XOpenDisplay(name_.c_str());
    if (!display_) throw std::runtime_error("cannot open " + name_);
    watch_dialogs();
}

// Opens a second connection by name, so XAUTHORITY must still be the one that opened display_. The
// watcher is filed under display_ because top_windows has only that to find it by.
void x_server::watch_dialogs() {
    watcher_ = std::make_unique<dialog_watcher>(name_);
    std::lock_guard<std::mutex> lock(watchers_mutex);
    watchers[display_] = watcher_.get();
}

void x_server::stop_watching() {
    {
        std::lock_guard<std::mutex> lock(watchers_mutex);
        // The entry goes first, under the lock, so nobody can reach the watcher any more. The lock
        // is released before the reset, which joins the watcher's thread.
        watchers.erase(display_);
    }
    watcher_.reset();
}

// Both connections are closed before the server ends, because Xlib ends the whole process when a
// connection breaks. stop_compositor repeats the first steps, which do nothing the second time,
// and ends the processes of a Wayland server.
x_server::~x_server() {
    stop_watching();
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    if (pid_ > 0) end_server(pid_);
    stop_compositor();
}

// There is no watcher when the server was not started, and then no dialogs.
std::vector<std::string> x_server::dialogs() const { return watcher_ ? watcher_->seen() : std::vector<std::string>{}; }

namespace {

std::vector<long> cardinals(Display* display, Window window, const char* name) {
    std::vector<long> values;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        // Xlib hands over items of format 32 as an array of long, even where a long has 8 bytes,
        // so they must be read as long and not as 32-bit integers.
        if (format == 32) values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        XFree(data);
    }
    return values;
}

bool has_wm_state(Display* display, Window window) {
    Atom type = None;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // A length of 0 asks for the type alone. It stays None when the property is missing, and also
    // when the window is gone, because it was set so before the call.
    XGetWindowProperty(display, window, XInternAtom(display, "WM_STATE", False), 0, 0, False, AnyPropertyType, &type,
                       &format, &count, &after, &data);
    if (data) XFree(data);
    return type != None;
}

// The client window that a manager's frame holds (the one with WM_STATE, as
// the ICCCM has it), or the window itself when it is no frame.
Window client_in_frame(Display* display, Window window) {
    if (has_wm_state(display, window)) return window;
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = window;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        // Goes down the tree depth first and stops at the first client found.
        for (unsigned int i = 0; i < count && found == window; ++i) {
            const Window inner = client_in_frame(display, children[i]);
            // The inner call returns its own argument when it finds nothing, so the answer has to
            // be tested again.
            if (has_wm_state(display, inner)) found = inner;
        }
        if (children) XFree(children);
    }
    return found;
}

}  // namespace

namespace {

struct manager_command {
    const char* name;
    std::vector<std::vector<std::string>> commands;  // the manager first, then its panel
    bool session_bus = false;                        // the desktop's settings come over one
};

// twm's own default is placement by the user, who drags an outline; the
// configuration lets it place windows by itself.
const manager_command manager_commands[] = {
    {"icewm", {{"icewm"}}},
    {"openbox", {{"openbox"}, {"tint2"}}},
    // Without its compositor, whose shadows of the panels fall on the windows beside them.
    {"xfwm4", {{"xfwm4", "--compositor=off"}, {"xfce4-panel"}}, true},
    {"mutter", {{"mutter", "--x11", "--replace"}}},
    {"fluxbox", {{"fluxbox"}}},
    {"wmaker", {{"wmaker"}}},
    {"jwm", {{"jwm"}}},
    {"twm", {{"twm", "-f", "@/twmrc"}}},
};

// Looks for the program beforehand, so that a missing one is reported as not installed and not as
// one that failed to start.
bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

}  // namespace

std::vector<std::string> window_managers() {
    std::vector<std::string> names;
    for (const manager_command& m : manager_commands) names.push_back(m.name);
    return names;
}

// X lets one client at a time select SubstructureRedirect on the root, and a window manager needs
// it to do its work. all_event_masks joins the selections of all clients, so the bit tells that
// one has taken hold.
bool manager_runs(Display* display) {
    XWindowAttributes root{};
    return XGetWindowAttributes(display, DefaultRootWindow(display), &root) &&
           (root.all_event_masks & SubstructureRedirectMask) != 0;
}

window_manager::window_manager(const x_server& x, const std::string& name) {
    const manager_command* m = nullptr;
    for (const manager_command& c : manager_commands)
        if (name == c.name) m = &c;
    if (!m) throw std::runtime_error("no such window manager: " + name);
    // An array and not a literal, as mkdtemp writes the chosen name into it.
    char pattern[] = "/tmp/mirrotap-wm-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    config_dir_ = pattern;
    std::ofstream(config_dir_ + "/twmrc") << "RandomPlacement\n";
    // xfce4-panel's default layout has a dock at the bottom too, which hides
    // only when a window that shows after it overlaps it: the taskbar at the
    // top alone, which is the panel that takes a strip of the work area.
    fs::create_directories(config_dir_ + "/xdg/xfce4/panel");
    std::ofstream(config_dir_ + "/xdg/xfce4/panel/default.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
        <value type="int" value="3"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="applicationsmenu"/>
    <property name="plugin-2" type="string" value="tasklist"/>
    <property name="plugin-3" type="string" value="clock"/>
  </property>
</channel>
)";
    const int screen_height = DisplayHeight(x.display(), DefaultScreen(x.display()));
    const std::string bus = "unix:path=" + config_dir_ + "/bus";
    std::vector<std::vector<std::string>> commands = m->commands;
    if (m->session_bus)  // a bus of its own, ended with it
        commands.insert(commands.begin(), {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus});
    // Where the manager stands in the list: for xfwm4 the bus is 0, the manager 1 and the panel 2;
    // for openbox the manager is 0 and tint2 is 1.
    const size_t manager_at = m->session_bus ? 1 : 0;
    for (size_t i = 0; i < commands.size(); ++i) {
        const std::vector<std::string>& command = commands[i];
        // A missing program sets failure_ and does not throw. What was started before it runs on
        // until the destructor stops it.
        if (!on_path(command[0])) {
            failure_ = command[0] + " is not installed";
            return;
        }
        std::vector<std::string> args;
        // "@/twmrc" becomes the file of that name in config_dir_.
        for (const std::string& a : command) args.push_back(a[0] == '@' ? config_dir_ + a.substr(1) : a);
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            setenv("DISPLAY", x.name().c_str(), 1);
            setenv("HOME", config_dir_.c_str(), 1);  // each starts with its default configuration
            setenv("XDG_CONFIG_DIRS", (config_dir_ + "/xdg:/etc/xdg").c_str(), 1);
            // A manager without a bus of its own must not reach the one of the desktop on which
            // the tests run.
            setenv("DBUS_SESSION_BUS_ADDRESS", m->session_bus ? bus.c_str() : "disabled:", 1);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        pids_.push_back(pid);
        // The manager manages the screen and publishes the work area (all but
        // twm do); a panel then takes its strip of it.
        const bool panel = i > manager_at, daemon = i < manager_at;
        bool ended = false;
        // The next command waits until this one is ready: the bus has its socket, the manager
        // holds the root, the panel has cut the work area below the full screen height. An early
        // death ends the wait too, so ready is true then as well and ended must be tested beside
        // it.
        const bool ready = wait_until(
            [&] {
                ended = waitpid(pid, nullptr, WNOHANG) == pid;
                if (ended) return true;
                if (daemon) return file_exists(config_dir_ + "/bus");
                return panel ? work_area(x.display()).height > 0 && work_area(x.display()).height < screen_height
                             : manager_runs(x.display()) && (name == "twm" || work_area(x.display()).height > 0);
            },
            std::chrono::seconds(15));
        if (ended) pids_.pop_back();  // reaped: its number may serve another process
        if (!ready || ended) {
            // The destructor doesn't run for an object whose constructor throws, so the processes
            // and the folder are cleared away here.
            stop();
            throw std::runtime_error(command[0] + " did not start under Xvfb");
        }
    }
}

window_manager::~window_manager() { stop(); }

void window_manager::stop() {
    // Last started, first ended: the panel goes before its manager, and the manager before the bus
    // it talks to.
    for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) {
        kill(*pid, SIGTERM);
        if (!wait_until([&] { return waitpid(*pid, nullptr, WNOHANG) == *pid; }, std::chrono::seconds(5))) {
            kill(*pid, SIGKILL);
            waitpid(*pid, nullptr, 0);
        }
    }
    pids_.clear();
    std::error_code ignored;
    // The form with an error code doesn't throw, which matters as the destructor comes through
    // here.
    fs::remove_all(config_dir_, ignored);
}

namespace {

// Starts `args` with `env` set and no DISPLAY or WAYLAND_DISPLAY of the
// test's, its standard output and error into `log`. The child dies with the test.
pid_t start_logged(std::vector<std::string> args, const std::vector<std::pair<std::string, std::string>>& env,
                   const std::string& log) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null_fd = open("/dev/null", O_RDWR);
        // Opened for appending, since several processes may share the log: with mutter the bus
        // daemon writes to it too.
        const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(null_fd, 0);
        dup2(log_fd, 1);
        dup2(log_fd, 2);
        // Without these a compositor could open as a window on the tester's own desktop. They go
        // before env is applied, which may set its own.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The X display that a compositor's log names (weston: "xserver listening
// on display :N", mutter: "Using public X11 display :N"); empty while none.
std::string display_in_log(const std::string& log) {
    const std::string text = read_file(log);
    for (const std::string said : {"xserver listening on display :", "Using public X11 display :"}) {
        const size_t at = text.find(said);
        if (at == std::string::npos) continue;
        const size_t digits = at + said.size();
        const size_t end = text.find_first_not_of("0123456789", digits);
        // The log may be read while it is being written, so a number counts only once something
        // follows it: a text that ends in ":1" could yet become ":12".
        if (end != std::string::npos && end > digits) return ":" + text.substr(digits, end - digits);
    }
    return "";
}

// weston's desktop shell client, where Debian installs it.
std::string weston_shell_client() {
    std::error_code ec;
    // Looks one level down, in the folders directly under /usr/lib, where Debian keeps one for
    // each architecture.
    for (fs::directory_iterator it("/usr/lib", ec), end; !ec && it != end; it.increment(ec))
        if (fs::exists(it->path() / "weston-desktop-shell")) return (it->path() / "weston-desktop-shell").string();
    return fs::exists("/usr/libexec/weston-desktop-shell") ? "/usr/libexec/weston-desktop-shell" : "";
}

}  // namespace

x_server::x_server(const std::string& compositor, int width, int height) {
    std::vector<std::string> needed = {"Xwayland"};
    if (compositor == "weston")
        needed.push_back("weston");
    else if (compositor == "mutter")
        needed.insert(needed.end(), {"mutter", "dbus-daemon"});
    else
        throw std::runtime_error("no such compositor: " + compositor);
    // Checked before the folder is made and a process started, so this early return leaves nothing
    // to clear away.
    for (const std::string& program : needed)
        if (!on_path(program)) {
            failure_ = program + " is not installed";
            return;
        }
    const std::string shell = compositor == "weston" ? weston_shell_client() : "";
    if (compositor == "weston" && shell.empty()) {
        failure_ = "weston's desktop shell is not installed";
        return;
    }
    char pattern[] = "/tmp/mirrotap-wayland-XXXXXX";  // mode 0700, as a runtime folder must be
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    runtime_dir_ = pattern;
    const std::string log = runtime_dir_ + "/compositor.log";
    std::vector<std::pair<std::string, std::string>> env = {{"XDG_RUNTIME_DIR", runtime_dir_}, {"HOME", runtime_dir_}};
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (compositor == "weston") {
        // The shell's own protocol messages go to the log, where its
        // desktop_ready says that the panel is drawn and so takes its strip.
        const std::string client = runtime_dir_ + "/desktop-shell";
        // A wrapper script, so that the variable is set for the shell client alone. With exec the
        // client takes over the script's process, and "$@" hands on its arguments.
        std::ofstream(client) << "#!/bin/sh\nWAYLAND_DEBUG=client exec '" << shell << "' \"$@\"\n";
        fs::permissions(client, fs::perms::owner_all);
        std::ofstream(runtime_dir_ + "/weston.ini") << "[shell]\nclient=" << client << "\n";
        // Its window manager's own account (xwm-wm-x11) goes to the log too,
        // kept with MIRROTAP_E2E_KEEP: what it did with each X window.
        compositor_pids_.push_back(
            start_logged({"weston", "--backend=headless-backend.so", "--xwayland", "--width=" + std::to_string(width),
                          "--height=" + std::to_string(height), "--socket=mirrotap", "--logger-scopes=log,xwm-wm-x11",
                          "--config=" + runtime_dir_ + "/weston.ini"},
                         env, log));
    } else {
        const std::string bus = "unix:path=" + runtime_dir_ + "/bus";
        compositor_pids_.push_back(
            start_logged({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus}, env, log));
        // mutter gets the bus's address, so the socket must be there before it starts.
        if (!wait_until([&] { return file_exists(runtime_dir_ + "/bus"); }, std::chrono::seconds(10))) {
            stop_compositor();
            throw std::runtime_error("the session bus for mutter did not start");
        }
        // The memory backend keeps mutter from reading or changing the user's stored settings.
        env.insert(env.end(), {{"DBUS_SESSION_BUS_ADDRESS", bus}, {"GSETTINGS_BACKEND", "memory"}});
        compositor_pids_.push_back(
            start_logged({"mutter", "--wayland", "--headless", "--virtual-monitor", size}, env, log));
    }
    // The log is read first, because stop_compositor may delete the folder it lies in. The
    // clearing away has to be done here, as the destructor won't run after a throw from the
    // constructor.
    const auto fail = [&](const std::string& what) {
        const std::string said = read_file(log);
        stop_compositor();
        throw std::runtime_error(compositor + " " + what + "; its log:\n" + said);
    };
    const auto ended = [&] {
        for (const pid_t pid : compositor_pids_)
            if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
        return false;
    };
    bool gone = false;
    // The wait ends on either event, so gone tells a compositor that died from one that named its
    // display.
    if (!wait_until([&] { return (gone = ended()) || !display_in_log(log).empty(); }, std::chrono::seconds(30)) || gone)
        fail("named no X display");
    name_ = display_in_log(log);
    if (compositor == "mutter") {  // its XWayland's authority file, in the runtime folder
        std::string authority;
        // The file's name ends in a part that isn't known beforehand, so it is found by its
        // beginning.
        wait_until(
            [&] {
                for (const auto& entry : fs::directory_iterator(runtime_dir_))
                    if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0)
                        authority = entry.path().string();
                return !authority.empty();
            },
            std::chrono::seconds(10));
        if (authority.empty()) fail("wrote no authority file for its XWayland");
        environment_.push_back("XAUTHORITY=" + authority);
    }
    XSetErrorHandler(ignore_x_errors);
    {
        // XOpenDisplay takes the authority file from the environment of the process, so it is put
        // there for the two connections and then taken back. The old value is copied, since
        // getenv's pointer need not outlast a change of the environment.
        const char* kept = std::getenv("XAUTHORITY");
        const std::string old = kept ? kept : "";
        for (const std::string& e : environment_) putenv(const_cast<char*>(e.c_str()));
        display_ = XOpenDisplay(name_.c_str());
        // Has to come before XAUTHORITY is restored, because the watcher opens a connection of its
        // own.
        if (display_) watch_dialogs();  // under the same authority
        if (kept)
            setenv("XAUTHORITY", old.c_str(), 1);
        else
            unsetenv("XAUTHORITY");
    }
    if (!display_) fail("gave a display that can't be opened: " + name_);
    // A display that answers isn't enough: windows opened before the manager holds the root and
    // the panel has its strip could be placed differently.
    const bool ready = wait_until(
        [&] {
            if ((gone = ended())) return true;
            if (!manager_runs(display_)) return false;
            return compositor == "weston" ? read_file(log).find(".desktop_ready()") != std::string::npos
                                          : work_area(display_).height > 0;
        },
        std::chrono::seconds(30));
    if (!ready || gone) fail("did not get ready");
}

void x_server::stop_compositor() {
    // The connections close before the compositor goes, for the reason given at the destructor: a
    // broken one would end the test.
    stop_watching();
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    for (auto pid = compositor_pids_.rbegin(); pid != compositor_pids_.rend(); ++pid) {
        kill(*pid, SIGTERM);
        end_within(*pid, std::chrono::seconds(5));
    }
    compositor_pids_.clear();
    std::error_code ignored;
    // The folder's name is empty for an Xvfb server and when nothing was started, so there is
    // nothing to remove then.
    if (!runtime_dir_.empty() && !std::getenv("MIRROTAP_E2E_KEEP")) fs::remove_all(runtime_dir_, ignored);
}

area work_area(Display* display) {
    const std::vector<long> all = cardinals(display, DefaultRootWindow(display), "_NET_WORKAREA");
    const std::vector<long> current = cardinals(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP");
    // The property holds four numbers for each desktop: desktop 1 needs at least 8 and its own
    // start at index 4. A manager that doesn't name the current desktop is taken to be on desktop
    // 0.
    const size_t desktop = current.empty() ? 0 : static_cast<size_t>(current[0]);
    if (all.size() < 4 * (desktop + 1)) return area{};
    const long* a = &all[4 * desktop];
    return area{static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]), static_cast<int>(a[3])};
}

frame_extents frame_of(Display* display, Window window) {
    // The numbers come in the order left, right, top, bottom. Without a frame or a manager that
    // tells, the result is an empty frame_extents.
    const std::vector<long> e = cardinals(display, window, "_NET_FRAME_EXTENTS");
    if (e.size() < 4) return frame_extents{};
    return frame_extents{e[0], e[1], e[2], e[3]};
}

area on_screen(Display* display, Window window) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a)) return area{};
    Window child;
    int x = 0, y = 0;
    // The position in the attributes is relative to the parent, which is the frame under a window
    // manager, so the window's origin is translated to the root.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return area{x, y, a.width, a.height};
}

std::vector<window_info> top_windows(Display* display) {
    std::vector<window_info> found;
    Window root_return, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    XSync(display, False);
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        // A window may have gone since the list was made; it is skipped, as are those that aren't
        // shown.
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
        window_info w;
        w.id = children[i];
        w.x = a.x;
        w.y = a.y;
        // Under a window manager the program's window sits inside its frame.
        const Window client = client_in_frame(display, children[i]);
        // The second call overwrites the frame's attributes with the client's, so the size taken
        // below is that of the program's window without its decoration.
        if (client != children[i] && XGetWindowAttributes(display, client, &a)) {
            const area place = on_screen(display, client);
            w.id = client;
            w.x = place.x;
            w.y = place.y;
        }
        w.title = title_of(display, w.id);
        w.width = a.width;
        w.height = a.height;
        found.push_back(w);
    }
    if (children) XFree(children);
    catch_up_on(display);  // after the look: whatever it saw mapped has been seen by the watcher
    return found;
}

// The title must match exactly. On a timeout the result has no id, which is what callers test.
window_info find_window(Display* display, const std::string& title, std::chrono::milliseconds limit) {
    window_info found;
    wait_until(
        [&] {
            for (const window_info& w : top_windows(display))
                if (w.title == title) {
                    found = w;
                    return true;
                }
            return false;
        },
        limit);
    if (found.id) {
        // The serial of the selection that follows. wait_until_gone compares with it to tell this
        // window's end from that of an earlier one with the same id.
        found.watched_from = NextRequest(display);
        XSelectInput(display, found.id, StructureNotifyMask);
        XSync(display, False);
    }
    return found;
}

bool wait_for_event(Display* display, const std::function<bool(const XEvent&)>& wanted,
                    std::chrono::milliseconds limit) {
    // Xlib takes a plain function, so the lambda captures nothing and the std::function reaches it
    // through the argument pointer.
    const auto takes = [](Display*, XEvent* e, XPointer arg) -> Bool {
        return (*reinterpret_cast<const std::function<bool(const XEvent&)>*>(arg))(*e);
    };
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        XEvent e;
        // The queue is looked at before the wait, as events Xlib has already read don't wake poll.
        // Events that aren't wanted stay queued for later calls.
        if (XCheckIfEvent(display, &e, takes,
                          reinterpret_cast<XPointer>(const_cast<std::function<bool(const XEvent&)>*>(&wanted))))
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        // The remaining time was rounded down to whole milliseconds, so one is added to keep poll
        // from waking just before the end.
        if (poll(&connection, 1, static_cast<int>(left.count()) + 1) > 0) XEventsQueued(display, QueuedAfterReading);
    }
}

// The window must come from find_window on this same display, because the event selection and the
// serial belong to that connection.
bool wait_until_gone(Display* display, const window_info& window, std::chrono::milliseconds limit) {
    XWindowAttributes a;
    // No window with this id: it went before find_window could watch it.
    if (!XGetWindowAttributes(display, window.id, &a)) return true;
    // An event's serial is the last request the server had read when it sent
    // it: the end of an earlier window with this id came before the selection.
    return wait_for_event(
        display,
        [&](const XEvent& e) {
            return e.type == DestroyNotify && e.xdestroywindow.window == window.id &&
                   e.xany.serial >= window.watched_from;
        },
        limit);
}

bool window_exists(Display* display, const std::string& title) {
    for (const window_info& w : top_windows(display))
        if (w.title == title) return true;
    return false;
}

screen_image grab(Display* display, Window window) {
    screen_image image;
    XWindowAttributes a;
    // A window that is gone, or whose content can't be fetched, gives an image without pixels.
    if (!XGetWindowAttributes(display, window, &a)) return image;
    XImage* x = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!x) return image;
    image.width = a.width;
    image.height = a.height;
    image.pixels.resize(static_cast<size_t>(a.width) * a.height);
    for (int y = 0; y < a.height; ++y)
        for (int col = 0; col < a.width; ++col)
            image.pixels[static_cast<size_t>(y) * a.width + col] = XGetPixel(x, col, y) & 0xFFFFFF;
    XDestroyImage(x);
    return image;
}

// Takes the nearest sample, rounded down, with no blending: from 1080 to 270 columns, column 100
// is column 400 of the shot. The product is formed in long long so that it can't overflow, and the
// last index stays inside the shot.
screen_image shrunk_frame(const screen_image& shot, int width, int height) {
    screen_image frame;
    frame.width = width;
    frame.height = height;
    frame.pixels.resize(static_cast<size_t>(width) * height);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            frame.pixels[static_cast<size_t>(j) * width + i] =
                shot.at(static_cast<int>(static_cast<long long>(i) * shot.width / width),
                        static_cast<int>(static_cast<long long>(j) * shot.height / height));
    return frame;
}

void pointer_to(Display* display, const window_info& window, int x, int y) {
    Window child;
    int root_x = 0, root_y = 0;
    XTranslateCoordinates(display, window.id, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
    // XTest input is handled by the server like that of a real device, so it needs root
    // coordinates and goes to whatever lies under the pointer. The -1 stands for the screen the
    // pointer is on.
    XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
    XSync(display, False);
}

void button(Display* display, int number, bool down) {
    XTestFakeButtonEvent(display, static_cast<unsigned>(number), down ? True : False, CurrentTime);
    XSync(display, False);
}

void key(Display* display, const char* keysym_name, bool down) {
    // Only the key itself is pressed, with no modifiers, so the name of a shifted character types
    // the unshifted one of that key.
    KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym_name));
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XSync(display, False);
}

void tap_key(Display* display, const char* keysym_name) {
    key(display, keysym_name, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    key(display, keysym_name, false);
}

void focus(Display* display, Window window) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
}

void let_the_input_loop_settle() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

namespace {

// A WM_PROTOCOLS client message, as a window manager sends it.
void send_wm_protocol(Display* display, Window window, const char* protocol) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, protocol, False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever that client has selected.
    XSendEvent(display, window, False, NoEventMask, &e);
    XSync(display, False);
}

}  // namespace

void request_close(Display* display, Window window) { send_wm_protocol(display, window, "WM_DELETE_WINDOW"); }

void ask_manager_to_close(Display* display, Window window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2;  // from a pager or taskbar
    // Goes to the root and not to the window, with the masks a window manager selects there, so
    // that the manager decides how to close it. request_close speaks to the program directly.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(display, False);
}

run_dir::run_dir() {
    char pattern[] = "/tmp/mirrotap-e2e-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    path_ = pattern;
    fs::create_directories(path_ + "/res");
    fs::create_directories(path_ + "/tool");
    fs::copy_file(RES_DIR "/tip.txt", path_ + "/res/tip.txt");
    fs::copy_file(RES_DIR "/usbhelp.html", path_ + "/res/usbhelp.html");
    // The phone simulator takes the place of adb, so a program that runs ./tool/adb from this
    // folder reaches it.
    fs::copy_file(PHONESIM_BINARY, path_ + "/tool/adb");
}

run_dir::~run_dir() {
    if (std::getenv("MIRROTAP_E2E_KEEP")) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void run_dir::phone(const std::vector<std::pair<std::string, std::string>>& settings) {
    fs::create_directories(path_ + "/tool/phone");
    const std::string temp = path_ + "/tool/phone/settings.new";
    {
        std::ofstream out(temp);
        for (const auto& [key, value] : settings) out << key << '=' << value << '\n';
    }
    fs::rename(temp, path_ + "/tool/phone/settings");
}

std::vector<std::pair<double, std::string>> run_dir::timed_calls() const {
    std::vector<std::pair<double, std::string>> calls;
    for (const std::string& line : lines_of(path_ + "/tool/phone/calls.log")) {
        // A line is a time stamp, a blank and the call: "12.5 devices" gives 12.5 and "devices". A
        // line without a blank is passed over.
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        calls.emplace_back(std::atof(line.substr(0, blank).c_str()), line.substr(blank + 1));
    }
    return calls;
}

std::vector<std::string> run_dir::calls() const {
    std::vector<std::string> calls;
    for (const auto& call : timed_calls()) calls.push_back(call.second);
    return calls;
}

void run_dir::link_debians_adb() {
    // create_symlink fails when the name is taken, so the simulator's copy goes first.
    fs::remove(path_ + "/tool/adb");
    fs::create_symlink("/usr/bin/adb", path_ + "/tool/adb");
}

std::vector<std::string> run_dir::opened_documents() const { return lines_of(path_ + "/opened.log"); }

program::program(const run_dir& dir, const x_server& x, const std::vector<std::string>& extra_env)
    : program(dir, x, extra_env, {MIRROTAP_BINARY}) {}

program::program(const run_dir& dir, const x_server& x, const std::vector<std::string>& extra_env,
                 const std::vector<std::string>& command) {
    out_path_ = dir.file("stdout.txt");
    err_path_ = dir.file("stderr.txt");
    // The environment is built from nothing, so the tester's other variables can't change a
    // result. TEST_BIN_DIR stands first in PATH, so its programs are found before the system's.
    std::vector<std::string> env = {
        "DISPLAY=" + x.name(),
        std::string("PATH=") + TEST_BIN_DIR + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
        "MIRROTAP_TEST_OPENED_LOG=" + dir.file("opened.log"),
        "HOME=" + dir.path(),
        "XDG_RUNTIME_DIR=" + dir.path(),
    };
    env.insert(env.end(), x.environment().begin(), x.environment().end());
    for (const char* keep : {"LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANGUAGE", "LOCPATH", "ASAN_OPTIONS",
                             "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    for (const std::string& entry : extra_env) {
        // The name is taken with its equals sign, so that "LANG=C" replaces LANG and leaves
        // LANGUAGE alone. Entries must have the form NAME=value.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&name](const std::string& e) { return e.compare(0, name.size(), name) == 0; }),
                  env.end());
        env.push_back(entry);
    }
    std::vector<std::string> args(command);
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        // Emptied at each start, so a second program in the same folder doesn't show the output of
        // the first.
        int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The program is looked up in the test's own PATH; the one in envp holds for what the
        // program starts itself.
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

program::~program() {
    // Once running() has reaped the process its number may belong to another, so it is signalled
    // only while ended_ is false.
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool program::running() {
    if (ended_) return false;
    int status = 0;
    // A child can be reaped just once, so its status is stored here and later calls answer from
    // ended_.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        raw_status_ = status;
        // A death by signal is told as shells do, 128 plus the signal: 139 for SIGSEGV.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

int program::wait_exit(std::chrono::milliseconds limit) {
    wait_until([this] { return !running(); }, limit);
    // -1 means that the program is still running after the limit; it is not stopped.
    return ended_ ? status_ : -1;
}

std::string program::standard_output() const { return read_file(out_path_); }

std::string program::standard_error() const { return read_file(err_path_); }

std::vector<std::string> tip_words() {
    std::vector<std::string> words;
    std::istringstream in(read_file(RES_DIR "/tip.txt"));
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

size_t count_calls(const run_dir& dir, const std::string& call) {
    const std::vector<std::string> calls = dir.calls();
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

size_t count_calls_starting(const run_dir& dir, const std::string& call_start) {
    const std::string log = read_file(dir.file("tool/phone/calls.log"));
    // The blank that follows the stamp is sought along with the call. The raw text is searched, so
    // a line still being written counts as soon as its beginning is there.
    const std::string after_stamp = " " + call_start;
    size_t count = 0;
    for (size_t at = log.find(after_stamp); at != std::string::npos; at = log.find(after_stamp, at + 1)) ++count;
    return count;
}

window_info wait_for_tip_screen(const x_server& x, const run_dir& dir, std::chrono::milliseconds limit) {
    window_info window = find_window(x.display(), "Mirrotap", limit);
    // The window alone isn't enough; the log must also show the first pull_on_device call. Each of
    // the two waits gets the full limit, and a failure of either leaves the id 0.
    if (window.id && !wait_until([&] { return count_calls_starting(dir, pull_on_device) >= 1; }, limit)) window.id = 0;
    return window;
}

bool end_tip_screen(const x_server& x, const run_dir& dir, const window_info& window, std::chrono::milliseconds limit) {
    pointer_to(x.display(), window, window.width / 2, window.height / 2);
    focus(x.display(), window.id);
    tap_key(x.display(), "a");
    // The first screenshot call is expected to be in the log already, so the second tells that the
    // key was taken.
    return wait_until([&] { return count_calls_starting(dir, screenshot) >= 2; }, limit);
}

window_info pass_tip_screen(const x_server& x, const run_dir& dir, std::chrono::milliseconds limit) {
    window_info window = wait_for_tip_screen(x, dir, limit);
    if (window.id && !end_tip_screen(x, dir, window, limit)) window.id = 0;
    return window;
}

int run_adb(const run_dir& dir, const std::string& arguments) {
    const std::string command = "cd '" + dir.path() + "' && ./tool/adb " + arguments + " >/dev/null 2>&1";
    // This is the raw status of std::system, not the exit code: a command that exits with 1 gives
    // 256.
    return std::system(command.c_str());
}

int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // Port 0 is left in the address, so the kernel picks a free one, which getsockname then reads
    // back. It is released again here, so another process may take it before it is used;
    // adb_server tries up to three ports.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

adb_server::adb_server(const std::string& home) : home_(home) {
    // The server writes "OK" on the descriptor it is given once it listens.
    constexpr int reply_fd = 3;
    for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
        port_ = std::to_string(free_port());
        const int ready = start_with_pipe(
            {"/usr/bin/adb", "-L", "tcp:" + port_, "fork-server", "server", "--reply-fd", std::to_string(reply_fd)},
            {"HOME=" + home_, "TMPDIR=" + home_}, home_ + "/adb-server.log", pid_, reply_fd);
        if (first_line(ready, std::chrono::seconds(20)) != "OK") {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    if (pid_ < 0) throw std::runtime_error("Debian's adb server did not start (is the adb package installed?)");
}

adb_server::~adb_server() {
    // Asked through adb's own command first; end_within then reaps the server, or kills it after 5
    // seconds.
    adb("kill-server");
    end_within(pid_, std::chrono::seconds(5));
}

std::vector<std::string> adb_server::environment() const {
    return {"ANDROID_ADB_SERVER_PORT=" + port_, "HOME=" + home_};
}

int adb_server::adb(const std::string& arguments, std::string* output) const {
    // ANDROID_SERIAL is removed so that the tester's choice of device doesn't apply, and timeout
    // ends a client that hangs, with an exit code of 124. Error messages come in the output too.
    const std::string command = "env -u ANDROID_SERIAL ANDROID_ADB_SERVER_PORT=" + port_ + " HOME='" + home_ +
                                "' timeout 30 /usr/bin/adb " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    const int status = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string adb_server::state_of(const std::string& serial) const {
    std::string listing;
    adb("devices", &listing);
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(serial + "\t", 0) == 0) return line.substr(serial.size() + 1);
    return "";
}

bool adb_server::connect(const std::string& serial, const std::string& state) const {
    adb("connect " + serial);
    // adb's own wait for a device (no poll), bounded; the other states show at once.
    if (state == "device") return adb("-s " + serial + " wait-for-device") == 0 && state_of(serial) == state;
    return wait_until([&] { return state_of(serial) == state; }, std::chrono::seconds(10));
}

simulated_device::simulated_device(const std::string& phone_dir) : phone_dir_(phone_dir) { start(0); }

void simulated_device::start(int port) {
    const int ready = start_with_pipe({PHONESIM_BINARY, "--device", std::to_string(port), "--phone", phone_dir_}, {},
                                      phone_dir_ + "/../device.log", pid_);
    // The simulator reports the port it listens on in its first line. Started with 0 it gives one
    // of its own; come_back passes the known one, so that the serial stays the same.
    port_ = std::atoi(first_line(ready, std::chrono::seconds(10)).c_str());
    if (port_ <= 0) throw std::runtime_error("the simulated device did not start");
}

simulated_device::~simulated_device() { vanish(); }

void simulated_device::vanish() {
    if (pid_ <= 0) return;
    end_server(pid_);
    // Makes a second call, and the destructor after it, do nothing.
    pid_ = -1;
}

void simulated_device::come_back() { start(port_); }

// Call it only while the device runs: after vanish() pid_ is no process's number.
void simulated_device::settings_changed() { kill(pid_, SIGHUP); }

std::string simulated_device::serial() const { return "127.0.0.1:" + std::to_string(port_); }

bool answer_dialog(const x_server& x, const std::string& caption, const char* keysym_name,
                   std::chrono::milliseconds limit) {
    const window_info dialog = find_window(x.display(), caption, limit);
    if (!dialog.id) return false;
    // The focus is set by hand, so the key reaches the dialog whether or not a window manager
    // runs. The result tells that the dialog was found, not that it has closed.
    focus(x.display(), dialog.id);
    tap_key(x.display(), keysym_name);
    return true;
}

std::vector<process_entry> processes_in(const run_dir& dir) {
    std::vector<process_entry> found;
    // The links in /proc hold resolved paths, so the folder's own must be resolved as well before
    // they are compared. It has to exist still.
    const fs::path wanted = fs::canonical(dir.path());
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code link_ec;
        // Fails for a process that has just gone or belongs to another user; such an entry is
        // skipped below.
        const fs::path cwd = fs::read_symlink(it->path() / "cwd", link_ec);
        // Processes are recognised by their working folder, which children inherit. From /tmp/a,
        // the folder /tmp/a/tool is "tool" and /tmp/a itself ".", both kept, while /tmp/b is
        // "../b" and dropped.
        const auto relative = cwd.lexically_relative(wanted);
        if (link_ec || relative.empty() || *relative.begin() == "..") continue;
        // The sanitizers' own helper, started as a sanitized program ends to
        // read its stacks; it ends by itself.
        if (read_file((it->path() / "comm").string()) == "llvm-symbolizer\n") continue;
        if (killed(it->path())) continue;
        process_entry p;
        p.pid = static_cast<pid_t>(std::atoi(name.c_str()));
        p.command_line = read_file((it->path() / "cmdline").string());
        // The arguments are separated by NUL bytes in /proc, which become blanks for reading.
        std::replace(p.command_line.begin(), p.command_line.end(), '\0', ' ');
        if (!p.command_line.empty() && p.command_line.back() == ' ') p.command_line.pop_back();
        if (p.command_line.empty())  // a process that is ending: its name and state
            p.command_line = "(" + read_file((it->path() / "stat").string()) + ")";
        found.push_back(p);
    }
    return found;
}

bool all_ended(const run_dir& dir, std::chrono::milliseconds limit) {
    return wait_until([&] { return processes_in(dir).empty(); }, limit);
}

bool inherited_nothing(const std::string& line) {
    char fds[32] = {};
    unsigned long long blocked = ~0ULL, ignored = ~0ULL;
    if (std::sscanf(line.c_str(), "fds=%31[0-9 ] blocked=%llx ignored=%llx", fds, &blocked, &ignored) != 3)
        return false;
    // The scan takes the blank before "blocked" into the list, hence the one at the end of the
    // string. Signal n is bit n - 1, so the mask lets signals 32 and 33 be ignored, which glibc
    // keeps for itself.
    return std::string(fds) == "0 1 2 " && blocked == 0 && (ignored & ~(3ULL << 31)) == 0;
}

void take_focus(Display* display, Window window) { send_wm_protocol(display, window, "WM_TAKE_FOCUS"); }

uint32_t grab_pixel(Display* display, Window window, int x, int y) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    // Can't be mistaken for a colour, as a real pixel is cut to 24 bits: white is 0x00FFFFFF.
    if (!image) return 0xFFFFFFFF;
    const uint32_t pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

void keep_shot(Display* display, Window window, const std::string& name) {
    const char* folder = std::getenv("MIRROTAP_E2E_SHOTS");
    if (!folder) return;
    screen_image image;
    wait_until(
        [&] {
            image = grab(display, window);
            // Waits until two pixels differ, a sign that something has been drawn. An image
            // without pixels fails the test without touching pixels[0]. After 5 seconds the last
            // picture is saved as it is.
            return std::any_of(image.pixels.begin(), image.pixels.end(),
                               [&](uint32_t p) { return p != image.pixels[0]; });
        },
        std::chrono::seconds(5));
    save_png(image, std::string(folder) + "/" + name + ".png");
}

}  // namespace e2e
