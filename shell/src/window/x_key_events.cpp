/*
 * Turns a key's code and X state into the event told to assistive technologies, with XKB giving
 * the keysym and keyText() its text.
 */
#include "window/x_key_events.h"

#include "platform/bus_connection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace lark::detail {

a11y::DeviceEvent describeKey(Display* display, unsigned keycode, std::uint32_t state, bool pressed)
{
    a11y::DeviceEvent e;
    e.pressed = pressed;
    e.keycode = keycode;
    e.modifiers = state;
    // CLOCK_MONOTONIC milliseconds, wrapping as X's timestamps do.
    e.timestamp = static_cast<std::int32_t>(static_cast<std::uint32_t>(platform::monotonicUsec() / 1000));
    KeySym keysym = NoSymbol;
    unsigned int consumed = 0;
    // Without a display or a keysym, the event still returns with its code, state and time; keysym
    // and text keep their defaults.
    if (display && XkbLookupKeySym(display, static_cast<KeyCode>(keycode), state, &consumed, &keysym) &&
        keysym != NoSymbol) {
        e.keysym = static_cast<std::int32_t>(keysym);
        const KeyText text = keyText(static_cast<std::uint32_t>(keysym));
        e.text = text.text;
        e.isText = text.isText;
    }
    return e;
}

}  // namespace lark::detail
