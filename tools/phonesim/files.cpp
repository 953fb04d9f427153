/*
 * Reads whole files and replaces them in one step. The readers change `out` only after everything
 * was read, so a failure leaves the caller's data as it was. replace_file writes a temporary file
 * first and renames it over the destination, so that a process reading at the same time doesn't
 * find it half written.
 */
#include "files.h"

#include <chrono>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

// Unique across the invocations that run at once.
std::string temp_suffix() {
    std::random_device device;
    unsigned long long value =
        (static_cast<unsigned long long>(device()) << 32) ^ device() ^
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    return std::to_string(value);
}

}  // namespace

bool read_bytes(const fs::path& file, std::vector<uint8_t>& out) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    // In large chunks: byte by byte costs more than the copy itself.
    std::vector<uint8_t> bytes;
    // The last, short read fails but still delivers bytes, which is why the loop also looks at
    // gcount().
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (in.bad()) return false;
    out.swap(bytes);
    return true;
}

bool read_text(const fs::path& file, std::string& out) {
    std::vector<uint8_t> bytes;
    if (!read_bytes(file, bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

bool replace_file(const fs::path& dest, const std::vector<uint8_t>& bytes, std::string& error) {
    // In the destination's own folder, because a rename cannot cross file systems.
    fs::path temp = dest.parent_path() / ("." + dest.filename().string() + "." + temp_suffix() + ".tmp");
    std::error_code ec;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closed before the check, as buffered bytes may fail only when flushed.
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            error = "cannot write";
            return false;
        }
    }
    fs::rename(temp, dest, ec);
    if (ec) {
        // Taken before the removal below, which overwrites ec.
        error = ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}
