// Runs a program the way the program runs the adb tool: posix_spawn with
// the standard streams on /dev/null, then waitpid.
#pragma once

#include <string>
#include <vector>

namespace bench {

// args[0] is the program file; `environment` is its whole environment.
// False when it could not be started.
bool run_and_wait(const std::vector<std::string>& args, const std::vector<std::string>& environment);

// This process's environment with `extra` entries put first.
std::vector<std::string> environment_with(const std::vector<std::string>& extra);

}  // namespace bench
