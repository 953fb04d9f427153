#include "platform/os/stop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/os/os.h"

namespace {

std::atomic<long> close_time{no_close};
// Wakes the watched runs' waits, at the stop and at each run's end.
std::mutex stop_mutex;
std::condition_variable stop_changed;

}  // namespace

long stop_time() { return close_time.load(); }

void os_request_stop() {
    long unset = no_close;
    close_time.compare_exchange_strong(unset, os_clock());
    {
        // Taken, so that a wait that read no stop is waiting by now.
        std::lock_guard<std::mutex> lock(stop_mutex);
    }
    stop_changed.notify_all();
    set_stop_handle();
}

bool os_stop_requested() { return stop_time() != no_close; }

void watched_run::ended() {
    {
        std::lock_guard<std::mutex> lock(stop_mutex);
        ended_ = true;
    }
    stop_changed.notify_all();
}

bool watched_run::wait(long started) {
    std::unique_lock<std::mutex> lock(stop_mutex);
    for (;;) {
        if (ended_) return true;
        const long left = run_time_left(started, stop_time(), os_clock());
        if (left == 0) return false;
        if (left < 0)
            stop_changed.wait(lock);
        else
            stop_changed.wait_for(lock, std::chrono::milliseconds(left));
    }
}
