// The geometry probe: the phone's screen size, once at start, and from it the
// scale factor between phone pixels and window pixels.
// Its names are the program's own, kept letter for letter on purpose, odd
// spellings included: don't rename them.
#pragma once

// Asks the phone for its screen size into width and height; true when a
// probe command answered. May set screen_pi.
bool repareDeviceWidthAndHeight(int& width, int& height);

// One pass over a probe command's answer, fed a byte at a time. Digits go
// into a four-digit width field until the first lowercase x, then into the
// height field; every x restarts the height field from its first digit.
// Digits beyond a field's four are dropped. A line end after a whole size
// (width, x, height digits) keeps that size and starts afresh, so an answer
// with a second size line (a phone with an override size) yields the later
// size, which is the one its screenshots and input use.
struct probe_pass {
    bool after_parenthesis_only = false;  // the fallback pass: skip up to the first ')'
    bool parenthesis_seen = false;
    bool separator_seen = false;
    int write_position = 0;
    char width_field[5] = {};
    char height_field[5] = {};
    bool line_size_kept = false;
    int kept_width = 0;
    int kept_height = 0;
};

probe_pass start_probe_pass(bool after_parenthesis_only);
// Takes one byte; true when it was a digit that was stored.
bool feed_probe_byte(probe_pass& pass, int byte);
// The size the pass found: zeros where a field holds no digit.
void finish_probe_pass(const probe_pass& pass, int& width, int& height);

// The scale rule: a phone taller than the display is shown at the display's
// height; otherwise the factor stays as it was.
double scale_for_height(int height, int display_height, double current);
