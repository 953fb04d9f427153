#include "dir_lock.h"

#include <chrono>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr auto stale_after = std::chrono::seconds(5);
// Beyond this something other than a holder is wrong (a lock we cannot remove).
constexpr auto give_up_after = std::chrono::seconds(10);

bool is_stale(const fs::path& dir) {
    std::error_code ec;
    auto written = fs::last_write_time(dir, ec);
    return !ec && fs::file_time_type::clock::now() - written > stale_after;
}

}  // namespace

dir_lock::dir_lock(fs::path dir) : dir_(std::move(dir)) {
    auto deadline = std::chrono::steady_clock::now() + give_up_after;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        if (fs::create_directory(dir_, ec)) {
            held_ = true;
            return;
        }
        std::error_code look;
        if (!fs::exists(dir_, look)) {
            // Released between the two looks, which can also make
            // create_directory report an error; a missing parent cannot.
            if (!fs::is_directory(dir_.parent_path(), look)) return;
            continue;
        }
        if (is_stale(dir_)) {
            fs::remove(dir_, ec);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

dir_lock::~dir_lock() {
    if (!held_) return;
    std::error_code ec;
    fs::remove(dir_, ec);
}
