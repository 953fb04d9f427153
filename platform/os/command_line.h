// Splitting a command line or parameter text into arguments by the rules of
// Windows programs, so the same text reaches a program as the same arguments
// on every platform.
#pragma once

#include <string>
#include <vector>

// White space separates arguments; double quotes group; 2n backslashes before
// a quote give n backslashes and a quote that groups, 2n+1 give n backslashes
// and a literal quote; a doubled quote inside quotes is a literal quote.
std::vector<std::string> split_command_line(const std::string& text);
