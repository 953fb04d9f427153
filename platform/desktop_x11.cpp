#include "platform/desktop_x11.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <vector>

namespace {

// How long a manager has to put the frame extents on the probe window.
constexpr std::chrono::milliseconds frame_answer_limit{500};
// Any fixed size: the frame depends on the hints, not on the size.
constexpr int probe_side = 100;

// A property of 32-bit items as longs, as Xlib hands them out; empty when
// the window lacks it.
std::vector<long> cardinals(Display* display, Window window, const char* name) {
    std::vector<long> values;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success && data) {
        if (type == XA_CARDINAL && format == 32) {
            const long* items = reinterpret_cast<const long*>(data);
            values.assign(items, items + count);
        }
        XFree(data);
    }
    return values;
}

// The height of the current desktop's work area; 0 when none is published.
int work_area_height(Display* display, Window root) {
    const std::vector<long> area = cardinals(display, root, "_NET_WORKAREA");
    const std::vector<long> current = cardinals(display, root, "_NET_CURRENT_DESKTOP");
    size_t desktop = current.empty() ? 0 : static_cast<size_t>(current[0]);
    if (area.size() < 4 * (desktop + 1)) desktop = 0;
    if (area.size() < 4) return 0;
    const long height = area[4 * desktop + 3];
    return height > 0 && height < 1000000 ? static_cast<int>(height) : 0;
}

// A window with the mirror window's hints, never mapped.
Window make_probe(Display* display, Window root) {
    const Window probe = XCreateSimpleWindow(display, root, 0, 0, probe_side, probe_side, 0, 0, 0);
    XSizeHints* size = XAllocSizeHints();
    if (size) {
        size->flags = PMinSize | PMaxSize;  // a window that can't be resized
        size->min_width = size->max_width = probe_side;
        size->min_height = size->max_height = probe_side;
        XSetWMNormalHints(display, probe, size);
        XFree(size);
    }
    const Atom normal = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    XChangeProperty(display, probe, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&normal), 1);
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

// Waits for the manager to set _NET_FRAME_EXTENTS on the probe: left, right,
// top, bottom; empty when it doesn't in time.
std::vector<long> frame_extents(Display* display, Window probe) {
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    const auto end = std::chrono::steady_clock::now() + frame_answer_limit;
    for (;;) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == PropertyNotify && e.xproperty.window == probe && e.xproperty.atom == extents) {
                std::vector<long> values = cardinals(display, probe, "_NET_FRAME_EXTENTS");
                if (values.size() >= 4) return values;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

}  // namespace

int x11_full_screen_client_height() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    const Window root = DefaultRootWindow(display);
    int height = work_area_height(display, root);
    if (height > 0) {
        const Window probe = make_probe(display, root);
        request_frame_extents(display, root, probe);
        const std::vector<long> frame = frame_extents(display, probe);
        height = frame.empty() ? 0 : height - static_cast<int>(frame[2] + frame[3]);
        XDestroyWindow(display, probe);
    }
    XCloseDisplay(display);
    return height > 0 ? height : 0;
}

void x11_leave_position_to_manager(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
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
