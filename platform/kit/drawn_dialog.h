// The message box that the kit draws itself in a small window of its own:
// the one dialog on Linux, the same whatever the desktop has installed.
//
// It answers the keyboard as a Windows message box does. OK has the focus
// when it opens, shown by a dotted frame inside the button; Tab, Shift+Tab
// and the arrow keys move it between the buttons; Return, keypad Enter and
// Space press the focused button; Escape and the window's close button
// answer Cancel, or OK when it is the only button. No other key does
// anything. Its text is wrapped to a width that fits the screen (at blanks,
// or inside a word too long for a line), cut with "..." when even so it
// would be taller than the screen, and the window is centred wholly on the
// screen's usable part. Texts are UTF-8.
//
// Where there is no display it says so on standard error and shows nothing;
// where there is no font to draw the text with, the program says so and
// exits with code 2.
#pragma once

#include <string>
#include <vector>

enum class dialog_answer { ok, cancel, no_display };

// The caption (the window's title), the text and the buttons "OK", or "OK"
// and "Cancel"; blocks until answered.
dialog_answer drawn_message_box(const std::string& caption, const std::string& text, bool with_cancel);

// A list to choose one row from, shown in columns below the text, above OK
// and Cancel. The list has the focus when it opens (Tab moves on to OK and
// Cancel), OK is the button that Return presses from it, and the rows that
// don't fit scroll: Up, Down, Page Up, Page Down, Home and End move the
// choice and keep it in view; the wheel, a click on the scroll bar and a
// drag of its thumb move the view. A click chooses a row, a double click
// chooses it and answers OK.
// A cell too wide for its column is cut with "...".
struct dialog_choice {
    std::vector<std::vector<std::string>> rows;  // each row's cells, left to right
    size_t chosen = 0;                           // the row chosen first; on OK, the row chosen
};
dialog_answer drawn_choice_box(const std::string& caption, const std::string& text, dialog_choice& choice);
