// What /proc tells about a running process: its memory and its threads'
// counters. The parse functions take the files' text, so they can be tested
// on text of our own.
#pragma once

#include "idle_account.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The value of a "Name:   1234 kB" line (status, smaps_rollup), in kB.
std::optional<long> parseKbField(std::string_view text, std::string_view name);
// The value of a "Name:\t1234" line (status), without a unit.
std::optional<unsigned long long> parseCountField(std::string_view text, std::string_view name);
// The first field of a schedstat line: nanoseconds spent on a CPU.
std::optional<unsigned long long> parseSchedstatRunNs(std::string_view text);

// The whole of a small /proc file; nullopt when it cannot be read (the
// process or thread has gone).
std::optional<std::string> readProcFile(const std::string& path);

struct Memory {
    long rssKb = 0;  // VmRSS
    long pssKb = 0;  // Pss of smaps_rollup
};
std::optional<Memory> readMemory(pid_t pid);

// Every thread's run time, voluntary switches and name now. Threads that end
// while they are read are left out.
std::vector<TaskSample> sampleTasks(pid_t pid);

}  // namespace bench
