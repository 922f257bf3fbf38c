// What a running process holds, read from /proc: resident memory, open
// descriptors and threads.
#pragma once

#include <optional>
#include <sys/types.h>

namespace soak {

struct ProcStats {
    long rssKib = 0;  // VmRSS of /proc/<pid>/status
    int fds = 0;      // entries of /proc/<pid>/fd
    int threads = 0;  // entries of /proc/<pid>/task
};

// The figures of `pid` now; nullopt when it has gone or cannot be read.
std::optional<ProcStats> procStats(pid_t pid);

}  // namespace soak
