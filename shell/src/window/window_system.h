// Which window system the shell opens its window on, X11 or Wayland: the
// rule alone, apart from GLFW, so that it can be checked without a display.
//
// LARK_PLATFORM chooses: "x11" or "wayland". Unset, empty or any other value
// leaves it to the session: Wayland where WAYLAND_DISPLAY names a compositor
// and the GLFW at hand has Wayland, else X11 (XWayland on a Wayland session).
// The session type (XDG_SESSION_TYPE) is not asked: a compositor nested in an
// X11 session sets WAYLAND_DISPLAY for its clients, and a Wayland session's
// user who unsets WAYLAND_DISPLAY asks for XWayland.
#pragma once

#include <string>

namespace lark::detail {

enum class WindowSystem { X11, Wayland };

// What the rule reads: the environment's values (nullptr when unset) and
// what the GLFW at hand offers.
struct WindowSystemInputs {
    const char* request = nullptr;         // LARK_PLATFORM
    const char* waylandDisplay = nullptr;  // WAYLAND_DISPLAY
    const char* display = nullptr;         // DISPLAY
    bool glfwHasWayland = false;
};

struct WindowSystemChoice {
    WindowSystem system = WindowSystem::X11;
    // Wayland only: X11 is used instead when the compositor turns out to be
    // out of reach or unable to serve a window. Only when the session chose
    // Wayland and DISPLAY names an X server; a request is kept to.
    bool x11Fallback = false;
    // When not empty, no window system can be tried: the diagnostic.
    std::string failure;
};

WindowSystemChoice chooseWindowSystem(const WindowSystemInputs& inputs);

// What the compositor turned out to be when it was asked before GLFW.
enum class Compositor {
    Usable,
    Unreachable,  // no connection: GLFW names the failure itself
    NoSeat,       // no wl_seat, so no input at all; GLFW 3.4 crashes on it
};

// The final choice for a Wayland `choice` once the compositor is known:
// X11 where the choice allows a fallback, else Wayland or a failure.
WindowSystemChoice settleWindowSystem(WindowSystemChoice choice, Compositor compositor);

}  // namespace lark::detail
