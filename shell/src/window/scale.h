// The display scale: how many pixels one unit takes on the window's monitor,
// and how the windowing system's window coordinates relate to both.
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

// The monitor under (x, y); nothing where the point is on none.
std::optional<MonitorInfo> monitorUnder(std::span<const MonitorInfo> monitors, int x, int y);

// The user's factor from the LARK_SCALE value: a number from 0.1 to 10, or 1
// when unset, empty or anything else.
float userScaleFrom(const char* value);

// Units to whole pixels, rounded up.
int toPixels(float units, float scale);

// The window's three kinds of coordinates: units (layout), window
// coordinates (the windowing system's sizes and pointer positions) and
// framebuffer pixels.
struct WindowScale {
    float coordinatesPerUnit = 1;   // the display scale on X11; the user's factor on Wayland
    float pixelsPerCoordinate = 1;  // 1 on X11; the compositor's scale on Wayland

    // The scene's scale.
    float pixelsPerUnit() const { return coordinatesPerUnit * pixelsPerCoordinate; }
    // A length in units as window coordinates, rounded up.
    int coordinates(float units) const { return toPixels(units, coordinatesPerUnit); }
    // A window coordinate in framebuffer pixels.
    float pixels(double coordinate) const;

    bool operator==(const WindowScale&) const = default;
};

// On X11 the framebuffer is the window, and the scale is displayScale()'s.
WindowScale x11Scale(const std::optional<MonitorInfo>& monitor, float userScale);

// On Wayland the compositor states each surface's scale, whole or fractional,
// and shows the window at its size in window coordinates; the framebuffer is
// that size times the compositor's scale, so the shell draws at the
// compositor's scale times the user's, exactly (the renderer snaps to whole
// pixels). A scale that is not a positive number counts as 1.
WindowScale waylandScale(float compositorScale, float userScale);

}  // namespace lark::detail
