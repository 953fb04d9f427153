// Screen mirroring: the frame loader, the mirroring start and the capture
// thread that keeps the window showing the phone's screen.
// Its names are the program's own, kept letter for letter on purpose, odd
// spellings included (getImage here beside the kit's getimage): don't rename
// them.
#pragma once

#include "platform/kit/graphics.h"
#include "platform/os/threads.h"

// Loads the local cache file as a frame image scaled down by screen_pi.
// 1 with the new frame in `image`; 0 with `image` as it was. The image held
// on entry is never changed or released.
int getImage(PIMAGE& image);

// Draws the first frame at the window's origin and starts the capture thread.
thread_handle startMirroring();

// The capture thread: cycles of screenshot, pause, load and draw until the
// window is closed, then deletes both cache files. Takes and releases the
// first frame image.
unsigned Catpic(void* first_frame);
