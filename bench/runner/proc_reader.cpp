/*
 * Reads a process's memory, CPU time and per-thread counters from /proc as text. Fetching and
 * parsing are kept apart: readProcFile returns the whole file, and the parse functions search that
 * text and give nullopt when a field is absent or malformed. The functions that take a pid join
 * the two and treat an unreadable file like a missing field, since a process or thread may end at
 * any moment. No state is kept between calls, so rates are left to callers that compare samples.
 */
#include "proc_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace bench {
namespace {

// The rest of the line that starts with "<name>:", or nullopt.
std::optional<std::string_view> fieldValue(std::string_view text, std::string_view name)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // The size test guards the index after the name. Asking for the colon right there keeps
        // "Pss" from matching "Pss_Anon:", and comparing from the line's start keeps
        // "voluntary_ctxt_switches" from matching the nonvoluntary line.
        if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':')
            return line.substr(name.size() + 1);
        start = end + 1;
    }
    return std::nullopt;
}

// The leading unsigned number of `s` after blanks; nullopt when there is none.
std::optional<unsigned long long> leadingNumber(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    if (i == s.size() || s[i] < '0' || s[i] > '9')
        return std::nullopt;
    unsigned long long v = 0;
    // Stops at the first other character, so "  1234 kB" gives 1234.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = v * 10 + static_cast<unsigned long long>(s[i] - '0');
    return v;
}

}  // namespace

std::optional<long> parseKbField(std::string_view text, std::string_view name)
{
    const auto value = fieldValue(text, name);
    if (!value || value->find("kB") == std::string_view::npos)
        return std::nullopt;
    const auto n = leadingNumber(*value);
    if (!n)
        return std::nullopt;
    return static_cast<long>(*n);
}

std::optional<unsigned long long> parseCountField(std::string_view text, std::string_view name)
{
    const auto value = fieldValue(text, name);
    return value ? leadingNumber(*value) : std::nullopt;
}

std::optional<unsigned long long> parseSchedstatRunNs(std::string_view text)
{
    return leadingNumber(text);
}

std::optional<unsigned long long> parseStatCpuTicks(std::string_view text)
{
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    // After the name: the state (field 3), fields 4 to 13, utime (14) and stime (15).
    std::string_view rest = text.substr(close + 1);
    unsigned long long sum = 0;
    // The earlier fields are only stepped over, as the state is a letter and some of the numbers
    // can be negative. With utime 120 and stime 30 the sum is 150 ticks.
    for (int field = 3; field <= 15; ++field) {
        const std::size_t start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos)
            return std::nullopt;
        rest = rest.substr(start);
        const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
        if (field >= 14) {
            const std::string_view token = rest.substr(0, end);
            // Rejecting other characters here is what lets leadingNumber be used below without a
            // check: the token is not empty and holds digits only.
            if (token.find_first_not_of("0123456789") != std::string_view::npos)
                return std::nullopt;
            sum += *leadingNumber(token);
        }
        rest = rest.substr(end);
    }
    return sum;
}

std::optional<std::string> readProcFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    // Reads until 0 bytes come back, since /proc files report no useful size beforehand; a read
    // interrupted by a signal is tried again.
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == -1 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            if (n == -1)
                return std::nullopt;
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<Memory> readMemory(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid);
    const auto status = readProcFile(dir + "/status");
    const auto rollup = readProcFile(dir + "/smaps_rollup");
    if (!status || !rollup)
        return std::nullopt;
    const auto rss = parseKbField(*status, "VmRSS");
    const auto pss = parseKbField(*rollup, "Pss");
    // A process that has ended but was not yet waited for still has a status file, without a VmRSS
    // line, so being able to read the file is not enough.
    if (!rss || !pss)
        return std::nullopt;
    return Memory{*rss, *pss};
}

std::optional<double> readStatCpuMs(pid_t pid)
{
    const auto stat = readProcFile("/proc/" + std::to_string(pid) + "/stat");
    const auto ticks = stat ? parseStatCpuTicks(*stat) : std::nullopt;
    if (!ticks)
        return std::nullopt;
    // At 100 ticks a second, 250 ticks become 2500 ms.
    return static_cast<double>(*ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double readLoadAverage()
{
    const auto text = readProcFile("/proc/loadavg");
    return text ? std::atof(text->c_str()) : 0;
}

std::vector<TaskSample> sampleTasks(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::vector<TaskSample> out;
    const std::unique_ptr<DIR, int (*)(DIR*)> tasks(opendir(dir.c_str()), closedir);
    if (!tasks)
        return out;
    while (const dirent* entry = readdir(tasks.get())) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const std::string task = dir + "/" + entry->d_name;
        const auto schedstat = readProcFile(task + "/schedstat");
        const auto status = readProcFile(task + "/status");
        // Leaving the thread out, rather than entering 0, keeps a false counter out of later
        // comparisons between samples.
        if (!schedstat || !status)
            continue;
        const auto runNs = parseSchedstatRunNs(*schedstat);
        const auto switches = parseCountField(*status, "voluntary_ctxt_switches");
        if (!runNs || !switches)
            continue;
        const auto tid = static_cast<pid_t>(std::atoi(entry->d_name));
        // A name that cannot be read does not cost the sample; the counters are kept under an
        // empty name.
        std::string name = readProcFile(task + "/comm").value_or("");
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        out.push_back({tid, *runNs, *switches, std::move(name), tid == pid});
    }
    return out;
}

}  // namespace bench
