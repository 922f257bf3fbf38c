// Reading the colour-scheme value out of a portal reply or signal. Touches
// only the message it is given; any thread that owns the message.
#pragma once

#include "platform/color_scheme.h"

#include <systemd/sd-bus.h>

namespace platform {

// The uint32 in a message whose next argument is a variant, nested `depth`
// variants deep; nullopt for any other shape.
PortalValue readNestedUint(sd_bus_message* m, int depth);

}  // namespace platform
