// Adds up what a process's threads did over a time window from repeated
// samples of its per-thread counters, with threads that start or end inside
// the window.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

// One thread's counters at one moment.
struct TaskSample {
    pid_t tid = 0;
    std::uint64_t runNs = 0;             // time on a CPU (schedstat, first field)
    std::uint64_t voluntarySwitches = 0;  // times it blocked and was woken again
    std::string name;                     // comm: what the thread calls itself
    bool main = false;                    // the process's first thread
};

struct IdleTotals {
    std::uint64_t runNs = 0;
    std::uint64_t voluntarySwitches = 0;
    int threadsStarted = 0;  // seen during the window but not at its start
    int threadsEnded = 0;    // seen earlier but not in the last sample
};

// The threads of one name over the window (the main thread on its own, even
// where others share its name, as threads that never name themselves do).
struct ThreadTotals {
    std::string name;
    bool main = false;
    int threads = 0;  // how many threads of that name were seen
    std::uint64_t runNs = 0;
    std::uint64_t voluntarySwitches = 0;
};

class IdleAccount {
public:
    // The window opens at this sample.
    void start(const std::vector<TaskSample>& sample);
    // A later sample; the last one closes the window.
    void add(const std::vector<TaskSample>& sample);
    // For threads present at the start: last value minus the first; for
    // threads started inside the window: all of their last value. A thread
    // that ended counts up to its last sample.
    IdleTotals totals() const;
    // The same sums per thread name, each thread under the name of its last
    // sample; most wake-ups first, then by name.
    std::vector<ThreadTotals> byThread() const;

private:
    // What a thread did inside the window.
    struct Done {
        std::uint64_t runNs = 0;
        std::uint64_t voluntarySwitches = 0;
    };
    struct Seen {
        TaskSample base;   // zero for threads started inside the window
        TaskSample last;
        bool startedInside = false;
        Done done() const;
    };
    std::map<pid_t, Seen> threads_;
    std::vector<pid_t> lastTids_;
};

}  // namespace bench
