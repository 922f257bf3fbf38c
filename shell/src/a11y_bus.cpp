#include "a11y_bus.h"

#include <climits>
#include <ctime>

namespace lark::detail::a11y {

sd_bus* openBusConnection(const std::string& address)
{
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0)
        return nullptr;
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_close_unref(bus);
        return nullptr;
    }
    return bus;
}

bool processAll(sd_bus* bus)
{
    int r;
    while ((r = sd_bus_process(bus, nullptr)) > 0) {
    }
    return r == 0;
}

void closeBusConnection(sd_bus*& bus)
{
    if (bus)
        sd_bus_close_unref(bus);
    bus = nullptr;
}

std::uint64_t monotonicUsec()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

int pollTimeoutMs(std::uint64_t until)
{
    if (until == UINT64_MAX)
        return -1;
    const std::uint64_t now = monotonicUsec();
    if (until <= now)
        return 0;
    const std::uint64_t ms = (until - now + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace lark::detail::a11y
