/*
 * Opens and closes client bus connections under the time limits that accessibility uses.
 */
#include "a11y_bus.h"

#include <chrono>

namespace lark::detail::a11y {

sd_bus* openBusConnection(const std::string& address, int cancelFd)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(kConnectTimeoutUsec);
    sd_bus* bus = platform::openBusConnection(address, deadline, cancelFd);
    // Closing also nulls `bus`, so a connection without its call timeout is reported like one that
    // never opened.
    if (bus && sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec) < 0)
        closeBusConnection(bus);
    return bus;
}

void closeBusConnection(sd_bus*& bus)
{
    if (bus)
        sd_bus_close_unref(bus);
    bus = nullptr;
}

}  // namespace lark::detail::a11y
