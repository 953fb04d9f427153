// The OS layer's program starts, recorded as they are handed over; a run
// through the command interpreter writes its scripted output where the
// command line redirects it, as the interpreter would.
#include <cstdio>

#include "platform/os/os.h"
#include "tests/exact/stand_ins.h"

namespace stand_in {

namespace {

std::vector<std::string> detached;
std::vector<hidden_run> hidden;
std::vector<std::string> commands;
std::vector<interpreter_answer> answers;
// Index of the answer the next interpreter command gets; reset whenever the answers are replaced
// or cleared.
size_t next_answer = 0;

// On a POSIX system a backslash is an ordinary file name character, so .\res\phone.info has to
// become ./res/phone.info to reach into res.
std::string with_slashes(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

}  // namespace

void answer_commands(const std::vector<interpreter_answer>& scripted) {
    answers = scripted;
    next_answer = 0;
}

void clear() {
    detached.clear();
    hidden.clear();
    commands.clear();
    answers.clear();
    next_answer = 0;
}

// These return the live lists, not copies: later runs show up in them and clear() empties them.
const std::vector<std::string>& detached_starts() { return detached; }
const std::vector<hidden_run>& hidden_runs() { return hidden; }
const std::vector<std::string>& interpreter_commands() { return commands; }

}  // namespace stand_in

using namespace stand_in;

void os_run_hidden(const char* file, const char* parameters) { hidden.push_back({file, parameters}); }

int os_run_command(const char* command_line) {
    // Recorded before an answer is looked up, so a command beyond the script still shows up in the
    // comparison.
    commands.push_back(command_line);
    if (next_answer >= answers.size()) return 127;  // no such program
    const interpreter_answer& a = answers[next_answer++];
    const std::string line = command_line;
    // The last > is the redirection; what follows it is taken whole as the file's path.
    const size_t redirect = line.rfind('>');
    if (redirect != std::string::npos) {
        // Mode "w" truncates, so an empty output still leaves an empty file, whatever the status.
        if (std::FILE* out = std::fopen(with_slashes(line.substr(redirect + 1)).c_str(), "w")) {
            std::fputs(a.output.c_str(), out);
            std::fclose(out);
        }
    }
    return a.status;
}

void os_start_detached(const char* command_line) { detached.push_back(command_line); }

// Converts the path as os_run_command does, so both reach the same file.
std::FILE* os_open_file(const char* path, const char* mode) { return std::fopen(with_slashes(path).c_str(), mode); }

long os_clock() { return scripted_clock_ms; }

std::string os_native_path(const char* text) { return with_slashes(text); }
