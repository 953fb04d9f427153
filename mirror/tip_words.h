// Reading the tip file's words, apart from drawing them.
#pragma once

#include <cctype>
#include <cstdio>

// Reads the next word into the 1000-byte buffer; a longer word is cut to its
// first 999 bytes and the rest of it skipped. False when no word is left.
inline bool read_word(std::FILE* file, char (&word)[1000]) {
    if (std::fscanf(file, "%999s", word) != 1) return false;
    int next = std::fgetc(file);
    while (next != EOF && !std::isspace(next)) next = std::fgetc(file);
    return true;
}
