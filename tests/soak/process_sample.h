// What a running process holds, read from /proc: memory, file descriptors,
// threads, and the processes below it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct process_sample {
    size_t cycle = 0;  // capture cycles counted in the call log when sampled
    long rss_kb = 0;
    int fds = 0;
    int process_fds = 0;  // of those, process file descriptors (one per child being reaped)
    std::vector<std::string> fd_targets;
    int threads = 0;
    int children = 0;
    int descendants = 0;
    std::vector<pid_t> zombies;  // descendants in state Z
};

process_sample sample_process(pid_t pid);

// Of these processes, the ones that are zombies still.
std::vector<pid_t> still_zombies(const std::vector<pid_t>& pids);
