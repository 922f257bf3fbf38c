#include "proc_stats.h"

#include <dirent.h>
#include <fstream>
#include <string>

namespace soak {

namespace {

// The number of entries of a directory other than "." and ".."; -1 when it
// cannot be read.
int entries(const std::string& path)
{
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            ++count;
    }
    closedir(dir);
    return count;
}

// The VmRSS line of /proc/<pid>/status, in KiB; -1 when there is none.
long residentKib(const std::string& proc)
{
    std::ifstream status(proc + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

std::optional<ProcStats> procStats(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    ProcStats stats{residentKib(proc), entries(proc + "/fd"), entries(proc + "/task")};
    if (stats.rssKib < 0 || stats.fds < 0 || stats.threads < 0)
        return std::nullopt;
    return stats;
}

}  // namespace soak
