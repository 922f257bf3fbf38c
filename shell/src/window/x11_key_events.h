// Key events of the X server described as the desktop's device event
// controller takes them (a11y/key_relay.h): the state the X server gave the
// event (every modifier, AltGr's Mod5 included, and the keyboard group, that
// is the layout in use), the keysym the key gives in that state, and its
// text, the character it types or else the keysym's name ("Tab", "KP_Up",
// "Shift_L"), as screen readers match their commands and echo keys by them.
//
// GLFW reports a key with modifier bits of its own, which carry neither Mod5
// nor the group. The event's own state is noted as Xlib reads the event
// from the X server, and taken when GLFW reports that key.
#pragma once

#include "a11y/key_relay.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

typedef struct _XDisplay Display;

namespace lark::detail {

// X's modifier masks that GLFW's modifier bits stand for, as the X server
// sets them in key events' state.
enum KeyModifier : std::uint32_t {
    kShiftMask = 1u << 0,
    kLockMask = 1u << 1,     // Caps Lock
    kControlMask = 1u << 2,
    kMod1Mask = 1u << 3,     // Alt
    kMod2Mask = 1u << 4,     // Num Lock
    kMod4Mask = 1u << 6,     // Super
};

// The states of the key events read from the X server that GLFW has not
// reported yet, oldest first. GLFW reports the events in the order they
// were read, but not all of them (a release of a key it never saw pressed;
// the release between two auto-repeats, where the server does not mark
// repeats): taking the state of the event GLFW reports drops the older ones
// it skipped. Pure; one thread at a time.
class KeyStateQueue {
public:
    // More are not kept: the oldest go.
    static constexpr std::size_t kMaxNoted = 64;

    // The event of key `keycode` pressed (or repeated) or released with
    // `state` was read.
    void note(unsigned keycode, bool pressed, std::uint32_t state)
    {
        if (noted_.size() == kMaxNoted)
            noted_.pop_front();
        noted_.push_back({keycode, pressed, state});
    }

    // The state of the oldest noted event of key `keycode` pressed or
    // released, the one GLFW reports now; the events noted before it go.
    // nullopt (and none kept) when there is none.
    std::optional<std::uint32_t> take(unsigned keycode, bool pressed)
    {
        while (!noted_.empty()) {
            const Noted n = noted_.front();
            noted_.pop_front();
            if (n.keycode == keycode && n.pressed == pressed)
                return n.state;
        }
        return std::nullopt;
    }

private:
    struct Noted {
        unsigned keycode;
        bool pressed;
        std::uint32_t state;
    };
    std::deque<Noted> noted_;
};

// Notes the state of every key event Xlib reads from `display`, through
// Xlib's conversion hook for the core key events (XESetWireToEvent), for as
// long as it lives. One at a time per process.
//
// Threads: the main thread makes and destroys it and takes the states, as
// GLFW reports keys there. Xlib converts an event, and so runs the hook, on
// whichever thread reads it from the display, under the display's lock: the
// main thread in GLFW's event wait, but also any other thread that calls
// Xlib on GLFW's display. GLFW 3.3.7 and later post an empty event through
// a pipe of their own; before 3.3.7, glfwPostEmptyEvent (by which other
// threads wake the main loop) sent a client message and flushed the display
// on the calling thread, and Xlib's flush reads and converts what the server
// has sent meanwhile. lock_ guards the noted states; the hook takes it
// inside the display's lock, take() alone: never the other way round.
class X11KeyStates {
public:
    explicit X11KeyStates(Display* display);
    // Puts Xlib's own conversion back.
    ~X11KeyStates();
    X11KeyStates(const X11KeyStates&) = delete;
    X11KeyStates& operator=(const X11KeyStates&) = delete;

    // The X server's state for the key event GLFW reports now
    // (KeyStateQueue::take()); nullopt when none was read. Call it for every
    // key event GLFW reports, heard or not, so that the states kept are only
    // those of events still to come: a state left behind would be taken for
    // a later event of the same key. Main thread.
    std::optional<std::uint32_t> take(unsigned keycode, bool pressed);

    // Called by the hook for each key event read; any thread.
    void note(Display* display, unsigned keycode, bool pressed, std::uint32_t state);

private:
    Display* const display_;
    std::mutex lock_;
    KeyStateQueue queue_;  // lock_
};

// The event of the key `keycode` pressed (or repeated) or released with the
// X event state `state` (modifiers and group); the keysym is looked up in
// `display`'s keyboard map in that group and shift level. Main thread
// (Xlib's keyboard map is the display's). Stamped with CLOCK_MONOTONIC
// milliseconds.
a11y::KeyEvent describeKey(Display* display, unsigned keycode, std::uint32_t state, bool pressed);

}  // namespace lark::detail
