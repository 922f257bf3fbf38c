// A desktop of X11 clients under sway's XWayland (compositor.h), whose
// outputs the test adds and unplugs: the test's own connection to XWayland,
// and each output's monitor as the X clients see it through RandR.
#pragma once

#include "compositor.h"
#include "x_client.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>

namespace e2e {

class XwaylandDesktop {
public:
    // Starts sway with XWayland, its first output X11-1 at width x height,
    // and connects to XWayland; throws std::runtime_error when it cannot.
    XwaylandDesktop(int width, int height);

    Compositor& compositor() { return *compositor_; }
    // The test's connection to XWayland. It outlives XWayland, should sway
    // crash and take it along: its requests then fail, where Xlib's default
    // would end the test's process.
    XClient& x() { return *x_; }
    const std::string& display() const { return compositor_->xwaylandDisplay(); }

    // Adds an output of width x height pixels to the right of the others
    // and waits until XWayland lists it; with `dpi`, the monitor RandR 1.5
    // lists for it has that density (a monitor set on its output, as xrandr
    // --setmonitor does), else XWayland's own (96 dpi). Its name, or nullopt
    // when it did not come.
    std::optional<std::string> addOutput(int width, int height, std::optional<int> dpi);
    // Unplugs the output `name` (one addOutput() added) and waits until
    // XWayland no longer lists it; false when it did not go.
    bool unplug(const std::string& name);
    // Moves the X11 window of process `pid` to the output `name`, as a user
    // does with sway's key binding; false when sway refused.
    bool moveWindow(pid_t pid, const std::string& name);

private:
    // sway's outputs, by name.
    std::set<std::string> outputNames();

    std::unique_ptr<Compositor> compositor_;
    std::unique_ptr<XClient> x_;
    std::set<unsigned long> knownOutputs_;  // RandR outputs already seen
    std::map<std::string, unsigned long> added_;  // RandR's output of each added one
};

}  // namespace e2e
