// The services a device mode's stream is connected to, each in a process of
// its own, as a phone runs them: a shell command writes to two pipes, the
// file-sync service talks over a socket.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

struct service_process {
    pid_t pid = -1;  // -1: it could not be started
    int out = -1;    // the command's standard output, or the sync service's socket
    int err = -1;    // the command's standard error; -1 for the sync service
};

// Runs `command` as the tool mode runs `adb shell WORDS...`, logged so.
service_process start_shell(const std::filesystem::path& dir, const std::string& command);
// Answers file-sync requests (STAT, STA2, LST2, RECV, QUIT) read from its socket;
// every RECV is logged as `pull PATH`.
service_process start_sync(const std::filesystem::path& dir);
