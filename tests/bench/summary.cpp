/*
 * Prints each result as one bar-separated line on stdout; both forms of summary go through line,
 * so the field order is set once.
 */
#include "tests/bench/summary.h"

#include <cstdio>

namespace bench {

namespace {

void line(const std::string& what, const std::string& figure, const std::string& target, const std::string& verdict) {
    std::printf("SUMMARY|%s|%s|%s|%s\n", what.c_str(), figure.c_str(), target.c_str(), verdict.c_str());
    // Pushes the line out at once even when stdout is a pipe and so fully buffered.
    std::fflush(stdout);
}

}  // namespace

void summary(const std::string& what, const std::string& figure, const std::string& target, bool met) {
    line(what, figure, target, met ? "met" : "MISSED");
}

void summary(const std::string& what, const std::string& figure) { line(what, figure, "-", "-"); }

std::string fixed(double value, int digits) {
    char text[64];
    // Text past 63 characters is cut.
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

}  // namespace bench
