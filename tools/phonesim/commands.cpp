/*
 * Plays the phone's side of an adb command line: it matches the words, waits where the settings
 * ask for a delay, prints an answer and returns the exit status. run_command takes the first word
 * and hands shell commands to run_shell, which compares the word count and the words with the
 * forms it knows. Answers come from the settings or are built here, while screenshots, pulls,
 * removals and input go to functions defined elsewhere. What matches no form ends with a message
 * on standard error and status 1.
 */
#include "commands.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

namespace {

int answer(const std::string& text, int status) {
    std::cout << text << std::flush;
    return status;
}

std::string joined(const args_t& args, size_t from) {
    std::string out;
    for (size_t i = from; i < args.size(); ++i) out += (i > from ? " " : "") + args[i];
    return out;
}

void pause_ms(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The Wi-Fi as a phone's `ip` shows it: a /24 network on wlan0, or, with the
// Wi-Fi off, no route and the interface down.
int ip_route(const std::string& address) {
    // With no address the output is empty but the status is still 0, so a caller has to judge by
    // the text.
    if (address.empty()) return answer("", 0);
    const std::string network = address.substr(0, address.rfind('.')) + ".0/24";
    return answer(network + " dev wlan0 proto kernel scope link src " + address + " \n", 0);
}

int ip_addr_show_wlan0(const std::string& address) {
    std::string text = std::string("30: wlan0: <BROADCAST,MULTICAST") + (address.empty() ? "" : ",UP,LOWER_UP") +
                       "> mtu 1500 qdisc mq state " + (address.empty() ? "DOWN" : "UP") +
                       " group default qlen 3000\n    link/ether 02:00:00:00:00:00 brd ff:ff:ff:ff:ff:ff\n";
    if (!address.empty())
        text += "    inet " + address + "/24 brd " + address.substr(0, address.rfind('.')) +
                ".255 scope global wlan0\n       valid_lft forever preferred_lft forever\n";
    return answer(text, 0);
}

// toybox's df of the folder's storage, in 1K blocks; a path that isn't there
// fails as it does on a phone.
int disk_free(const std::string& remote, const phone& device) {
    std::optional<std::filesystem::path> place = device_path(device, remote);
    // With the error code passed in, a failing lookup counts as a missing path instead of
    // throwing.
    std::error_code ec;
    if (!place || !std::filesystem::exists(*place, ec)) {
        std::cerr << "df: " << remote << ": No such file or directory\n";
        return 1;
    }
    const long long free_kb = device.config.storage_free_kb, size_kb = 57046016;
    // A configured free space above the fixed size would make this negative, so it stops at 0. The
    // type matters too: 57046016 * 100, for a full disk, doesn't fit in 32 bits. The percentage is
    // rounded down.
    const long long used_kb = std::max(0LL, size_kb - free_kb);
    return answer("Filesystem     1K-blocks    Used Available Use% Mounted on\n/dev/fuse       " +
                      std::to_string(size_kb) + " " + std::to_string(used_kb) + " " + std::to_string(free_kb) + " " +
                      std::to_string(used_kb * 100 / size_kb) + "% /storage/emulated\n",
                  0);
}

int run_shell(const args_t& args, const phone& device) {
    const settings& s = device.config;
    // The count includes the leading "shell", so "wm size" has n == 3. Each test checks n before
    // it reads the words, which keeps the indexes in range.
    size_t n = args.size();
    // The whole pipeline is expected as one argument; split at its blanks, it would not match.
    if (n == 2 && args[1] == "dumpsys window | grep mUnrestrictedScreen") {
        return answer(s.dumpsys, s.dumpsys_status);
    }
    if (n == 3 && args[1] == "wm" && args[2] == "size") {
        pause_ms(s.wm_size_delay_ms);
        return answer(s.wm_size, s.wm_size_status);
    }
    if (n == 4 && args[1] == "screencap" && args[2] == "-p") return screencap(args[3], device);
    if (n == 3 && args[1] == "rm") {
        // The wait comes before the removal, so the file is still there while the command seems to
        // run.
        pause_ms(s.rm_delay_ms);
        return remove_remote(args[2], device);
    }
    if (n == 3 && args[1] == "ip" && args[2] == "route") return ip_route(s.wlan_address);
    if (n == 5 && args[1] == "ip" && args[2] == "addr" && args[3] == "show" && args[4] == "wlan0")
        return ip_addr_show_wlan0(s.wlan_address);
    if (n == 3 && args[1] == "getprop" && args[2] == "ro.build.version.release")
        return answer(s.android_version + "\n", 0);
    if (n == 3 && args[1] == "df") return disk_free(args[2], device);
    if (n >= 2 && args[1] == "input") {
        pause_ms(s.input_delay_ms);
        // A bare "input" has n == 2, which makes this range empty and passes on an empty list.
        return input(args_t(args.begin() + 2, args.end()), device);
    }
    std::cerr << "/system/bin/sh: " << joined(args, 1) << ": inaccessible or not found\n";
    return 1;
}

}  // namespace

int run_command(const args_t& args, const phone& device) {
    if (args.empty()) {
        std::cerr << "adb: no command given\n";
        return 1;
    }
    // "shell" without a command fails the size check and is reported below as unknown.
    if (args[0] == "shell" && args.size() >= 2) return run_shell(args, device);
    if (args[0] == "pull" && args.size() == 3) {
        pause_ms(device.config.pull_delay_ms);
        return pull(args[1], args[2], device);
    }
    std::cerr << "adb: unknown command " << joined(args, 0) << "\n";
    return 1;
}
