#include "window/x11_key_events.h"

#include "a11y/key_text.h"

#include "platform/bus_connection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // XESetWireToEvent: Xlib's hook for the conversion of events

namespace lark::detail {
namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// The instance noting now and the conversions it wraps, by event type:
// written by the main thread only while the hook is not set (before it is
// set and after it is taken off, each under the display's lock), so the hook
// reads them on any thread.
X11KeyStates* noting = nullptr;
WireToEvent wrappedPress = nullptr;
WireToEvent wrappedRelease = nullptr;

// Converts a key event as Xlib would, then notes its state.
Bool noteKeyEvent(Display* display, XEvent* event, xEvent* wire)
{
    const bool pressed = (wire->u.u.type & 0x7f) == KeyPress;
    const WireToEvent convert = pressed ? wrappedPress : wrappedRelease;
    const Bool keep = convert(display, event, wire);
    if (keep && noting && (event->type == KeyPress || event->type == KeyRelease))
        noting->note(display, event->xkey.keycode, event->type == KeyPress, event->xkey.state);
    return keep;
}

}  // namespace

X11KeyStates::X11KeyStates(Display* display) : display_(display)
{
    if (!display_ || noting)
        return;
    noting = this;
    wrappedPress = XESetWireToEvent(display_, KeyPress, noteKeyEvent);
    wrappedRelease = XESetWireToEvent(display_, KeyRelease, noteKeyEvent);
}

X11KeyStates::~X11KeyStates()
{
    if (noting != this)
        return;
    XESetWireToEvent(display_, KeyPress, wrappedPress);
    XESetWireToEvent(display_, KeyRelease, wrappedRelease);
    noting = nullptr;
}

std::optional<std::uint32_t> X11KeyStates::take(unsigned keycode, bool pressed)
{
    const std::lock_guard<std::mutex> hold(lock_);
    return queue_.take(keycode, pressed);
}

void X11KeyStates::note(Display* display, unsigned keycode, bool pressed, std::uint32_t state)
{
    if (display != display_)
        return;
    const std::lock_guard<std::mutex> hold(lock_);
    queue_.note(keycode, pressed, state);
}

a11y::KeyEvent describeKey(Display* display, unsigned keycode, std::uint32_t state, bool pressed)
{
    a11y::KeyEvent e;
    e.pressed = pressed;
    e.keycode = keycode;
    e.modifiers = state;
    // CLOCK_MONOTONIC milliseconds, wrapping as X's timestamps do.
    e.timestamp = static_cast<std::int32_t>(static_cast<std::uint32_t>(platform::monotonicUsec() / 1000));
    KeySym keysym = NoSymbol;
    unsigned int consumed = 0;
    // XKB reads the group from the state's bits 13-14 and the shift level
    // from its modifiers.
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
