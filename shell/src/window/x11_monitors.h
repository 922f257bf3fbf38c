// The monitors of the X display, read by the shell itself, and word of
// their changes.
//
// GLFW reads its monitors anew when RandR tells it that an output changed,
// output by output and CRTC by CRTC, a request each. An output or CRTC that
// goes in between (an output removed under XWayland; XWayland removes it
// even while a client holds a server grab) fails its request, and GLFW
// reads the empty reply without a check (3.3 and 3.4 alike): taking the
// error would turn an exit into a crash. So GLFW is never told: its
// selection of RandR's output change notify on the root is replaced by the
// screen change notify, which GLFW ignores (its list of monitors stays as it
// was at start, and the shell does not use it), and the monitors are read in
// a single request that names no output or CRTC (RandR 1.5's monitors),
// which nothing that goes can fail.
#pragma once

#include "window/scale.h"

#include <algorithm>
#include <span>
#include <vector>

typedef struct _XDisplay Display;

namespace lark::detail {

// A monitor as RandR 1.5 lists it.
struct RandrMonitor {
    int x = 0, y = 0, width = 0, height = 0;  // on the screen, pixels
    int widthMm = 0, heightMm = 0;           // the panel's, as it stands unturned
    bool primary = false;
};

// The monitors as the shell takes them: the primary one first, then the
// others in RandR's order. RandR gives a monitor's millimetres as its panel
// stands unturned and its pixels as shown: where the two lie across each
// other (a landscape panel shown in portrait) the monitor is turned, and its
// millimetres are swapped to match its pixels. Pure.
inline std::vector<MonitorInfo> monitorsFromRandr(std::span<const RandrMonitor> listed)
{
    std::vector<MonitorInfo> out;
    for (const RandrMonitor& m : listed) {
        MonitorInfo info{m.x, m.y, m.width, m.height, m.widthMm, m.heightMm};
        const bool wide = m.width > m.height, tall = m.width < m.height;
        const bool wideMm = m.widthMm > m.heightMm, tallMm = m.widthMm < m.heightMm;
        if ((wide && tallMm) || (tall && wideMm))
            std::swap(info.widthMm, info.heightMm);
        out.insert(m.primary ? out.begin() : out.end(), info);
    }
    return out;
}

// Threads: the main thread only. Xlib converts an event on the thread that
// reads it, and only the main thread reads GLFW's display (other threads
// wake GLFW through a pipe of its own).

// Replaces GLFW's selection of RandR events on `display`'s root (above) and
// notes each screen change notify from now until the display is closed.
// Main thread, once GLFW is up on X11; once per process.
void watchX11Monitors(Display* display);

// Whether a screen change notify has come since the last call. Main thread.
bool x11MonitorsChanged();

// The display's monitors now (monitorsFromRandr); on a server without RandR
// 1.5, the screen as one monitor. Main thread.
std::vector<MonitorInfo> readX11Monitors(Display* display);

}  // namespace lark::detail
