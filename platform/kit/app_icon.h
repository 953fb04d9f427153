// The program's own window icon, drawn in code so that it needs no file.
#pragma once

#include <cstdint>
#include <vector>

constexpr int app_icon_side = 32;

// app_icon_side x app_icon_side pixels, 0xAARRGGBB, rows top-down.
std::vector<uint32_t> app_icon();
