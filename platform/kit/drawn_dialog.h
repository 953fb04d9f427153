// The message box that the kit draws itself in a small window of its own:
// the one dialog on Linux, the same whatever the desktop has installed.
#pragma once

#include <string>

enum class dialog_answer { ok, cancel, no_display };

// Shows the caption (the window's title), the text and the buttons "OK", or
// "OK" and "Cancel", with OK the default, and blocks until answered. Return
// answers OK; Escape and the window's close button answer Cancel, or OK when
// it is the only button. Texts are UTF-8. Where there is no display it says
// so on standard error and shows nothing; where there is no font to draw the
// text with, the program says so and exits with code 2.
dialog_answer drawn_message_box(const std::string& caption, const std::string& text, bool with_cancel);
