// The command lines the phone answers, as adb receives them (without argv[0]).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings.h"

using args_t = std::vector<std::string>;

struct phone {
    std::filesystem::path dir;  // the state folder
    settings config;
};

// Prints the answer on stdout/stderr and returns the exit status.
int run_command(const args_t& args, const phone& device);

// `screencap -p REMOTE`
int screencap(const std::string& remote, const phone& device);
// `pull REMOTE LOCAL_DIR`
int pull(const std::string& remote, const std::string& local_dir, const phone& device);
// `shell rm REMOTE`
int remove_remote(const std::string& remote, const phone& device);
// `shell input ...`, given what follows `input`.
int input(const args_t& words, const phone& device);

// Where a phone path under /sdcard/ lives in the state folder; nothing for
// paths elsewhere, which this phone treats as absent.
std::optional<std::filesystem::path> device_path(const phone& device, const std::string& remote);
