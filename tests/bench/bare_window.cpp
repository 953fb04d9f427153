// The yardstick of the program's start-up: a bare SDL2 program that opens a
// window of the given size and waits until it is closed. With "matched" its
// SDL video starts with the two settings the program gives its own: where no
// session bus runs, an address that opens nothing in place of libdbus's
// autolaunch of one, and no compose table for the input method; both are
// put back once the video runs, as the program does.
// Usage: bench_bare_window WIDTH HEIGHT [matched]
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// Sets a variable; put_back restores what was there.
struct setting {
    const char* name;
    std::optional<std::string> kept;

    setting(const char* variable, const char* value) : name(variable) {
        if (const char* old = std::getenv(name)) kept = old;
        setenv(name, value, 1);
    }
    void put_back() const {
        if (kept)
            setenv(name, kept->c_str(), 1);
        else
            unsetenv(name);
    }
};

bool start_video(bool matched) {
    if (!matched) return SDL_Init(SDL_INIT_VIDEO) == 0;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ||
                     (runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0);
    std::optional<setting> no_bus;
    if (!bus) no_bus.emplace("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    const setting no_compose_table("XCOMPOSEFILE", "/dev/null");
    const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
    no_compose_table.put_back();
    if (no_bus) no_bus->put_back();
    return started;
}

}  // namespace

int main(int argc, char** argv) {
    const bool matched = argc == 4 && std::strcmp(argv[3], "matched") == 0;
    if (argc != 3 && !matched) {
        std::fprintf(stderr, "usage: bench_bare_window WIDTH HEIGHT [matched]\n");
        return 2;
    }
    if (!start_video(matched)) return 1;
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, std::atoi(argv[1]),
                                          std::atoi(argv[2]), SDL_WINDOW_SHOWN);
    if (!window) return 1;
    for (SDL_Event e; SDL_WaitEvent(&e) && e.type != SDL_QUIT;) {
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
