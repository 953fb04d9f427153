// Screenshots as a phone writes them: 8-bit RGBA PNG.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas.h"

// `level` is zlib's 0..9. Returns false if libpng fails.
bool encode_png(const canvas& c, int level, std::vector<uint8_t>& out);
