/*
 * Reads the kernel's text files under /proc afresh at each call and keeps no state, so a caller
 * gets usage over a span by subtracting two readings. Memory and context switches share one lookup
 * of a labelled line, while CPU time is picked by position from a single line.
 */
#include "tests/bench/proc_status.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {

namespace {

long field_of(const std::string& status_path, const std::string& field) {
    std::ifstream in(status_path);
    const std::string key = field + ":";
    // Only a match at the line's start counts, or "voluntary_ctxt_switches" would also be found
    // inside the "nonvoluntary_ctxt_switches" line. strtol skips the blanks before the number and
    // stops at a unit such as " kB".
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size(), key) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

}  // namespace

long status_kb(pid_t pid, const char* field) { return field_of("/proc/" + std::to_string(pid) + "/status", field); }

long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    // The command name, field 2, is in parentheses and may hold blanks;
    // the fields after it start with the state, field 3.
    const size_t end_of_name = line.rfind(')');
    if (end_of_name == std::string::npos) return -1;
    std::istringstream fields(line.substr(end_of_name + 1));
    std::string skipped;
    // Skips the eleven fields 3 to 13, which leaves utime (14) and stime (15) next.
    for (int field = 3; field < 14; ++field) fields >> skipped;
    long utime = -1, stime = -1;
    fields >> utime >> stime;
    return fields ? utime + stime : -1;
}

long context_switches(pid_t pid) {
    std::error_code ec;
    long sum = 0;
    bool any = false;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string status = (it->path() / "status").string();
        const long voluntary = field_of(status, "voluntary_ctxt_switches");
        const long involuntary = field_of(status, "nonvoluntary_ctxt_switches");
        if (voluntary < 0 || involuntary < 0) continue;  // a thread that just ended
        sum += voluntary + involuntary;
        any = true;
    }
    return any ? sum : -1;
}

}  // namespace bench
