/*
 * Settles the window system in two steps without opening a display itself: the environment and
 * GLFW's abilities give a first choice, which is then confirmed or replaced by what the compositor
 * turned out to be.
 */
#include "window/window_system.h"

#include <string_view>

namespace lark::detail {
namespace {

// Tells whether an environment value is set and not empty.
bool named(const char* value)
{
    return value && *value;
}

}  // namespace

WindowSystemChoice chooseWindowSystem(const WindowSystemInputs& inputs)
{
    // A string_view may not be built from a null pointer, so an unset request reads as empty.
    const std::string_view request = inputs.request ? inputs.request : "";
    WindowSystemChoice choice;
    if (request == "x11")
        return choice;
    if (request == "wayland") {
        if (inputs.glfwHasWayland)
            choice.system = WindowSystem::Wayland;
        else
            choice.failure = "LARK_PLATFORM=wayland, but this GLFW has no Wayland support";
        return choice;
    }
    if (named(inputs.waylandDisplay) && inputs.glfwHasWayland) {
        choice.system = WindowSystem::Wayland;
        choice.x11Fallback = named(inputs.display);
    }
    return choice;
}

WindowSystemChoice settleWindowSystem(WindowSystemChoice choice, Compositor compositor)
{
    // A choice that failed earlier still says X11, so it passes here with its failure text intact.
    if (choice.system != WindowSystem::Wayland || compositor == Compositor::Usable)
        return choice;
    // A default choice is X11 with no failure.
    if (choice.x11Fallback)
        return {};
    if (compositor == Compositor::NoSeat)
        choice.failure = "the Wayland compositor offers no seat (no pointer or keyboard)";
    return choice;
}

}  // namespace lark::detail
