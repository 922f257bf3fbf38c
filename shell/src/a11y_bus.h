// Small pieces of sd-bus use shared by the accessibility thread's two
// connections: opening a client connection without blocking, handling what
// it has ready, and the monotonic clock sd-bus's timeouts count in.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>

namespace lark::detail::a11y {

// How long a connection may take to authenticate and get its name.
inline constexpr std::uint64_t kConnectTimeoutUsec = 5'000'000;
// How long a call to the desktop may go unanswered.
inline constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;

// Opens a client connection to `address` and starts it without waiting for
// it: sd_bus_is_ready() says when it is up; the caller gives up on it at a
// deadline of its own. nullptr when it cannot even start.
sd_bus* openBusConnection(const std::string& address);
// Handles everything the connection has ready; false once it is broken.
bool processAll(sd_bus* bus);
// Closes and frees a connection; its callbacks are freed with it, unrun.
void closeBusConnection(sd_bus*& bus);

// Now on CLOCK_MONOTONIC, in microseconds.
std::uint64_t monotonicUsec();
// Milliseconds from now until `until` (monotonicUsec), rounded up, as poll()
// takes them; -1 for UINT64_MAX, "no deadline".
int pollTimeoutMs(std::uint64_t until);

}  // namespace lark::detail::a11y
