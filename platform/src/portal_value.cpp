#include "portal_value.h"

namespace platform {

PortalValue readNestedUint(sd_bus_message* m, int depth)
{
    for (int i = 1; i < depth; ++i) {
        if (sd_bus_message_enter_container(m, 'v', "v") <= 0)
            return std::nullopt;
    }
    std::uint32_t value = 0;
    if (sd_bus_message_enter_container(m, 'v', "u") <= 0 ||
        sd_bus_message_read(m, "u", &value) <= 0)
        return std::nullopt;
    return value;
}

}  // namespace platform
