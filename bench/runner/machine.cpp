/*
 * Fills a Machine from the system clock, /proc/cpuinfo, sysconf and uname; without a model name
 * the CPU stays "unknown", and a failed uname leaves the kernel empty.
 */
#include "machine.h"

#include "proc_reader.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <ctime>

namespace bench {

Machine describeMachine()
{
    Machine m;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", &utc);
    m.date = date;

    m.cpu = "unknown";
    if (const auto info = readProcFile("/proc/cpuinfo")) {
        const auto at = info->find("model name");
        if (at != std::string::npos) {
            const auto colon = info->find(':', at);
            const auto end = info->find('\n', at);
            // A colon past the line's end would belong to another entry. The offset of 2 skips the
            // colon and the space after it.
            if (colon != std::string::npos && colon < end)
                m.cpu = info->substr(colon + 2, end - colon - 2);
        }
    }
    m.cores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    utsname u{};
    if (uname(&u) == 0)
        m.kernel = std::string(u.sysname) + " " + u.release;
    return m;
}

}  // namespace bench
