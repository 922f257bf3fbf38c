// What a launcher hands a program it starts for the launch's startup
// notification (the "busy" feedback, and the right to take the focus for
// the user's click or key that launched it): the freedesktop
// startup-notification id on X11 (DESKTOP_STARTUP_ID) or the
// xdg_activation_v1 token on Wayland (XDG_ACTIVATION_TOKEN). Debian 13's GIO
// sets both to the same; launchers made for X11, and Debian 12's GIO (GLib
// 2.74), set DESKTOP_STARTUP_ID alone, which on a Wayland session carries
// the token. Pure rules, built with every GLFW;
// window/x11_startup_notification.h and window/wayland_activation.h use them
// with the window.
#pragma once

#include "window/window_system.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace lark::detail {

struct LaunchHandover {
    std::optional<std::string> startupId;        // X11; nullopt when unset or empty
    std::optional<std::string> activationToken;  // Wayland; nullopt when unset or empty
};

// Reads both variables and takes them out of the environment, so that the
// program's children do not answer for a launch that is not theirs. It
// changes the environment, which no other thread may read at the same time
// (window/scoped_environment.h): the Application calls it as it is made,
// before any other thread exists.
LaunchHandover takeLaunchHandover();

// The launch's id for a window on `system`: on X11 the startup id; on
// Wayland the activation token, or the startup id where there is no token
// (as GTK takes it). nullopt when the launcher handed neither over.
std::optional<std::string> launchIdFor(WindowSystem system, const LaunchHandover& handover);

// The startup-notification message that ends the launch `id`:
// "remove: ID=<id>" with the id's spaces, quotes and backslashes escaped by
// a backslash, and the closing NUL byte.
std::string startupRemoveMessage(const std::string& id);

// `message` as the client messages that carry it: 20 bytes each, the last
// padded with NUL bytes. The first goes as _NET_STARTUP_INFO_BEGIN, the rest
// as _NET_STARTUP_INFO.
std::vector<std::array<char, 20>> startupMessagePieces(const std::string& message);

}  // namespace lark::detail
