// Memory figures of a running process, from /proc/<pid>/status.
#pragma once

#include <sys/types.h>

namespace bench {

// A field such as "VmRSS" or "VmHWM" in kB; -1 when it can't be read.
long status_kb(pid_t pid, const char* field);

}  // namespace bench
