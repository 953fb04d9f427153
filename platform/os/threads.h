// Program threads that can be waited for with a time limit.
#pragma once

#include <memory>

struct thread_record;
using thread_handle = std::shared_ptr<thread_record>;

// Starts procedure(argument) on a new thread; null when it could not start.
thread_handle begin_thread(unsigned (*procedure)(void*), void* argument);

// Waits until the thread has ended, for at most `milliseconds`; true when it
// ended. A null handle has nothing to wait for.
bool wait_thread(const thread_handle& thread, long milliseconds);
