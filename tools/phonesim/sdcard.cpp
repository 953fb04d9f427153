// The phone's files: where they live, pulling them and removing them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "files.h"

namespace fs = std::filesystem;

// Maps `/sdcard/a/b.png` to `sdcard/a/b.png` in the phone's directory. Other roots, and `/sdcard/`
// with nothing after it, give nothing.
std::optional<fs::path> device_path(const phone& device, const std::string& remote) {
    const std::string root = "/sdcard/";
    if (remote.compare(0, root.size(), root) != 0) return std::nullopt;
    // Normalizing folds `a/../b` into `b` and moves any surplus `..` to the front, so looking at
    // the first part is enough: `a/../../x` becomes `../x` and is refused. This works on the text
    // alone and does not look at the disk.
    fs::path relative = fs::path(remote.substr(root.size())).lexically_normal();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return std::nullopt;
    return device.dir / "sdcard" / relative;
}

int pull(const std::string& remote, const std::string& local_dir, const phone& device) {
    // Started before the read, so the reported rate covers both reading and writing.
    auto start = std::chrono::steady_clock::now();
    std::optional<fs::path> source = device_path(device, remote);
    std::vector<uint8_t> bytes;
    if (!source || !read_bytes(*source, bytes)) {
        std::cerr << "adb: error: failed to stat remote object '" << remote << "': No such file or directory\n";
        return 1;
    }
    fs::path dest = fs::path(local_dir) / fs::path(remote).filename();
    std::error_code ec;
    // The target directory has to exist already; it is not created here.
    if (!fs::is_directory(local_dir, ec)) {
        std::cerr << "adb: error: cannot create '" << dest.string() << "': No such file or directory\n";
        return 1;
    }
    std::string error;
    if (!replace_file(dest, bytes, error)) {
        std::cerr << "adb: error: cannot create '" << dest.string() << "': " << error << "\n";
        return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Keeps the division below away from zero when the copy takes no measurable time.
    seconds = std::max(seconds, 0.001);
    char line[160];
    std::snprintf(line, sizeof line, ": 1 file pulled, 0 skipped. %.1f MB/s (%zu bytes in %.3fs)\n",
                  bytes.size() / seconds / (1024.0 * 1024.0), bytes.size(), seconds);
    // The name is printed apart from `line`, so its length does not count against that fixed
    // buffer.
    std::cout << remote << line << std::flush;
    return 0;
}

int remove_remote(const std::string& remote, const phone& device) {
    std::optional<fs::path> file = device_path(device, remote);
    std::error_code ec;
    // A missing file needs its own test: fs::remove returns false for it without setting an error,
    // which would leave no useful message.
    if (!file || !fs::exists(*file, ec)) {
        std::cerr << "rm: " << remote << ": No such file or directory\n";
        return 1;
    }
    // fs::remove would also delete an empty directory, so directories are turned away first.
    if (fs::is_directory(*file, ec)) {
        std::cerr << "rm: " << remote << ": Is a directory\n";
        return 1;
    }
    if (!fs::remove(*file, ec)) {
        std::cerr << "rm: " << remote << ": " << ec.message() << "\n";
        return 1;
    }
    return 0;
}
