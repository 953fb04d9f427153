// The input loop: mouse gestures on the window become input for the phone.
#pragma once

// Runs on the main thread until the window is closed. `height` is the phone's
// screen height in phone pixels.
void respongYourRequset(int height);
