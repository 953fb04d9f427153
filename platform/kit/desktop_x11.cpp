// The kit's desktop on Linux, which is X11's: the dialogs, always the kit's
// own drawn one whatever the desktop offers; the display's height, as the
// window manager decides it (SDL's usable bounds where X11 gives none); and
// the window's start, placing and class (desktop.h).
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/kit/desktop.h"
#include "platform/kit/drawn_dialog.h"
#include "platform/kit/graphics.h"
#include "platform/kit/graphics_internal.h"
#include "platform/kit/monitor_choice.h"
#include "platform/kit/text.h"

namespace {

// How long a manager has to put the frame extents on the probe window.
constexpr std::chrono::milliseconds frame_answer_limit{500};
// The title bar and borders taken for a manager that doesn't tell its frame
// (fluxbox, Window Maker, twm). The tallest frame of the common managers is
// 37 (mutter; Window Maker's is 24 + 9), but those that don't tell also place
// the window below the work area's top whatever its creation position: twm's
// random placement puts the client at y = 52 under a 29-pixel title, Window
// Maker its frame 40 rows down for a window it can't fit in free space.
constexpr int frame_allowance = 80;
// Any fixed size: the frame depends on the hints, not on the size.
constexpr int probe_side = 100;
// Larger than any real screen: a coordinate beyond it is garbage.
constexpr long coordinate_limit = 1000000;

struct rect {
    long x = 0, y = 0, width = 0, height = 0;
};

// Where the window is created under a manager: the primary monitor's work
// area's top left, once it is known. With none, SDL's own centring stays.
bool origin_known = false;
int origin_x = 0, origin_y = 0;

// A property of 32-bit items as longs, as Xlib hands them out; empty when
// the window lacks it or it is of another type (`wanted`) or format.
std::vector<long> cardinals(Display* display, Window window, const char* name, Atom wanted = XA_CARDINAL) {
    std::vector<long> values;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, wanted, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (type == wanted && format == 32) {
            const long* items = reinterpret_cast<const long*>(data);
            values.assign(items, items + count);
        }
        XFree(data);
    }
    return values;
}

bool plausible(const rect& r) {
    return r.width > 0 && r.height > 0 && r.width < coordinate_limit && r.height < coordinate_limit &&
           std::labs(r.x) < coordinate_limit && std::labs(r.y) < coordinate_limit;
}

rect intersection(const rect& a, const rect& b) {
    const long left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const long right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    return right > left && bottom > top ? rect{left, top, right - left, bottom - top} : rect{};
}

// The primary monitor: RandR's primary output, else its first monitor; with
// Xinerama, the first head; else the whole screen.
rect primary_monitor(Display* display) {
    int event_base = 0, error_base = 0, count = 0;
    if (XRRQueryExtension(display, &event_base, &error_base)) {
        if (XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count)) {
            std::vector<monitor_area> listed;
            listed.reserve(static_cast<size_t>(std::max(count, 0)));
            for (int i = 0; i < count; ++i)
                listed.push_back(
                    {monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height, monitors[i].primary != 0});
            XRRFreeMonitors(monitors);
            const int chosen = primary_monitor_index(listed);
            if (chosen >= 0) {
                const monitor_area& m = listed[static_cast<size_t>(chosen)];
                const rect found{m.x, m.y, m.width, m.height};
                if (plausible(found)) return found;
            }
        }
    }
    if (XineramaQueryExtension(display, &event_base, &error_base) && XineramaIsActive(display)) {
        if (XineramaScreenInfo* heads = XineramaQueryScreens(display, &count)) {
            const rect first =
                count > 0 ? rect{heads[0].x_org, heads[0].y_org, heads[0].width, heads[0].height} : rect{};
            XFree(heads);
            if (plausible(first)) return first;
        }
    }
    const int screen = DefaultScreen(display);
    return {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
}

// The current desktop's work area; empty when none is published, or what is
// published doesn't make one.
rect work_area(Display* display, Window root) {
    const std::vector<long> area = cardinals(display, root, "_NET_WORKAREA");
    const std::vector<long> current = cardinals(display, root, "_NET_CURRENT_DESKTOP");
    size_t desktop = current.empty() ? 0 : static_cast<unsigned long>(current[0]);
    if (desktop >= area.size() / 4) desktop = 0;  // no such desktop in the list
    if (area.size() < 4) return {};
    const long* a = &area[4 * desktop];
    const rect found{a[0], a[1], a[2], a[3]};
    return plausible(found) ? found : rect{};
}

// True when a window manager runs: it holds the root's substructure
// redirect. Read from the events the root's clients select, not by trying to
// select it: a manager that starts while the program held it for a moment
// would find "another manager" and quit.
bool manager_runs(Display* display, Window root) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, root, &attributes) &&
           (attributes.all_event_masks & SubstructureRedirectMask) != 0;
}

// A window with the mirror window's hints; one that can be resized when
// `fixed_size` is false, as a manager maximizes only such a window.
Window make_probe(Display* display, Window root, bool fixed_size = true) {
    const Window probe = XCreateSimpleWindow(display, root, 0, 0, probe_side, probe_side, 0, 0, 0);
    XSizeHints* size = fixed_size ? XAllocSizeHints() : nullptr;
    if (size) {
        size->flags = PMinSize | PMaxSize;  // a window that can't be resized
        size->min_width = size->max_width = probe_side;
        size->min_height = size->max_height = probe_side;
        XSetWMNormalHints(display, probe, size);
        XFree(size);
    }
    const Atom normal = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    XChangeProperty(display, probe, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&normal), 1);
    // All decorations, as SDL asks for a bordered window: without this hint a
    // manager may frame a window that can't be resized more thinly.
    const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    const long decorations[5] = {2 /* decorations given */, 0, 1 /* all */, 0, 0};
    XChangeProperty(display, probe, motif, motif, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(decorations), 5);
    XSelectInput(display, probe, PropertyChangeMask);
    return probe;
}

void request_frame_extents(Display* display, Window root, Window probe) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = probe;
    e.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(display);
}

// The next event on the connection, waited for until `end`; false when
// none came by then.
bool next_event(Display* display, XEvent& e, std::chrono::steady_clock::time_point end) {
    while (!XPending(display)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
    XNextEvent(display, &e);
    return true;
}

// Waits for the manager to set _NET_FRAME_EXTENTS on the probe and returns
// the frame's top and bottom together; -1 when it doesn't in time, or sets
// something that is no frame.
long frame_height(Display* display, Window probe) {
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    const auto end = std::chrono::steady_clock::now() + frame_answer_limit;
    XEvent e;
    while (next_event(display, e, end)) {
        if (e.type == PropertyNotify && e.xproperty.window == probe && e.xproperty.atom == extents) {
            const std::vector<long> values = cardinals(display, probe, "_NET_FRAME_EXTENTS");
            if (values.size() < 4) continue;
            const long top = values[2], bottom = values[3];
            if (top < 0 || bottom < 0 || top + bottom >= coordinate_limit) return -1;
            return top + bottom;
        }
    }
    return -1;
}

// The manager's frame window may go at any time: a request on it that fails
// then is no reason to end the program, as Xlib's own handler would.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

bool manager_supports(Display* display, Window root, const char* name) {
    const std::vector<long> supported = cardinals(display, root, "_NET_SUPPORTED", XA_ATOM);
    return std::find(supported.begin(), supported.end(), static_cast<long>(XInternAtom(display, name, False))) !=
           supported.end();
}

// For a manager that tells no frame and publishes no work area but maximizes
// windows (weston): the client height at which the frame it draws, as tall as
// its frame window, fits what it gives a maximized window. A maximized probe
// shows both. Its client is the usable height less the frame's visible part;
// its frame window reaches past the usable area by the frame's invisible part
// (weston's shadow) on every side, and so past the monitor by twice that on
// an axis that no panel shortens. -1 when the probe isn't maximized in time.
long maximized_fit(Display* display, Window root, const rect& monitor) {
    if (!manager_supports(display, root, "_NET_WM_STATE_MAXIMIZED_VERT") ||
        !manager_supports(display, root, "_NET_WM_STATE_MAXIMIZED_HORZ"))
        return -1;
    const XErrorHandler kept_handler = XSetErrorHandler(ignore_x_error);
    const Window probe = make_probe(display, root, false);
    const Atom maximized[2] = {XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                               XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    XChangeProperty(display, probe, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(maximized), 2);
    XSelectInput(display, probe, StructureNotifyMask);
    XMapWindow(display, probe);
    XFlush(display);
    Window frame = None;
    rect client;  // in the frame
    long fit = -1;
    const auto end = std::chrono::steady_clock::now() + frame_answer_limit;
    XEvent e;
    while (fit < 0 && next_event(display, e, end)) {
        if (e.type == ReparentNotify && e.xreparent.window == probe) {
            frame = e.xreparent.parent;
            XSelectInput(display, frame, StructureNotifyMask);  // its own resize may come after the probe's
        } else if (e.type == ConfigureNotify && e.xconfigure.window == probe) {
            client = {e.xconfigure.x, e.xconfigure.y, e.xconfigure.width, e.xconfigure.height};
        }
        Window ignored_root = None;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        const bool maximized_now =
            frame != None && frame != root && client.width != probe_side && plausible(client) &&
            XGetGeometry(display, frame, &ignored_root, &x, &y, &width, &height, &border, &depth);
        if (maximized_now && width >= client.x + client.width && height >= client.y + client.height &&
            height < coordinate_limit && width < coordinate_limit) {
            const long hidden = std::max(
                {0L, (static_cast<long>(width) - monitor.width) / 2, (static_cast<long>(height) - monitor.height) / 2});
            fit = std::max(0L, client.height - 2 * hidden);
        }
    }
    XDestroyWindow(display, probe);
    // The manager lets go of the probe before this connection closes. The
    // next connection's first window may get the probe's very id (the server
    // hands a closed client's ids out again), and weston never shows one that
    // comes while it still takes the probe's frame down.
    const auto let_go = std::chrono::steady_clock::now() + frame_answer_limit;
    while (frame != None && frame != root && next_event(display, e, let_go))
        if (e.type == DestroyNotify && e.xdestroywindow.window == frame) break;
    XSync(display, False);
    XSetErrorHandler(kept_handler);
    return fit;
}

// Sets an environment variable for as long as it lives and then puts back
// what was there, so that the programs started later find the desktop's own.
class environment_override {
public:
    environment_override(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) kept_ = old;
        setenv(name, value, 1);
    }
    ~environment_override() {
        if (kept_)
            setenv(name_, kept_->c_str(), 1);
        else
            unsetenv(name_);
    }
    environment_override(const environment_override&) = delete;
    environment_override& operator=(const environment_override&) = delete;

private:
    const char* name_;
    std::optional<std::string> kept_;
};

// The X display and window behind an SDL window; false when it has none.
bool x11_of(SDL_Window* window, SDL_SysWMinfo& info) {
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}

// The client height of a full-screen window of the mirror window's kind under
// the running window manager: the part of the current desktop's work area on
// the primary monitor, less the frame's top and bottom, learnt from a probe
// window that is never mapped (or less an allowance for a title bar and
// borders, when the manager doesn't answer in time). Where the manager tells
// neither frame nor work area but maximizes windows (weston), a probe mapped
// maximized for a moment gives both. With no manager, that
// part's height, frame and all: the primary monitor's usable height, as SDL
// gives it for its first display. 0 when there is no X display, or no room on
// the primary monitor.
int x11_full_screen_client_height() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    const Window root = DefaultRootWindow(display);
    const rect monitor = primary_monitor(display);
    // A manager that publishes no work area (twm) leaves the whole monitor;
    // with no manager, one left behind still holds, and there is no frame.
    const rect published = work_area(display, root);
    const rect area = published.height > 0 ? intersection(published, monitor) : monitor;
    long height = area.height;
    if (area.height > 0 && manager_runs(display, root)) {
        origin_known = true;
        origin_x = static_cast<int>(area.x);
        origin_y = static_cast<int>(area.y);
        const Window probe = make_probe(display, root);
        request_frame_extents(display, root, probe);
        const long frame = frame_height(display, probe);
        XDestroyWindow(display, probe);
        const long fit = frame < 0 && published.height == 0 ? maximized_fit(display, root, monitor) : -1;
        height = frame >= 0 ? area.height - frame : fit > 0 ? fit : area.height - frame_allowance;
    }
    XCloseDisplay(display);
    return height > 0 ? static_cast<int>(height) : 0;
}

}  // namespace

bool message_box(const char* caption, const char* text, bool with_cancel) {
    return drawn_message_box(ansi_to_utf8(caption), ansi_to_utf8(text), with_cancel) == dialog_answer::ok;
}

int full_screen_client_height() {
    if (const int x11 = x11_full_screen_client_height()) return x11;
    if (!start_video()) return 0;
    SDL_Rect usable{};
    int height = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? usable.h : 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return height;
}

bool desktop_window_origin(int& x, int& y) {
    if (!origin_known) return false;
    x = origin_x;
    y = origin_y;
    return true;
}

void desktop_leave_position_to_manager(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!x11_of(window, info)) return;
    XSizeHints* size = XAllocSizeHints();
    if (!size) return;
    long supplied = 0;
    if (XGetWMNormalHints(info.info.x11.display, info.info.x11.window, size, &supplied)) {
        size->flags &= ~(USPosition | PPosition);
        XSetWMNormalHints(info.info.x11.display, info.info.x11.window, size);
        XFlush(info.info.x11.display);
    }
    XFree(size);
}

void desktop_destroy_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    Display* watcher = x11_of(window, info) ? XOpenDisplay(DisplayString(info.info.x11.display)) : nullptr;
    if (!watcher) {
        SDL_DestroyWindow(window);
        return;
    }
    const XErrorHandler kept_handler = XSetErrorHandler(ignore_x_error);
    Window root = None, frame = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(watcher, info.info.x11.window, &root, &frame, &children, &count)) {
        if (children) XFree(children);
        if (frame == root) frame = None;  // no manager's frame
        if (frame) XSelectInput(watcher, frame, StructureNotifyMask);
    }
    XSync(watcher, False);
    XSetErrorHandler(kept_handler);
    SDL_DestroyWindow(window);
    const auto let_go = std::chrono::steady_clock::now() + frame_answer_limit;
    XEvent e;
    while (frame && next_event(watcher, e, let_go))
        if (e.type == DestroyNotify && e.xdestroywindow.window == frame) break;
    XCloseDisplay(watcher);
}

void desktop_set_program_class(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!x11_of(window, info)) return;
    XClassHint* hint = XAllocClassHint();
    if (!hint) return;
    char name[] = "mirrotap", program_class[] = "Mirrotap";
    hint->res_name = name;
    hint->res_class = program_class;
    XSetClassHint(info.info.x11.display, info.info.x11.window, hint);
    XFree(hint);
    XFlush(info.info.x11.display);
}

void x11_describe_dialog(SDL_Window* window, const std::vector<std::string>& parts) {
    SDL_SysWMinfo info;
    if (!x11_of(window, info)) return;
    std::string value;
    for (const std::string& part : parts) value.append(part).push_back('\0');
    Display* display = info.info.x11.display;
    // On SDL's own connection, ahead of the window's map request.
    XChangeProperty(display, info.info.x11.window, XInternAtom(display, "_MIRROTAP_DIALOG", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
}

bool desktop_start_video() {
    // Where no session bus runs, libdbus would start one for SDL's screen
    // saver and input method calls, and it would outlive the program: SDL is
    // pointed at an address that opens nothing while its video starts.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ||
                     (runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0);
    std::optional<environment_override> no_bus;
    if (!bus) no_bus.emplace("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    // The program reads key presses, never typed text, so the input method
    // that SDL opens needs no compose table; reading the locale's, thousands
    // of sequences in a UTF-8 locale, was half of SDL's video start.
    const environment_override no_compose_table("XCOMPOSEFILE", "/dev/null");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void desktop_wait_for_events(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!x11_of(window, info)) {
        SDL_WaitEvent(nullptr);  // no X connection to wait on
        return;
    }
    Display* display = info.info.x11.display;
    if (XPending(display) > 0) return;  // read already, or just now
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (poll(&connection, 1, -1) < 0 && errno == EINTR) {
    }
}
