// Mirrotap's graphics kit: one window, run by a thread of the kit's own, with
// an in-memory drawing surface that any program thread may draw on. The window
// thread alone talks to the windowing system; it queues key and mouse input,
// records the pointer position and the close request, and brings the surface
// to the screen whenever something was drawn on it. The kit also shows the
// program's dialogs and reads the display's height (desktop_x11.cpp,
// desktop_win32.cpp). The calls' names are those the program was written
// for, kept letter for letter on purpose (getimage beside the program's
// getImage): don't rename them.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/kit/mouse_msg.h"
#include "platform/pixels/pixels.h"

using color_t = uint32_t;  // 0xRRGGBB

// The only flag initgraph knows: closing the window records a close request
// instead of destroying the window or ending the process.
constexpr int INIT_CLOSE_REQUEST_ONLY = 16;

// Raster operation of putimage: a plain copy (the only one the kit offers).
constexpr unsigned long SRCCOPY = 0x00CC0020;

struct IMAGE {
    pixmap pixels;
};
using PIMAGE = IMAGE*;

// Opens the window with a drawing surface of w x h pixels (a side below 1
// becomes 1) and returns once it shows. Where no window can be opened the
// program says so on standard error and exits with code 2.
void initgraph(int w, int h, int flags);
void setcaption(const char* text);  // ANSI code page text

// Cell height in pixels, width 0 for the face's own proportions, and the face
// name in the ANSI code page. A face the system lacks falls back to a CJK font.
void setfont(int height, int width, const char* face);
// Draws ANSI code page text with its top-left corner at (x, y), clipped.
void outtextxy(int x, int y, const char* text);

// Waits for a key press (modifier keys alone don't count; presses queued a
// second or more before the wait are dropped). Returns the key, or 0 at once
// when the window is closed.
int getch();
// True while the window is open and no close request has been made.
bool is_run();

PIMAGE newimage();              // 1 x 1, black
PIMAGE newimage(int w, int h);  // w x h, black; sides below 1 become 1; null without the memory
void delimage(PIMAGE image);
// Loads a PNG file into the image; 0 on success, nonzero on any failure, when
// the image keeps what it held. The two trailing arguments have no effect.
int getimage(PIMAGE image, const char* path, int unused_width = 0, int unused_height = 0);
int getwidth(PIMAGE image);
int getheight(PIMAGE image);
// Stretches the source rectangle into the destination rectangle, nearest
// neighbour, nothing averaged.
void putimage(PIMAGE dst, int dx, int dy, int dw, int dh, PIMAGE src, int sx, int sy, int sw, int sh, unsigned long op);
// Copies the whole image onto the drawing surface at (x, y), clipped.
void putimage(int x, int y, PIMAGE image, unsigned long op);
void api_sleep(long milliseconds);

// Waits for the next mouse message; an empty one once the window is closed.
mouse_msg getmouse();
// Drops the mouse messages that came since getmouse last returned: what
// piled up while its caller handled that message. Those that had come while
// the caller waited, behind the message it got, stay and come next. Before
// the first getmouse it drops every message that waits.
void flushmouse();
// The latest pointer position, from moves and wheel turns only. The window
// captures the mouse from a press to its release, so it may lie outside.
void mousepos(int* x, int* y);

void setcolor(color_t color);      // lines, outlines and text
void setfillcolor(color_t color);  // floodfill
void circle(int x, int y, int radius);
void line(int x0, int y0, int x1, int y1);
void floodfill(int x, int y, color_t border);

// A message box with no owner window, OK or OK and Cancel; true when the
// answer is OK. Texts are in the ANSI code page. On Linux the kit draws it
// itself; where there is no display it says so on standard error and answers
// Cancel. On Windows it is the system's message box.
bool message_box(const char* caption, const char* text, bool with_cancel);

// The full-screen client height of the primary display, in pixels; 0 when
// there is no display.
int full_screen_client_height();

// Holds the surface for one whole piece of drawing, so that the drawing of
// another thread can't come between its calls. Drawing calls take the same
// lock themselves; holding a unit just widens it.
class drawing_unit {
public:
    drawing_unit();
    drawing_unit(const drawing_unit&) = delete;
    drawing_unit& operator=(const drawing_unit&) = delete;

private:
    std::unique_lock<std::recursive_mutex> lock_;
};
