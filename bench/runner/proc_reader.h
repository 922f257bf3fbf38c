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
// utime + stime of a /proc/<pid>/stat line: the process's time on a CPU in
// clock ticks (sysconf(_SC_CLK_TCK) a second), as the kernel's tick
// sampling counts it. Fields are counted after the last ')', since the
// command name in parentheses may hold blanks and parentheses itself.
std::optional<unsigned long long> parseStatCpuTicks(std::string_view text);

// The whole of a small /proc file; nullopt when it cannot be read (the
// process or thread has gone).
std::optional<std::string> readProcFile(const std::string& path);

struct Memory {
    long rssKb = 0;  // VmRSS
    long pssKb = 0;  // Pss of smaps_rollup
};
std::optional<Memory> readMemory(pid_t pid);

// utime + stime of the process now, in milliseconds; nullopt when it has gone.
std::optional<double> readStatCpuMs(pid_t pid);

// The machine's load average over the last minute (/proc/loadavg); 0 when
// it cannot be read.
double readLoadAverage();

// Every thread's run time, voluntary switches and name now. Threads that end
// while they are read are left out.
std::vector<TaskSample> sampleTasks(pid_t pid);

}  // namespace bench
