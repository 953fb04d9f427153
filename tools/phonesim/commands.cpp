/*
 * Matches a command line word for word and turns it into output and an exit status. run_command
 * separates shell commands from pulls, and run_shell either prints an answer stored in the
 * settings or calls the function that does the work. Configured delays are slept before the
 * answer, holding up the calling process. Whatever matches no form gets a message on standard
 * error and status 1.
 */
#include "commands.h"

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

int run_shell(const args_t& args, const phone& device) {
    const settings& s = device.config;
    size_t n = args.size();
    // The whole pipeline must be a single argument; split into words it falls through to the error
    // below.
    if (n == 2 && args[1] == "dumpsys window | grep mUnrestrictedScreen") {
        return answer(s.dumpsys, s.dumpsys_status);
    }
    if (n == 3 && args[1] == "wm" && args[2] == "size") {
        pause_ms(s.wm_size_delay_ms);
        return answer(s.wm_size, s.wm_size_status);
    }
    if (n == 4 && args[1] == "screencap" && args[2] == "-p") return screencap(args[3], device);
    if (n == 3 && args[1] == "rm") {
        pause_ms(s.rm_delay_ms);
        return remove_remote(args[2], device);
    }
    if (n >= 2 && args[1] == "input") {
        pause_ms(s.input_delay_ms);
        // Drops `shell` and `input`; a bare `input` passes an empty list.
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
    // A lone `shell` is not accepted and ends as an unknown command.
    if (args[0] == "shell" && args.size() >= 2) return run_shell(args, device);
    if (args[0] == "pull" && args.size() == 3) {
        pause_ms(device.config.pull_delay_ms);
        return pull(args[1], args[2], device);
    }
    std::cerr << "adb: unknown command " << joined(args, 0) << "\n";
    return 1;
}
