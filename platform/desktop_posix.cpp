// The kit's dialogs and the display's height on Linux, through SDL (and the
// window manager's answer, where one runs).
#include <SDL.h>
#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/desktop_x11.h"
#include "platform/drawn_dialog.h"
#include "platform/graphics.h"
#include "platform/graphics_internal.h"
#include "platform/os.h"
#include "platform/text.h"

namespace {

// SDL's dialog draws UTF-8 text only under a UTF-8 character type; where the
// user's locale has none, the dialog is shown under C.UTF-8 instead.
class utf8_dialog_locale {
public:
    utf8_dialog_locale() {
        std::setlocale(LC_CTYPE, "");
        const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        std::setlocale(LC_CTYPE, "C");
        if (utf8) return;
        if (const char* all = std::getenv("LC_ALL")) saved_ = all, had_ = true;
        setenv("LC_ALL", "C.UTF-8", 1);
        changed_ = true;
    }
    ~utf8_dialog_locale() {
        if (!changed_) return;
        if (had_)
            setenv("LC_ALL", saved_.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    std::string saved_;
    bool had_ = false;
    bool changed_ = false;
};

}  // namespace

bool message_box(const char* caption, const char* text, bool with_cancel) {
    return message_box_utf8(ansi_to_utf8(caption).c_str(), ansi_to_utf8(text).c_str(), with_cancel);
}

bool message_box_utf8(const char* caption, const char* text, bool with_cancel) {
    const std::string title = caption;
    const std::string message = text;
    const SDL_MessageBoxButtonData ok_only[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "OK"}};
    const SDL_MessageBoxButtonData ok_cancel[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"}};
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.title = title.c_str();
    box.message = message.c_str();
    box.numbuttons = with_cancel ? 2 : 1;
    box.buttons = with_cancel ? ok_cancel : ok_only;
    if (os_stop_requested()) return false;  // a stop answers Cancel
    int answer = -1;
    utf8_dialog_locale locale;
    bool shown = false;
    {
        stop_ends_forks helper;  // SDL shows its X11 box from a forked child
        shown = SDL_ShowMessageBox(&box, &answer) == 0;
    }
    if (os_stop_requested()) return false;
    // SDL's own box fails on a display it can't draw on, such as one without core fonts.
    if (!shown) return drawn_message_box(title, message, with_cancel);
    return answer == 1;
}

int full_screen_client_height() {
    if (const int managed = x11_full_screen_client_height()) return managed;
    if (!start_video()) return 0;
    SDL_Rect usable{};
    int height = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? usable.h : 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return height;
}
