// A drift-free periodic ticker on the monotonic clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <sys/types.h>

namespace platform {

// The system calls a Ticker makes, so that tests can make them fail.
struct TickerSystem {
    int (*timerfdCreate)(int clockId, int flags);
    int (*timerfdSettime)(int fd, int flags, const itimerspec* value, itimerspec* old);
    ssize_t (*read)(int fd, void* buffer, size_t size);
    int (*clockNanosleep)(clockid_t clockId, int flags, const timespec* until, timespec* left);

    // The kernel's own.
    static const TickerSystem& real();
};

// A periodic timer on CLOCK_MONOTONIC. The n-th tick falls due at
// creation + n * period, so the schedule never drifts. Ticks that fall due
// while nobody waits are not queued: the next wait() returns at once, once,
// and the schedule goes on. Owned and used by one thread.
class Ticker {
public:
    // Throws std::invalid_argument for a period that is not positive and
    // std::system_error when the timer cannot be made.
    explicit Ticker(std::chrono::nanoseconds period,
                    const TickerSystem& system = TickerSystem::real());
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    // Blocks until the next tick is due. Returns how many due times passed
    // since the previous wait (1 when on time, more when held up); 0 only when
    // the timer cannot be read. Interrupted waits are resumed.
    std::uint64_t wait();

    // The monotonic time at which the ticker was made (start of the schedule).
    std::chrono::steady_clock::time_point start() const { return start_; }

private:
    TickerSystem system_;
    int fd_ = -1;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace platform
