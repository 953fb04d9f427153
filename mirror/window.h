// The start-up window: its set-up, the tip screen and the failure dialogs.
#pragma once

// Opens the window at the phone's size (phone pixels) divided by screen_pi,
// sets its caption, draws the tip screen and takes the first screenshot.
void init(int width, int height, const char* caption);

// Draws the words of the tip file, one a line, placed by the phone's width.
void aboutApp(int width);

// The phone could not be reached: two dialogs, and the help page on OK.
void showConnectionFailure();
