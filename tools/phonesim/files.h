// Whole-file reads and writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

bool read_bytes(const std::filesystem::path& file, std::vector<uint8_t>& out);
bool read_text(const std::filesystem::path& file, std::string& out);

// Writes a temporary file beside `dest` and renames it over `dest`, so that a
// reader sees the old file or the new one, never a part. On failure nothing
// is left behind and `error` says why.
bool replace_file(const std::filesystem::path& dest, const std::vector<uint8_t>& bytes, std::string& error);
