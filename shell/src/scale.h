// The display scale: how many pixels one unit takes on the window's monitor.
#pragma once

#include <optional>
#include <span>

namespace lark::detail {

// A monitor as the windowing system reports it (pixels and millimetres).
struct MonitorInfo {
    int x = 0, y = 0;                // position on the virtual screen, pixels
    int width = 0, height = 0;       // current video mode, pixels
    int widthMm = 0, heightMm = 0;   // physical size
};

// The monitor's own factor: its density (horizontal pixels per inch of
// physical width) over 120, at least 1. It is 1 for a monitor that reports
// 60x60 mm (a placeholder some drivers use), a density below 10 or above 1000
// dpi, and for no monitor at all.
float monitorFactor(const std::optional<MonitorInfo>& monitor);

// monitorFactor times the user's factor, rounded to one decimal place with
// halves away from zero.
float displayScale(const std::optional<MonitorInfo>& monitor, float userScale);

// The monitor under (x, y), else the primary one (index 0), else nothing.
std::optional<MonitorInfo> monitorAt(std::span<const MonitorInfo> monitors, int x, int y);

// The user's factor from the LARK_SCALE value: a number from 0.1 to 10, or 1
// when unset, empty or anything else.
float userScaleFrom(const char* value);

// Units to whole pixels, rounded up.
int toPixels(float units, float scale);

}  // namespace lark::detail
