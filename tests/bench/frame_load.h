// One frame as the capture thread makes and draws it: getImage (the kit's
// newimage, getimage of res/1.png in the working directory, stretching
// putimage and delimage), then the blit of the frame's pixels onto a
// window-sized surface, which is what the window-form putimage does under
// the drawing lock. There is no window here, so the kit's own surface would
// clip it all. screen_pi must be set.
#pragma once

#include "platform/kit/graphics.h"
#include "platform/pixels/pixels.h"

namespace bench {

// `held` is an image the caller owns, as the capture thread holds one; false
// when the file did not load.
bool load_and_draw(PIMAGE held, pixmap& window);

}  // namespace bench
