/*
 * Writes calls and inherited process state as lines of a shared log. Both append functions build
 * the whole line first, quoting arguments where needed, and hand it to append_line, which opens
 * and closes the log for that one line. The inherited state is read from /proc and returned as
 * text, separately from the writing.
 */
#include "call_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string quote(const std::string& arg) {
    // An empty argument must be quoted too, or it would vanish between two blanks.
    if (!arg.empty() && arg.find_first_of(" \"") == std::string::npos) return arg;
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string format_call(long long stamp_us, const std::vector<std::string>& args) {
    char stamp[32];
    // The padding keeps the decimals in place: 1234005 microseconds become 1234.005.
    std::snprintf(stamp, sizeof stamp, "%lld.%03lld", stamp_us / 1000, stamp_us % 1000);
    std::string line = stamp;
    for (const std::string& arg : args) line += " " + quote(arg);
    return line + "\n";
}

namespace {

bool append_line(const std::filesystem::path& log, const std::string& line) {
    // Binary mode keeps the line end a single byte on every platform.
    std::FILE* file = std::fopen(log.string().c_str(), "ab");
    if (!file) return false;
    // A buffer that holds the whole line makes fclose write it at once, and
    // append mode puts it at the end, whoever else is writing.
    std::vector<char> buffer(line.size() + 1);
    // Must come before the first write, and the buffer must live until fclose has flushed it.
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    // fclose stands first so that the file is closed even after a short write; its result counts
    // because the flush may fail there.
    return std::fclose(file) == 0 && written;
}

}  // namespace

bool append_call(const std::filesystem::path& log, const std::vector<std::string>& args) {
    // A steady clock never steps back, so differences between stamps can be relied on, but a stamp
    // is no time of day.
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return append_line(log, format_call(std::chrono::duration_cast<std::chrono::microseconds>(now).count(), args));
}

namespace {

std::string open_descriptors() {
    namespace fs = std::filesystem;
    const fs::path listing = "/proc/self/fd";
    // The listing's own descriptor shows as a link to the listed folder.
    std::error_code ec;
    // Resolves "self" to the process's own folder, the form in which the descriptor's link reads.
    const fs::path own_folder = fs::canonical(listing, ec);
    std::vector<int> fds;
    for (fs::directory_iterator it(listing, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(it->path(), link_ec) == own_folder) continue;
        fds.push_back(std::atoi(it->path().filename().string().c_str()));
    }
    // Directory order is unspecified; sorting as numbers puts 2 before 10.
    std::sort(fds.begin(), fds.end());
    std::string out;
    for (int fd : fds) out += (out.empty() ? "" : " ") + std::to_string(fd);
    return out;
}

// A field of /proc/self/status, such as "SigBlk".
std::string status_field(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            const size_t value = line.find_first_not_of(" \t", name.size() + 1);
            // A field with nothing after its colon gives an empty value instead of a substr beyond
            // the end.
            return value == std::string::npos ? "" : line.substr(value);
        }
    return "";
}

}  // namespace

std::string inherited_state() {
    const std::string fds = open_descriptors();  // first, while no other file is open
    return "fds=" + fds + " blocked=" + status_field("SigBlk") + " ignored=" + status_field("SigIgn");
}

// The state comes in as text because opening the log here would add a descriptor of its own to the
// listing.
bool append_inherited(const std::filesystem::path& log, const std::string& state,
                      const std::vector<std::string>& args) {
    std::string line = state + " :";
    for (const std::string& arg : args) line += " " + quote(arg);
    return append_line(log, line + "\n");
}
