// The kit's texts: code page 936 (the program's ANSI code page) turned into
// the UTF-8 that SDL shows, and the font file for a face. One implementation
// per platform.
#pragma once

#include <string>

// ANSI code page (936) text as UTF-8.
std::string ansi_to_utf8(const char* text);

// The font file that shows the face (its name in the ANSI code page) with
// Chinese, and the face's index in it; false when none is found.
bool font_file(const char* face, std::string& path, int& index);
