/*
 * Enters the outer variants of an sd-bus message, peeks at the innermost one's signature and reads
 * the value with the matching type.
 */
#include "portal_value.h"

#include <cstring>

namespace platform {

std::optional<SettingValue> readNestedValue(sd_bus_message* m, int depth)
{
    // Starts at 1 because the read below opens the innermost variant itself: depth 2 enters one
    // container here, depth 1 none.
    for (int i = 1; i < depth; ++i) {
        if (sd_bus_message_enter_container(m, 'v', "v") <= 0)
            return std::nullopt;
    }
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || !contents)
        return std::nullopt;
    if (std::strcmp(contents, "u") == 0) {
        std::uint32_t value = 0;
        if (sd_bus_message_read(m, "v", "u", &value) > 0)
            return value;
    } else if (std::strcmp(contents, "b") == 0) {
        // sd-bus writes a 'b' through an int pointer, so a bool here would be overrun.
        int value = 0;
        if (sd_bus_message_read(m, "v", "b", &value) > 0)
            return value != 0;
    } else if (std::strcmp(contents, "d") == 0) {
        double value = 0;
        if (sd_bus_message_read(m, "v", "d", &value) > 0)
            return value;
    } else if (std::strcmp(contents, "(ddd)") == 0) {
        Rgb value;
        if (sd_bus_message_read(m, "v", "(ddd)", &value.red, &value.green, &value.blue) > 0)
            return value;
    }
    return std::nullopt;
}

}  // namespace platform
