/*
 * Tallies the calls in a growing log: refresh() reads on from the saved offset, joins the new
 * bytes to the unfinished line kept from last time and hands each complete line to count_line(),
 * which sorts the text after the time stamp by known calls.
 */
#include "tests/soak/call_log_tail.h"

#include <fstream>

namespace {

const std::string screenshot_call = "shell screencap -p /sdcard/android/1.png";
const std::string pull_call = "pull /sdcard/android/1.png ./res";
const std::string removal_call = "shell rm /sdcard/android/1.png";
const std::string input_prefix = "shell input ";

void count_line(call_log_tail& log, const std::string& line) {
    const size_t blank = line.find(' ');  // after the time stamp
    if (blank == std::string::npos) return;
    const std::string call = line.substr(blank + 1);
    if (call == screenshot_call)
        ++log.screenshots;
    else if (call == pull_call)
        ++log.pulls;
    else if (call == removal_call)
        ++log.phone_removals;
    else if (call.compare(0, input_prefix.size(), input_prefix) == 0)
        log.inputs.push_back(call);
}

}  // namespace

void refresh(call_log_tail& log) {
    std::ifstream in(log.path, std::ios::binary);
    // A log that can't be opened leaves the counts and the offset as they were.
    if (!in) return;
    in.seekg(log.offset);
    std::string appended((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    log.offset += static_cast<long long>(appended.size());
    log.partial_line += appended;
    size_t start = 0;
    for (size_t end; (end = log.partial_line.find('\n', start)) != std::string::npos; start = end + 1)
        count_line(log, log.partial_line.substr(start, end - start));
    // The bytes after the last newline wait for the next call; with no newline, start is 0 and all
    // of them stay.
    log.partial_line.erase(0, start);
}
