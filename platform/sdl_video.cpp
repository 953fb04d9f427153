/*
 * Starts SDL video, then undoes it if the driver SDL chose shows nothing on a screen.
 */
#include "platform/sdl_video.h"

#include <SDL.h>

#include <cstring>

bool start_sdl_video() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        // Balances the successful init, so a refusal leaves the subsystem unreferenced.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_SetError("no display is set (SDL could only draw off screen)");
        return false;
    }
    return true;
}
