// calls.log: one line for every invocation, so that tests see what the
// program asked of the phone and when.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// `<milliseconds with 3 decimals> <arg> <arg>...\n`; an argument that is
// empty or holds a blank or a double quote is quoted, inner quotes as \".
std::string format_call(long long stamp_us, const std::vector<std::string>& args);

// Appends the line for `args`, stamped with steady_clock now, in one write.
bool append_call(const std::filesystem::path& log, const std::vector<std::string>& args);

// What this process inherited: its descriptors and its blocked and ignored
// signals, as "fds=0 1 2 blocked=0000000000000000 ignored=0000000000000000"
// (empty values where the system doesn't show them).
std::string inherited_state();

// Appends `<state> : <arg> <arg>...\n` to the log, in one write.
bool append_inherited(const std::filesystem::path& log, const std::string& state, const std::vector<std::string>& args);
