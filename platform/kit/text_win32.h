// The kit's texts on Windows, beyond text.h.
#pragma once

#include <string>

// ANSI code page (936) text as UTF-16, for the system's wide calls.
std::wstring ansi_to_wide(const char* text);
