// What the phone's screen shows: a home screen drawn from shapes, and on it
// the marks that inputs left, so tests can find them by colour.
#pragma once

#include "canvas.h"
#include "phone_state.h"

// Tap dots are pure red and swipe strokes pure green; nothing else on the
// screen comes near either (no pixel with one of R, G above 200 and the other
// two channels below 60).
constexpr rgba tap_colour = opaque(255, 0, 0);
constexpr rgba swipe_colour = opaque(0, 255, 0);

int tap_radius(int width);
int swipe_thickness(int width);

canvas draw_screen(int width, int height, const phone_state& state, bool show_counter);
