// The screen size that Mirrotap reads from one of its probe commands' answers,
// for the launcher's check: the answer on standard input, read by the
// program's own probe pass, and "WIDTH HEIGHT" on standard output (0 where
// the answer gives none). --fallback reads the window dump's answer, which
// counts only after its first ')'.
#include <cstdio>
#include <cstring>

#include "bridge/probe.h"

int main(int argc, char** argv) {
    const bool fallback = argc == 2 && std::strcmp(argv[1], "--fallback") == 0;
    if (argc > 2 || (argc == 2 && !fallback)) {
        std::fputs("usage: screen-size [--fallback] <ANSWER\n", stderr);
        return 2;
    }
    probe_pass pass = start_probe_pass(fallback);
    for (int byte = std::getchar(); byte != EOF; byte = std::getchar()) feed_probe_byte(pass, byte);
    int width = 0;
    int height = 0;
    finish_probe_pass(pass, width, height);
    std::printf("%d %d\n", width, height);
    return 0;
}
