// Reading a setting's value out of a portal reply or signal. Touches only the
// message it is given; any thread that owns the message.
#pragma once

#include "appearance_settings.h"

#include <systemd/sd-bus.h>

#include <optional>

namespace platform {

// The value in a message whose next argument is a variant, nested `depth`
// variants deep (a Read reply: 2; a ReadOne reply or a signal: 1), when it is
// a u, b, d or (ddd); nullopt for any other shape.
std::optional<SettingValue> readNestedValue(sd_bus_message* m, int depth);

}  // namespace platform
