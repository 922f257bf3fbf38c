/*
 * Sends the launcher's token to the compositor for a window's surface, or does nothing when the
 * protocol or the surface is absent.
 */
#include "window/wayland_activation.h"

#include "window/wayland_globals.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WAYLAND
#include <GLFW/glfw3native.h>
#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"

namespace lark::detail {

void activateWithToken(const WaylandGlobals& globals, GLFWwindow* window, const std::string& token)
{
    wl_surface* surface = glfwGetWaylandWindow(window);
    if (!globals.activation() || !surface)
        return;
    xdg_activation_v1_activate(globals.activation(), token.c_str(), surface);
    // The request only sits in libwayland's buffer until a flush sends it.
    wl_display_flush(globals.display());
}

}  // namespace lark::detail
