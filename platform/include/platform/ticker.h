// A drift-free periodic ticker on the monotonic clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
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
//
// It counts due times with a timer descriptor (timerfd). When none can be
// made or set, or reading it fails, it keeps the same schedule by sleeping
// until each due time (clock_nanosleep with an absolute time), with the same
// rules.
class Ticker {
public:
    // Throws std::invalid_argument for a period that is not positive; never
    // fails otherwise.
    explicit Ticker(std::chrono::nanoseconds period,
                    const TickerSystem& system = TickerSystem::real());
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    // Blocks until the next tick is due. Returns how many due times passed
    // since the previous wait (1 when on time, more when held up); 0 only
    // when no tick can come any more (the monotonic clock cannot be waited
    // on), and from then on at once. Interrupted waits are resumed.
    std::uint64_t wait();

    // The monotonic time at which the ticker was made (start of the schedule).
    std::chrono::steady_clock::time_point start() const { return start_; }

private:
    bool startTimer();
    void dropTimer();
    std::uint64_t sleepUntilDue();

    TickerSystem system_;
    std::chrono::nanoseconds period_;
    int fd_ = -1;               // the timer; -1 once the ticker sleeps instead
    std::uint64_t taken_ = 0;   // due times handed out so far
    bool stopped_ = false;      // no tick can come any more
    std::chrono::steady_clock::time_point start_;
};

// Starts a thread of its own that makes a Ticker with `period` and calls
// onTick once per wait, for as long as the process runs; nothing waits for it
// and nothing stops it. Never throws: without a thread, or once the ticker
// cannot tick any more, onTick is simply not called.
void startTicking(std::chrono::nanoseconds period, std::function<void()> onTick);

}  // namespace platform
