// Preloaded into the program under test: notes the caption, the text and the
// buttons of every message box it shows, then shows it as usual.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The buttons from left to right, each with the keys that answer with it:
// "OK [Return Escape]", "OK [Return], Cancel [Escape]".
std::string buttons_of(const SDL_MessageBoxData* data) {
    std::string out;
    const bool reversed = data->flags & SDL_MESSAGEBOX_BUTTONS_RIGHT_TO_LEFT;
    for (int i = 0; i < data->numbuttons; ++i) {
        const SDL_MessageBoxButtonData& b = data->buttons[reversed ? data->numbuttons - 1 - i : i];
        if (!out.empty()) out += ", ";
        out += b.text ? b.text : "";
        std::string keys;
        if (b.flags & SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT) keys += "Return";
        if (b.flags & SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) keys += keys.empty() ? "Escape" : " Escape";
        if (!keys.empty()) out += " [" + keys + "]";
    }
    return out;
}

}  // namespace

extern "C" int SDL_ShowMessageBox(const SDL_MessageBoxData* data, int* button) {
    if (const char* path = std::getenv("MIRROTAP_TEST_DIALOG_LOG")) {
        if (std::FILE* log = std::fopen(path, "a")) {
            std::fprintf(log, "%s|%s|%s\n", data->title, data->message, buttons_of(data).c_str());
            std::fclose(log);
        }
    }
    using show_fn = int (*)(const SDL_MessageBoxData*, int*);
    static show_fn real = reinterpret_cast<show_fn>(dlsym(RTLD_NEXT, "SDL_ShowMessageBox"));
    return real ? real(data, button) : -1;
}
