// The input loop: mouse gestures on the window become input for the phone.
// Its names are the program's own, kept letter for letter on purpose, odd
// spellings included: don't rename them.
#pragma once

// Runs on the main thread until the window is closed. `height` is the phone's
// screen height in phone pixels.
void respongYourRequset(int height);
