// Starting SDL's video on a display that a user can see.
#pragma once

// Initialises SDL's video subsystem; false (with SDL's error set) when there
// is no display, including when SDL would fall back to drawing off screen.
bool start_sdl_video();
