/*
 * Runs a procedure on a detached thread and reports its return through a record shared with the
 * handles.
 */
#include "platform/os/threads.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

struct thread_record {
    std::mutex mutex;
    std::condition_variable ended_signal;
    bool ended = false;
};

thread_handle begin_thread(unsigned (*procedure)(void*), void* argument) {
    thread_handle record = std::make_shared<thread_record>();
    try {
        // The captured copy keeps the record alive if the caller drops its handle.
        std::thread([record, procedure, argument] {
            procedure(argument);
            // Locked, so a waiter between its check and its sleep can't miss the signal.
            std::lock_guard<std::mutex> lock(record->mutex);
            record->ended = true;
            record->ended_signal.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return record;
}

bool wait_thread(const thread_handle& thread, long milliseconds) {
    if (!thread) return true;
    std::unique_lock<std::mutex> lock(thread->mutex);
    // The flag is tested before sleeping too, so a finished thread gives true at once.
    return thread->ended_signal.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                         [&thread] { return thread->ended; });
}
