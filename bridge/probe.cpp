/*
 * Runs a size command that leaves its answer in the probe file, then feeds the file byte by byte
 * through a small state machine that collects two decimal numbers around an x. When either number
 * comes out zero, a second command is run and its answer is read from a closing parenthesis on.
 * The height found last sets the scale, so win_height must hold its value before the probe runs.
 */
#include "bridge/probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bridge/adb_contract.h"
#include "bridge/globals.h"
#include "platform/os/os.h"

namespace {

constexpr int field_digits = 4;

bool holds_whole_size(const probe_pass& pass) { return pass.separator_seen && pass.height_field[0] != 0; }

void clear_fields(probe_pass& pass) {
    // Clearing all five bytes leaves a zero after at most four stored digits, which atoi needs to
    // stop.
    std::memset(pass.width_field, 0, sizeof pass.width_field);
    std::memset(pass.height_field, 0, sizeof pass.height_field);
    pass.separator_seen = false;
    pass.write_position = 0;
}

// Runs one pass over the probe file; false when it can't be opened.
bool read_probe_file(bool fallback, int& width, int& height) {
    std::FILE* file = os_open_file(probe_file, "r");
    if (!file) return false;
    probe_pass pass = start_probe_pass(fallback);
    for (int byte = std::fgetc(file); byte != EOF; byte = std::fgetc(file)) {
        if (feed_probe_byte(pass, byte) && fallback) std::putchar(byte);
    }
    std::fflush(stdout);
    finish_probe_pass(pass, width, height);
    std::fclose(file);
    return true;
}

}  // namespace

probe_pass start_probe_pass(bool after_parenthesis_only) {
    probe_pass pass;
    pass.after_parenthesis_only = after_parenthesis_only;
    return pass;
}

bool feed_probe_byte(probe_pass& pass, int byte) {
    if (byte == ')') pass.parenthesis_seen = true;
    if (pass.after_parenthesis_only && !pass.parenthesis_seen) return false;
    if (byte >= '0' && byte <= '9') {
        if (pass.write_position >= field_digits) return false;
        char* field = pass.separator_seen ? pass.height_field : pass.width_field;
        field[pass.write_position++] = static_cast<char>(byte);
        return true;
    }
    if (byte == 'x') {
        pass.separator_seen = true;
        pass.write_position = 0;
    } else if (byte == '\n' && holds_whole_size(pass)) {
        finish_probe_pass(pass, pass.kept_width, pass.kept_height);
        pass.line_size_kept = true;
        // In the fallback pass the next line must show its own parenthesis before its digits
        // count.
        pass.parenthesis_seen = false;
        clear_fields(pass);
    }
    return false;
}

void finish_probe_pass(const probe_pass& pass, int& width, int& height) {
    // A last line without a line end still wins if it is whole; otherwise the kept size stands.
    if (pass.line_size_kept && !holds_whole_size(pass)) {
        width = pass.kept_width;
        height = pass.kept_height;
        return;
    }
    width = std::atoi(pass.width_field);
    height = std::atoi(pass.height_field);
}

double scale_for_height(int height, int display_height, double current) {
    // A phone 1920 high on a display 1080 high gives about 1.78; one 800 high leaves the current
    // factor.
    if (height > display_height) return static_cast<double>(height) / static_cast<double>(display_height);
    return current;
}

bool repareDeviceWidthAndHeight(int& width, int& height) {
    if (os_run_command(size_command) != 0) return false;
    if (!read_probe_file(false, width, height)) return false;
    if (width == 0 || height == 0) {
        if (os_run_command(fallback_command) != 0) return false;
        if (!read_probe_file(true, width, height)) return false;
    }
    screen_pi = scale_for_height(height, win_height, screen_pi);
    return true;
}
