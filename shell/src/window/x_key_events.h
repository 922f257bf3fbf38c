// Key events of the X server described as the desktop's device event
// controller takes them (a11y/atspi/device_event_controller.h): the keysym the key gives
// with the modifiers held, and its text, the character it types or else the
// keysym's name ("Tab", "KP_Up", "Shift_L"), as screen readers match their
// commands and echo keys by them.
#pragma once

#include "a11y/atspi/device_event_controller.h"
#include "a11y/key_text.h"

#include <cstdint>
#include <string>

typedef struct _XDisplay Display;

namespace lark::detail {

// X's modifier masks, as the X server sets them in key events' state.
enum KeyModifier : std::uint32_t {
    kShiftMask = 1u << 0,
    kLockMask = 1u << 1,     // Caps Lock
    kControlMask = 1u << 2,
    kMod1Mask = 1u << 3,     // Alt
    kMod2Mask = 1u << 4,     // Num Lock
    kMod4Mask = 1u << 6,     // Super
};

// The event of the key `keycode` pressed (or repeated) or released while the
// modifiers `state` were held, as the X server reports it; the keysym is
// looked up in `display`'s keyboard map. Main thread (Xlib's keyboard map is
// the display's). Stamped with CLOCK_MONOTONIC milliseconds.
a11y::DeviceEvent describeKey(Display* display, unsigned keycode, std::uint32_t state, bool pressed);

}  // namespace lark::detail
