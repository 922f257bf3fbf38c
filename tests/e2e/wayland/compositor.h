// A headless Wayland compositor of the test's own, in a runtime directory of
// its own: sway (wlroots, WLR_BACKENDS=headless, windows floating at the
// size they ask for), mutter (GNOME's, --headless, on a session bus the test
// gives it) or weston (headless, with no seat at all). Or sway with XWayland
// for X11 clients, each output a window on an Xvfb of its own: its outputs
// can be unplugged there, which sway 1.7's headless ones cannot (its
// headless backend can neither remove nor disable an output; 1.10's can).
#pragma once

#include "image.h"
#include "process.h"
#include "temp_dir.h"
#include "xvfb.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

enum class CompositorKind { Sway, Mutter, Weston };

struct CompositorOptions {
    CompositorKind kind = CompositorKind::Sway;
    double scale = 1;                 // sway: the output's scale
    // The output's size: sway's in layout coordinates (its pixels are these
    // times the scale), the others' in pixels.
    int width = 1280, height = 1024;
    std::string sessionBus;           // mutter: its DBUS_SESSION_BUS_ADDRESS
    std::string debugTopics;          // mutter: MUTTER_DEBUG, what its log tells
    // sway: with XWayland, on the X11 backend (above). The first output is
    // X11-1, at width x height; X11 windows float too.
    bool xwayland = false;
    std::chrono::milliseconds startDeadline{20000};
};

class Compositor {
public:
    // Starts the compositor and waits for its socket (and, for sway, its IPC
    // socket); throws std::runtime_error with what it wrote when it does not
    // come up.
    explicit Compositor(const CompositorOptions& options);
    ~Compositor();  // stops it (SIGTERM, then SIGKILL) and reaps it
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    const std::string& runtimeDir() const { return runtime_.path(); }
    // The socket's name, for WAYLAND_DISPLAY beside XDG_RUNTIME_DIR.
    const std::string& display() const { return display_; }
    // XDG_RUNTIME_DIR and WAYLAND_DISPLAY, for a client of this compositor.
    std::map<std::string, std::optional<std::string>> clientEnv() const;
    pid_t pid() const { return process_->pid(); }
    bool running() { return process_->running(); }
    // What it wrote, for failure messages.
    std::string log() const { return process_->out() + process_->err(); }

    // Kills it with SIGKILL, as a crash would.
    void kill();

    // sway: runs swaymsg with `args`; its standard output, or nullopt when it
    // failed.
    std::optional<std::string> swaymsg(const std::vector<std::string>& args);
    // sway: the whole output, in its pixels, as grim captures it; empty when
    // it cannot.
    Image capture();

    // sway with XWayland: XWayland's X display (":<n>"), for X11 clients.
    const std::string& xwaylandDisplay() const { return xwaylandDisplay_; }
    // sway with XWayland: unplugs the output `name` (X11-2, ...), as closing
    // its window does; false when it has no such output.
    bool unplugOutput(const std::string& name);

private:
    // sway with XWayland: waits for sway to name XWayland's display, then
    // starts XWayland and lets the tests' clients in; false when it fails.
    bool startXwayland(std::chrono::milliseconds deadline);
    // Runs a tool of the compositor's with the client environment; its
    // standard output, or nullopt when it failed or did not end in time.
    std::optional<std::string> runTool(const std::vector<std::string>& argv,
                                       const std::map<std::string, std::optional<std::string>>& env);

    CompositorKind kind_;
    testsupport::TempDir runtime_;
    std::string display_;
    std::string swaySocket_;
    std::unique_ptr<testsupport::Xvfb> xvfb_;  // sway with XWayland: its outputs' server
    std::string xwaylandDisplay_;
    std::unique_ptr<testsupport::Process> process_;
};

}  // namespace e2e
