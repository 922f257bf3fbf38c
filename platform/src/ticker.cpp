// Threads: startTicking() starts one detached thread per call, which owns its
// Ticker and calls onTick; it shares nothing else with the caller.
#include "platform/ticker.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <stdexcept>
#include <sys/timerfd.h>
#include <system_error>
#include <thread>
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

// Now on CLOCK_MONOTONIC, since its origin.
std::chrono::nanoseconds monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

const TickerSystem& TickerSystem::real()
{
    static const TickerSystem kernel{::timerfd_create, ::timerfd_settime, ::read, ::clock_nanosleep};
    return kernel;
}

Ticker::Ticker(std::chrono::nanoseconds period, const TickerSystem& system)
    : system_(system), period_(period)
{
    using namespace std::chrono;
    if (period <= nanoseconds::zero())
        throw std::invalid_argument("Ticker period must be positive");

    // One reading of the clock is both start_ and the base of the schedule;
    // steady_clock is CLOCK_MONOTONIC with the same origin.
    start_ = steady_clock::time_point(duration_cast<steady_clock::duration>(monotonicNow()));
    if (!startTimer())
        dropTimer();
}

Ticker::~Ticker()
{
    dropTimer();
}

// Makes the timer descriptor and sets it to the schedule; false when either
// fails.
bool Ticker::startTimer()
{
    fd_ = system_.timerfdCreate(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (fd_ == -1)
        return false;
    itimerspec schedule{};
    schedule.it_value = toKernelTime(start_.time_since_epoch() + period_);
    schedule.it_interval = toKernelTime(period_);
    return system_.timerfdSettime(fd_, TFD_TIMER_ABSTIME, &schedule, nullptr) != -1;
}

// Closes the timer descriptor, if any: from now on the ticker sleeps.
void Ticker::dropTimer()
{
    if (fd_ != -1)
        close(fd_);
    fd_ = -1;
}

std::uint64_t Ticker::wait()
{
    // The timer counts due times itself; a read takes them all and resets
    // the count, which is what drops ticks that were missed. taken_ keeps the
    // sum, so that a sleeping ticker can go on with the same schedule.
    while (fd_ != -1) {
        std::uint64_t expirations = 0;
        const ssize_t n = system_.read(fd_, &expirations, sizeof expirations);
        if (n == static_cast<ssize_t>(sizeof expirations)) {
            taken_ += expirations;
            return expirations;
        }
        if (n == -1 && errno == EINTR)
            continue;
        dropTimer();
    }
    return sleepUntilDue();
}

// Sleeps until the first due time not handed out yet and hands out every
// due time that has passed by then; 0 when the clock cannot be slept on.
std::uint64_t Ticker::sleepUntilDue()
{
    if (stopped_)
        return 0;
    const std::chrono::nanoseconds start = start_.time_since_epoch();
    for (;;) {
        const std::uint64_t passed =
            static_cast<std::uint64_t>((monotonicNow() - start) / period_);
        if (passed > taken_) {
            const std::uint64_t ticks = passed - taken_;
            taken_ = passed;
            return ticks;
        }
        const timespec due = toKernelTime(start + static_cast<std::int64_t>(taken_ + 1) * period_);
        const int error = system_.clockNanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        if (error != 0 && error != EINTR) {
            stopped_ = true;
            return 0;
        }
    }
}

void startTicking(std::chrono::nanoseconds period, std::function<void()> onTick)
{
    try {
        // The ticking thread; what it owns is told at the top of this file.
        std::thread([period, onTick = std::move(onTick)] {
            pthread_setname_np(pthread_self(), "ticker");
            Ticker ticker(period);
            while (ticker.wait() > 0)
                onTick();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: no ticks.
    }
}

}  // namespace platform
