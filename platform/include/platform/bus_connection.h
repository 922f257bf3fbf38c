// A client connection to a D-Bus address that never waits without a bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

typedef struct sd_bus sd_bus;

namespace platform {

// Opens and starts a client connection to the bus at `address` (one D-Bus
// address, or several separated by ';', tried in order by sd-bus).
//
// sd-bus would resolve the host name of a tcp: address inside
// sd_bus_start(), with no bound at all. Here each such name is resolved
// first, for at most until `deadline`, and given up at once when `cancelFd`
// (when not -1) becomes readable; sd-bus then gets the numeric addresses it
// resolved to, one entry each, with every other key kept. Entries of other
// transports are passed on as they are; a tcp: entry whose name does not
// resolve in time is left out.
//
// The connection returned is started and never blocks: connecting,
// authentication and Hello go on while the caller processes it
// (sd_bus_process, sd_bus_is_ready), and the caller bounds them, for
// example by the same deadline. Its method calls time out after
// `callTimeoutUsec` (0: sd-bus's own default). nullptr when no entry can be
// used. Release it with sd_bus_close_unref() or sd_bus_flush_close_unref().
// Any thread; never prints. A lookup given up goes on in the background on a
// thread of its own, which ends when the resolver gives up and frees what it
// used.
sd_bus* openBusConnection(const std::string& address,
                          std::chrono::steady_clock::time_point deadline, int cancelFd = -1,
                          std::uint64_t callTimeoutUsec = 0);

// Handles everything `bus` has ready; false once the connection is broken.
bool processAll(sd_bus* bus);

// Now on CLOCK_MONOTONIC in microseconds, the clock sd-bus's timeouts count in.
std::uint64_t monotonicUsec();

// Milliseconds from now until `until` (monotonicUsec), rounded up, as poll()
// takes them; -1 for UINT64_MAX, "no deadline".
int pollTimeoutMs(std::uint64_t until);

}  // namespace platform
