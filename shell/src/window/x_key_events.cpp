#include "window/x_key_events.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <ctime>

namespace lark::detail {
namespace {

// Reads CLOCK_MONOTONIC in milliseconds, wrapping as X's timestamps do.
std::int32_t nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

}  // namespace

a11y::DeviceEvent describeKey(Display* display, unsigned keycode, std::uint32_t state, bool pressed)
{
    a11y::DeviceEvent e;
    e.pressed = pressed;
    e.keycode = keycode;
    e.modifiers = state;
    e.timestamp = nowMs();
    KeySym keysym = NoSymbol;
    unsigned int consumed = 0;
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
