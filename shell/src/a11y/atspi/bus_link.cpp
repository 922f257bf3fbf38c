/*
 * Fits the platform's connection code to the accessibility connections: it turns the connect
 * timeout into a fixed deadline, passes the call timeout along, and nulls the caller's pointer on
 * closing.
 */
#include "a11y/atspi/bus_link.h"

#include "platform/bus_connection.h"

#include <chrono>

namespace lark::detail::a11y {

sd_bus* openBusConnection(const std::string& address, int cancelFd)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(kConnectTimeoutUsec);
    return platform::openBusConnection(address, deadline, cancelFd, kCallTimeoutUsec);
}

void closeBusConnection(sd_bus*& bus)
{
    if (bus)
        sd_bus_close_unref(bus);
    bus = nullptr;
}

}  // namespace lark::detail::a11y
