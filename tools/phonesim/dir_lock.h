// A lock between processes that needs nothing but the file system: creating
// a directory either succeeds for exactly one of them or fails.
#pragma once

#include <filesystem>

class dir_lock {
public:
    // Waits for the directory to be free; a lock left by a process that died
    // (older than 5 s) is broken. held() tells whether it was had.
    explicit dir_lock(std::filesystem::path dir);
    ~dir_lock();
    dir_lock(const dir_lock&) = delete;
    dir_lock& operator=(const dir_lock&) = delete;

    bool held() const { return held_; }

private:
    std::filesystem::path dir_;
    bool held_ = false;
};
