#include "call_log.h"

#include <chrono>
#include <cstdio>

namespace {

std::string quote(const std::string& arg) {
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
    std::snprintf(stamp, sizeof stamp, "%lld.%03lld", stamp_us / 1000, stamp_us % 1000);
    std::string line = stamp;
    for (const std::string& arg : args) line += " " + quote(arg);
    return line + "\n";
}

bool append_call(const std::filesystem::path& log, const std::vector<std::string>& args) {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::string line =
        format_call(std::chrono::duration_cast<std::chrono::microseconds>(now).count(), args);
    std::FILE* file = std::fopen(log.string().c_str(), "ab");
    if (!file) return false;
    // A buffer that holds the whole line makes fclose write it at once, and
    // append mode puts it at the end, whoever else is writing.
    std::vector<char> buffer(line.size() + 1);
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    return std::fclose(file) == 0 && written;
}
