// Small pieces of sd-bus use shared by the accessibility thread's two
// connections: opening and closing a client connection.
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
// deadline of its own. A tcp: host name is looked up for at most
// kConnectTimeoutUsec, and given up at once when `cancelFd` (when not -1)
// becomes readable. nullptr when it cannot even start.
sd_bus* openBusConnection(const std::string& address, int cancelFd);
// Closes and frees a connection; its callbacks are freed with it, unrun.
void closeBusConnection(sd_bus*& bus);

}  // namespace lark::detail::a11y
