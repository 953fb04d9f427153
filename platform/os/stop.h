// The stop, kept once for every platform: the time of the window's close
// request (os_request_stop in os.h), and the reads of it that bound the hidden
// runs as stop_policy.h lays down. Each platform's file adds only its wake-up
// handle, which the stop sets, for the waits on the platform's own handles.
#pragma once

#include "platform/os/stop_policy.h"

// The close request's time on os_clock; no_close while none was made.
long stop_time();

// The platform's: sets its wake-up handle for good, where one could be made.
void set_stop_handle();

// A hidden run watched by a thread of its own, which tells its end: a wait
// for it needs no handle of the platform's, and the stop wakes it as well.
class watched_run {
public:
    // Called by the watching thread once the run has ended.
    void ended();
    // Waits until the run has ended, or, after a stop, until the run begun at
    // `started` has no time left; true when it ended.
    bool wait(long started);

private:
    bool ended_ = false;  // guarded by the stop's lock
};
