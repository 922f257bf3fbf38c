#include "platform/ticker.h"

#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

namespace platform {
namespace {

// `d` as a timespec; d must not be negative.
timespec toKernelTime(std::chrono::nanoseconds d)
{
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(whole.count());
    ts.tv_nsec = static_cast<long>((d - whole).count());
    return ts;
}

}  // namespace

const TickerSystem& TickerSystem::real()
{
    static const TickerSystem kernel{::timerfd_create, ::timerfd_settime, ::read, ::clock_nanosleep};
    return kernel;
}

Ticker::Ticker(std::chrono::nanoseconds period, const TickerSystem& system) : system_(system)
{
    using namespace std::chrono;
    if (period <= nanoseconds::zero())
        throw std::invalid_argument("Ticker period must be positive");

    fd_ = system_.timerfdCreate(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (fd_ == -1)
        throw std::system_error(errno, std::generic_category(), "timerfd_create");

    // One reading of the clock is both start_ and the base of the schedule;
    // steady_clock is CLOCK_MONOTONIC with the same origin.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const nanoseconds sinceBoot = seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
    start_ = steady_clock::time_point(duration_cast<steady_clock::duration>(sinceBoot));

    itimerspec schedule{};
    schedule.it_value = toKernelTime(sinceBoot + period);
    schedule.it_interval = toKernelTime(period);
    if (system_.timerfdSettime(fd_, TFD_TIMER_ABSTIME, &schedule, nullptr) == -1) {
        const int error = errno;
        close(fd_);
        throw std::system_error(error, std::generic_category(), "timerfd_settime");
    }
}

Ticker::~Ticker()
{
    close(fd_);
}

std::uint64_t Ticker::wait()
{
    // The timer counts due times itself; a read takes them all and resets
    // the count, which is what drops ticks that were missed.
    for (;;) {
        std::uint64_t expirations = 0;
        const ssize_t n = system_.read(fd_, &expirations, sizeof expirations);
        if (n == static_cast<ssize_t>(sizeof expirations))
            return expirations;
        if (n == -1 && errno == EINTR)
            continue;
        return 0;
    }
}

}  // namespace platform
