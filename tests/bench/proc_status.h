// Figures of a running process from /proc: its memory, and the CPU time and
// context switches that show how often it runs.
#pragma once

#include <sys/types.h>

namespace bench {

// A field such as "VmRSS" or "VmHWM" in kB; -1 when it can't be read.
long status_kb(pid_t pid, const char* field);

// The CPU time of every thread the process has had, its utime + stime in
// clock ticks (sysconf(_SC_CLK_TCK) a second); -1 when it can't be read.
long cpu_ticks(pid_t pid);

// The voluntary and involuntary context switches of the process's threads
// (those alive now), summed: each one is a sleep or a preemption, so their
// count is how often the threads run. -1 when it can't be read.
long context_switches(pid_t pid);

}  // namespace bench
