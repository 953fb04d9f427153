/*
 * Builds a process_sample from the text and links under /proc. The process's own figures come from
 * its status lines and fd directory. The tree below it comes from one pass over the numbered
 * entries, since a stat line names only the parent, and is then walked downwards. Processes can
 * vanish between these reads, so the helpers return false, -1 or an empty string instead of
 * failing. still_zombies reads the states again later, which tells a lingering zombie from one
 * that was about to be reaped.
 */
#include "tests/soak/process_sample.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

struct proc_entry {
    pid_t parent = 0;
    char state = '?';
};

std::vector<pid_t> all_pids() {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (!proc) return pids;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // The whole name must be digits: "412" passes, while "self" stops the parse at its first
        // letter.
        if (end != e->d_name && *end == '\0') pids.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return pids;
}

// "pid (comm) S ppid ...": comm may hold blanks and parentheses, so the
// fields are read after its last ')'.
bool read_stat(pid_t pid, proc_entry& entry) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos) return false;
    std::istringstream rest(text.substr(paren + 1));
    return static_cast<bool>(rest >> entry.state >> entry.parent);
}

// atol skips the blanks after the colon and stops at a unit such as " kB". The result is -1 if the
// process is gone or has no such line, as a zombie has no VmRSS.
long status_field(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, name.size() + 1, name + ":") == 0) return std::atol(line.c_str() + name.size() + 1);
    return -1;
}

std::string link_target(const std::string& path) {
    char buffer[4096];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    // readlink writes no terminator, so the length has to come from n.
    return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

void count_fds(pid_t pid, process_sample& s) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(dir.c_str());
    if (!fds) return;
    while (dirent* e = readdir(fds)) {
        if (e->d_name[0] == '.') continue;
        ++s.fds;
        s.fd_targets.push_back(link_target(dir + "/" + e->d_name));
        if (s.fd_targets.back() == "anon_inode:[pidfd]") ++s.process_fds;
    }
    closedir(fds);
}

}  // namespace

process_sample sample_process(pid_t pid) {
    process_sample s;
    s.rss_kb = status_field(pid, "VmRSS");
    s.threads = static_cast<int>(status_field(pid, "Threads"));
    count_fds(pid, s);

    std::multimap<pid_t, pid_t> children_of;
    std::map<pid_t, char> state_of;
    for (pid_t p : all_pids()) {
        proc_entry e;
        if (!read_stat(p, e)) continue;
        children_of.emplace(e.parent, p);
        state_of[p] = e.state;
    }
    s.children = static_cast<int>(children_of.count(pid));
    // Depth-first walk: with 10 the parent of 11 and 11 the parent of 12, sampling 10 gives one
    // child and two descendants.
    std::vector<pid_t> pending{pid};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        auto [first, last] = children_of.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            ++s.descendants;
            if (state_of[it->second] == 'Z') s.zombies.push_back(it->second);
            pending.push_back(it->second);
        }
    }
    return s;
}

std::vector<pid_t> still_zombies(const std::vector<pid_t>& pids) {
    std::vector<pid_t> still;
    for (pid_t p : pids) {
        proc_entry e;
        // A pid whose stat can't be read any more has been reaped and is dropped.
        if (read_stat(p, e) && e.state == 'Z') still.push_back(p);
    }
    return still;
}
