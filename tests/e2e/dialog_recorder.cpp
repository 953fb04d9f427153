// Preloaded into the program under test: notes the caption and text of every
// message box it shows, then shows it as usual.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

extern "C" int SDL_ShowMessageBox(const SDL_MessageBoxData* data, int* button) {
    if (const char* path = std::getenv("MIRROTAP_TEST_DIALOG_LOG")) {
        if (std::FILE* log = std::fopen(path, "a")) {
            std::fprintf(log, "%s|%s\n", data->title, data->message);
            std::fclose(log);
        }
    }
    using show_fn = int (*)(const SDL_MessageBoxData*, int*);
    static show_fn real = reinterpret_cast<show_fn>(dlsym(RTLD_NEXT, "SDL_ShowMessageBox"));
    return real ? real(data, button) : -1;
}
