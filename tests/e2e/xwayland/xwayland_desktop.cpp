/*
 * Changes sway's outputs for a test and waits until the X side has followed. Each added output has
 * two identities: the name sway gives it, read through swaymsg, and the RandR id XWayland gives
 * it, read over the test's own X connection. addOutput() finds both by comparing with what was
 * there before and stores the pair in added_, from which unplug() learns which RandR output has to
 * disappear. Since the new output is found by difference, outputs must be added one at a time.
 */
#include "xwayland_desktop.h"

#include "process.h"

#include <regex>
#include <stdexcept>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace e2e {

using namespace std::chrono_literals;

namespace {

// Holds for each wait by itself: addOutput() with a dpi has three in a row, so its waits can take
// up to 30 seconds together.
constexpr auto kOutputDeadline = 10000ms;

struct RandrOutput {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;  // its CRTC's
};

// The RandR outputs of the display that show something (have a CRTC).
std::vector<RandrOutput> shownOutputs(Display* display)
{
    std::vector<RandrOutput> shown;
    // The "Current" request returns what the server already knows without probing the hardware
    // again, which suits callers that poll every 20 ms.
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!resources)
        return shown;
    for (int i = 0; i < resources->noutput; ++i) {
        // An output may go between two requests: its reply is then empty
        // (the test's error handler keeps the error).
        XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (!output)
            continue;
        // An output without a CRTC is listed but shows nothing, and has no position or size to
        // report.
        if (output->crtc) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc)) {
                shown.push_back({resources->outputs[i], crtc->x, crtc->y, static_cast<int>(crtc->width),
                                 static_cast<int>(crtc->height)});
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return shown;
}

// Sets a monitor of `dpi` on `output`, named `name`, as xrandr --setmonitor
// does; it stands for the output's own in RandR 1.5's list of monitors.
void setMonitor(Display* display, const RandrOutput& output, const std::string& name, int dpi)
{
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 1);
    monitor->name = XInternAtom(display, name.c_str(), False);
    monitor->x = output.x;
    monitor->y = output.y;
    monitor->width = output.width;
    monitor->height = output.height;
    // Clients derive the density from the size in millimetres, so it is computed back from the dpi
    // at 25.4 mm to the inch, rounded to the nearest. At 192 dpi, 1920 pixels give 254 mm, and
    // 1200 pixels give 158.75, rounded to 159.
    monitor->mwidth = static_cast<int>(output.width * 25.4 / dpi + 0.5);
    monitor->mheight = static_cast<int>(output.height * 25.4 / dpi + 0.5);
    monitor->outputs[0] = output.id;
    XRRSetMonitor(display, DefaultRootWindow(display), monitor);
    XRRFreeMonitors(monitor);
    // The round trip makes sure the server has handled the request before the caller starts to
    // look for the monitor.
    XSync(display, False);
}

// Whether RandR lists the monitor `name` among the active ones.
bool listsMonitor(Display* display, const std::string& name)
{
    const Atom wanted = XInternAtom(display, name.c_str(), False);
    int count = 0;
    // True asks for active monitors only. When the request fails there is no list, the loop does
    // not run and the answer is false.
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || monitors[i].name == wanted;
    if (monitors)
        XRRFreeMonitors(monitors);
    return found;
}

// Lets a connection whose server has gone fail its requests from now on,
// instead of ending the process (Xlib's default for both).
int keepLostConnection(Display*)
{
    // Returning is not enough alone: Xlib then calls the display's exit handler, whose default
    // ends the process, so goOnWithoutConnection() has to be set as well.
    return 0;
}
void goOnWithoutConnection(Display*, void*) {}

}  // namespace

XwaylandDesktop::XwaylandDesktop(int width, int height)
{
    CompositorOptions options;
    options.xwayland = true;
    options.width = width;
    options.height = height;
    compositor_ = std::make_unique<Compositor>(options);
    // The display's name comes from the compositor, which must be up first. Members are destroyed
    // in reverse order, so this connection closes before sway ends.
    x_ = std::make_unique<XClient>(display());
    XSetIOErrorHandler(keepLostConnection);
    XSetIOErrorExitHandler(x_->display(), goOnWithoutConnection, nullptr);
    // The outputs sway starts with count as known, or addOutput() could take the first one for the
    // new one when both have the same size.
    for (const RandrOutput& output : shownOutputs(x_->display()))
        knownOutputs_.insert(output.id);
}

std::set<std::string> XwaylandDesktop::outputNames()
{
    std::set<std::string> names;
    const auto outputs = compositor_->swaymsg({"-t", "get_outputs", "-r"});
    if (!outputs)
        return names;
    // Matches the quoted key in the raw JSON, so a longer key that merely ends in "name" does not
    // count. It is static because the pattern is used on every poll.
    static const std::regex name("\"name\": *\"([^\"]+)\"");
    for (std::sregex_iterator i(outputs->begin(), outputs->end(), name), end; i != end; ++i)
        names.insert((*i)[1]);
    return names;
}

std::optional<std::string> XwaylandDesktop::addOutput(int width, int height, std::optional<int> dpi)
{
    // Must be read before create_output: the new output is the name that is missing from this set.
    const auto before = outputNames();
    if (!compositor_->swaymsg({"create_output"}))
        return std::nullopt;
    std::string added;
    testsupport::waitUntil(
        [&] {
            for (const std::string& name : outputNames()) {
                if (!before.count(name))
                    added = name;
            }
            return !added.empty();
        },
        kOutputDeadline, 20ms);
    if (added.empty() ||
        !compositor_->swaymsg({"output", added, "resolution",
                               std::to_string(width) + "x" + std::to_string(height)}))
        return std::nullopt;
    // XWayland's output for it: the one not seen before, once at its size.
    std::optional<RandrOutput> output;
    // The position and size found here are what setMonitor() copies, so an output still at another
    // size is passed over until the resolution has reached XWayland.
    testsupport::waitUntil(
        [&] {
            for (const RandrOutput& o : shownOutputs(x_->display())) {
                if (!knownOutputs_.count(o.id) && o.width == width && o.height == height)
                    output = o;
            }
            return output.has_value();
        },
        kOutputDeadline, 20ms);
    if (!output)
        return std::nullopt;
    // Keeps the next call from matching this output again when it asks for the same size.
    knownOutputs_.insert(output->id);
    added_[added] = output->id;
    if (dpi) {
        // Built on sway's name to keep the monitors apart: output X11-2 gets DENSE-X11-2.
        const std::string monitor = "DENSE-" + added;
        setMonitor(x_->display(), *output, monitor, *dpi);
        if (!testsupport::waitUntil([&] { return listsMonitor(x_->display(), monitor); },
                                    kOutputDeadline, 20ms))
            return std::nullopt;
    }
    return added;
}

bool XwaylandDesktop::unplug(const std::string& name)
{
    const auto output = added_.find(name);
    // An output that addOutput() did not add, such as the first one, is refused before sway is
    // asked.
    if (output == added_.end() || !compositor_->unplugOutput(name))
        return false;
    // Copied out because erase() invalidates the iterator, while the wait below still needs the
    // id.
    const unsigned long id = output->second;
    added_.erase(output);
    return testsupport::waitUntil(
        [&] {
            for (const RandrOutput& o : shownOutputs(x_->display())) {
                if (o.id == id)
                    return false;
            }
            return true;
        },
        kOutputDeadline, 20ms);
}

bool XwaylandDesktop::moveWindow(pid_t pid, const std::string& name)
{
    // The result tells that sway took the command, not that the window has been redrawn; a caller
    // that needs the new scale has to wait for it.
    return compositor_
        ->swaymsg({"[pid=" + std::to_string(pid) + "]", "move", "container", "to", "output", name})
        .has_value();
}

}  // namespace e2e
