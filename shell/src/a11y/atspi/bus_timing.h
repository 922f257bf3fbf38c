// How long the accessibility thread waits on the desktop: the bounds of a
// connection and of a call, and the delay before trying again after a
// failure, shared by everything on the thread that retries.
#pragma once

#include "platform/bus_connection.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace lark::detail::a11y {

// How long a connection may take to come up (authenticated, with its
// name), a tcp: host name's lookup included.
inline constexpr std::uint64_t kConnectTimeoutUsec = 5'000'000;
// How long a call to the desktop may go unanswered.
inline constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;

// The delay before trying again after a failure: it starts at kFirst and
// doubles at each failure up to kLast, so that a desktop that stays broken
// costs a wake-up every half minute at most, and starts over after a
// success.
class Backoff {
public:
    static constexpr std::chrono::milliseconds kFirst{1000};
    static constexpr std::chrono::milliseconds kLast{30000};

    // The delay to wait now; the next one is twice as long.
    std::chrono::milliseconds next()
    {
        const std::chrono::milliseconds now = delay_;
        delay_ = std::min(delay_ * 2, kLast);
        return now;
    }
    // When the next delay ends, counted from now in CLOCK_MONOTONIC
    // microseconds, as the bus loops count.
    std::uint64_t nextDue() { return dueIn(next()); }
    void reset() { delay_ = kFirst; }

    // CLOCK_MONOTONIC microseconds `delay` from now.
    static std::uint64_t dueIn(std::chrono::milliseconds delay)
    {
        return platform::monotonicUsec() + static_cast<std::uint64_t>(delay.count()) * 1000;
    }

private:
    std::chrono::milliseconds delay_ = kFirst;
};

}  // namespace lark::detail::a11y
