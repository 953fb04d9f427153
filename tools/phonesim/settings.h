// What the person running a test has configured for the phone.
#pragma once

#include <filesystem>
#include <string>

struct settings {
    int width = 1080;
    int height = 1920;
    bool plugged = true;
    std::string wm_size;  // the answer of `wm size`
    int wm_size_status = 0;
    std::string dumpsys;  // the answer of the dumpsys query
    int dumpsys_status = 0;
    int screencap_delay_ms = 0;
    // Answers that hang: the size answer, a pull, a removal and an input
    // command each wait so long before they do anything.
    int wm_size_delay_ms = 0;
    int pull_delay_ms = 0;
    int rm_delay_ms = 0;
    int input_delay_ms = 0;
    bool process_log = false;  // each call notes its descriptors and signal state in processes.log
    bool screencap_fail = false;
    std::string screencap_file;  // empty: draw the screen
    bool show_counter = true;
    int compression = 6;
    // The device mode's: whether the phone has allowed this computer, whether
    // it speaks the shell protocol (exit codes; older phones don't), and the
    // model it names in its banner.
    bool authorized = true;
    bool shell_v2 = true;
    std::string model = "phonesim";
    // Its address on the Wi-Fi, as `ip route` and `ip addr show wlan0` tell
    // it (dotted IPv4); empty: the Wi-Fi is off.
    std::string wlan_address = "127.0.0.1";
    // What `getprop ro.build.version.release` and `df` on /sdcard tell.
    std::string android_version = "13";
    int storage_free_kb = 8000000;
};

// One `key=value` a line; unknown keys and unreadable numbers are ignored.
// The two characters `\n` in a value stand for a line end.
settings parse_settings(const std::string& text);

// A missing file gives the defaults.
settings load_settings(const std::filesystem::path& file);
