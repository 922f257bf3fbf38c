#include "window/x11_monitors.h"

#include <utility>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
// Last: XESetWireToEvent, Xlib's hook for the conversion of events.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace lark::detail {
namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// A screen change notify came; and Xrandr's own conversion of it, which
// the hook wraps. The main thread's.
bool changed = false;
WireToEvent wrappedConversion = nullptr;

// Converts a screen change notify as RandR's library would, then notes it.
// It stays in the queue: it wakes GLFW's wait for events, and GLFW passes
// over an event of the root window.
Bool noteScreenChange(Display* display, XEvent* event, xEvent* wire)
{
    const Bool keep = wrappedConversion ? wrappedConversion(display, event, wire) : False;
    changed = true;
    return keep;
}

// Whether the server's RandR lists monitors (1.5 or later).
bool listsMonitors(Display* display)
{
    int major = 0, minor = 0;
    return XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
}

}  // namespace

void watchX11Monitors(Display* display)
{
    int eventBase = 0, errorBase = 0;
    if (!display || !XRRQueryExtension(display, &eventBase, &errorBase))
        return;
    // Xrandr has made its conversions for this display by now: the one
    // wrapped here is its own. No other thread uses the display yet.
    wrappedConversion = XESetWireToEvent(display, eventBase + RRScreenChangeNotify, noteScreenChange);
    XRRSelectInput(display, DefaultRootWindow(display), RRScreenChangeNotifyMask);
}

bool x11MonitorsChanged()
{
    return std::exchange(changed, false);
}

std::vector<MonitorInfo> readX11Monitors(Display* display)
{
    if (!display)
        return {};
    if (!listsMonitors(display)) {
        const int screen = DefaultScreen(display);
        return {{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen),
                 DisplayWidthMM(display, screen), DisplayHeightMM(display, screen)}};
    }
    int count = 0;
    XRRMonitorInfo* listed = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    std::vector<RandrMonitor> monitors;
    for (int i = 0; listed && i < count; ++i) {
        const XRRMonitorInfo& m = listed[i];
        monitors.push_back({m.x, m.y, m.width, m.height, m.mwidth, m.mheight, m.primary != 0});
    }
    if (listed)
        XRRFreeMonitors(listed);
    return monitorsFromRandr(monitors);
}

}  // namespace lark::detail
