// The stop signals, SIGINT and SIGTERM, of a program that runs an event loop.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Unblocks SIGINT and SIGTERM in the calling thread. A launcher may start the
// program with them blocked (the signal mask survives exec); blocked, they
// would neither end it during start-up nor reach a StopSignalWatch later.
// Call first thing in main, before any thread starts: threads inherit the
// mask of the thread that makes them.
void unblockStopSignals();

// Hands the first stop signal to a target while it lives.
//
// Until the first watch is made SIGINT and SIGTERM keep the dispositions the
// process started with, so during start-up they end it by the signal. From
// then on, for the rest of the process, the first of them is handed to the
// onStop of the watch that lives when it comes, once, on a watcher thread of
// its own (never in signal context); later ones do nothing. A first signal
// that comes while no watch lives waits for the next watch made, and goes to
// it at once; if none is made it does nothing. SIGHUP and the other signals
// are left alone.
//
// The watcher thread and what it shares live as long as the process, so a
// signal that comes after the watch (or its owner) is gone, even while the
// process exits, is harmless.
//
// At most one watch lives at a time; a newer one replaces the older one's
// target. Make and destroy watches on one thread, never from inside onStop.
class StopSignalWatch {
public:
    explicit StopSignalWatch(std::function<void()> onStop);
    // Once this returns, onStop is neither running nor called again.
    ~StopSignalWatch();
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;

private:
    std::uint64_t id_;
};

}  // namespace platform
