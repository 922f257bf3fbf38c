// A headless Wayland compositor of the test's own, in a runtime directory of
// its own: sway (wlroots, WLR_BACKENDS=headless, windows floating at the
// size they ask for), mutter (GNOME's, --headless, on a session bus the test
// gives it), weston (headless, with no seat at all) or KWin (Plasma's, on a
// session bus the test gives it, each output a window on an Xvfb of its own:
// KWin's headless backend draws without OpenGL here, and so offers neither
// screenshots nor screen casts, while the X11 one shows its outputs' pixels
// to XGetImage). Or sway with XWayland for X11 clients, each output a window
// on an Xvfb of its own: its outputs can be unplugged there, which sway 1.7's
// headless ones cannot (its headless backend can neither remove nor disable
// an output; 1.10's can).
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

typedef struct _XDisplay Display;

namespace e2e {

enum class CompositorKind { Sway, Mutter, Weston, KWin };

struct CompositorOptions {
    CompositorKind kind = CompositorKind::Sway;
    double scale = 1;                 // sway, KWin: the outputs' scale
    // The output's size: sway's in layout coordinates (its pixels are these
    // times the scale), the others' in pixels.
    int width = 1280, height = 1024;
    int outputs = 1;                  // KWin: how many outputs, side by side
    std::string sessionBus;           // mutter, KWin: its DBUS_SESSION_BUS_ADDRESS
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
    // sway: the whole output, in its pixels, as grim captures it; KWin: its
    // first output still there, as its window on the Xvfb shows it; empty
    // when it cannot.
    Image capture();

    // KWin: its outputs' names (X11-0, X11-1, ...) in order, those still
    // there; and the output `name`'s pixels.
    std::vector<std::string> kwinOutputs();
    Image captureOutput(const std::string& name);
    // sway with XWayland: XWayland's X display (":<n>"), for X11 clients.
    const std::string& xwaylandDisplay() const { return xwaylandDisplay_; }
    // Unplugs the output `name` (not the last one): KWin's and sway with
    // XWayland's (X11-2, ...) as closing its window does, headless sway's
    // through swaymsg (1.10); false when it has no such output.
    bool unplugOutput(const std::string& name);

private:
    // sway with XWayland: waits for sway to name XWayland's display, then
    // starts XWayland and lets the tests' clients in; false when it fails.
    bool startXwayland(std::chrono::milliseconds deadline);
    bool unplugXwaylandOutput(const std::string& name);
    // Runs a tool of the compositor's with the client environment; its
    // standard output, or nullopt when it failed or did not end in time.
    std::optional<std::string> runTool(const std::vector<std::string>& argv,
                                       const std::map<std::string, std::optional<std::string>>& env);

    // KWin: the X window of each output, by name; those still there.
    std::vector<std::pair<std::string, unsigned long>> outputWindows();

    CompositorKind kind_;
    testsupport::TempDir runtime_;
    // KWin's, or sway with XWayland's: its outputs' server.
    std::unique_ptr<testsupport::Xvfb> xvfb_;
    Display* x_ = nullptr;                     // KWin's: the test's connection to its Xvfb
    int outputCount_ = 1;
    // KWin's output windows, by name, as found once all had come.
    std::vector<std::pair<std::string, unsigned long>> kwinWindows_;
    std::string display_;
    std::string swaySocket_;
    std::string xwaylandDisplay_;
    std::unique_ptr<testsupport::Process> process_;
};

}  // namespace e2e
