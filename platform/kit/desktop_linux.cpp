// The kit's dialogs and the display's height on Linux: the kit's own drawn
// dialog, whatever the desktop offers, and the X11 desktop's answer for the
// height (SDL's usable bounds where it gives none, as with no X display).
#include <SDL.h>

#include <string>

#include "platform/kit/desktop_x11.h"
#include "platform/kit/drawn_dialog.h"
#include "platform/kit/graphics.h"
#include "platform/kit/graphics_internal.h"
#include "platform/kit/text.h"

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
