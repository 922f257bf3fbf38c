// The launch's activation on Wayland, for the first window the program
// shows: the window asks the compositor to activate it with the
// xdg_activation_v1 token that the launcher handed over, which ends the
// launch's startup feedback and gives the window the focus where the
// compositor grants it (the launcher's token stands for the user's click or
// key). Without a token the window activates nothing: the compositor decides
// alone. Built only with a GLFW that has Wayland (LARK_WAYLAND); main
// thread.
#pragma once

#include <string>

struct GLFWwindow;

namespace lark::detail {

class WaylandGlobals;

// Activates `window`'s surface with `token`; nothing where the compositor
// has no xdg_activation_v1.
void activateWithToken(const WaylandGlobals& globals, GLFWwindow* window, const std::string& token);

}  // namespace lark::detail
