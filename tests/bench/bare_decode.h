// The yardstick for the frame loader: a bare libpng decode of a file, every
// row read into one reused row buffer, no transforms, on to the file's end.
#pragma once

namespace bench {

// False when the file can't be opened or libpng reports an error.
bool bare_decode(const char* path);

}  // namespace bench
