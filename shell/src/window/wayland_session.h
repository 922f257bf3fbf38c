// The shell at Wayland's edge, around GLFW's start and its event wait: what
// GLFW 3.4 leaves to its user there. Built only with a GLFW that has Wayland
// (LARK_WAYLAND); every function runs on the main thread unless it says
// otherwise.
#pragma once

#include "window/scoped_environment.h"
#include "window/window_system.h"

#include <optional>
#include <string>

namespace lark::detail {

// From now on libwayland's own log lines (a missing XDG_RUNTIME_DIR, a
// protocol error) are kept, not written to standard error; lastWaylandLog()
// shows the latest when the shell fails.
void keepWaylandLog();
std::string lastWaylandLog();

// The compositor's name as libwayland finds it: WAYLAND_DISPLAY, or
// "wayland-0" when that is unset.
std::string waylandDisplayName();

// Connects to the compositor that WAYLAND_DISPLAY names, as GLFW will, and
// asks for its globals: whether it can be reached and has a seat. A
// compositor handed over as WAYLAND_SOCKET counts as usable: probing would
// use up the one connection it gives.
Compositor probeCompositor();

// libdecor set up for GLFW's start, which loads its plugin. While this
// lives, LIBDECOR_PLUGIN_DIR points at the program's own plugin folder, which
// holds libdecor's Cairo plugin alone, so that a GTK plugin installed beside
// it is never loaded: that would bring GTK into the process, and its warnings
// onto standard error, to draw a title bar. Where the folder's plugin is
// missing, libdecor is left out (it would only complain on standard error)
// and the compositor's decorations or GLFW's plain frame serve. A
// LIBDECOR_PLUGIN_DIR of the user's own (not empty) is kept as it is. It
// changes the environment (window/scoped_environment.h): make it while no
// other thread reads it, as the Application is made before the program's
// own threads start. Destroying it puts LIBDECOR_PLUGIN_DIR back as it was,
// so that the program's children do not inherit the shell's choice.
class DecorationsSetting {
public:
    DecorationsSetting();

    // Whether GLFW is to draw the title bar through libdecor.
    bool useLibdecor() const { return useLibdecor_; }

private:
    bool useLibdecor_ = false;
    std::optional<ScopedEnvironment> pluginFolder_;
};

// Whether GLFW's connection to the compositor has failed (the compositor
// died, or ended it over a protocol error), and why: nullopt while it
// works, else the diagnostic's end (window/wayland_failure.h). GLFW itself
// then only asks its windows to close.
// Any thread.
std::optional<std::string> waylandConnectionLoss();

}  // namespace lark::detail
