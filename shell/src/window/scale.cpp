#include "window/scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lark::detail {

float monitorFactor(const std::optional<MonitorInfo>& monitor)
{
    if (!monitor || monitor->widthMm <= 0 || monitor->width <= 0)
        return 1;
    if (monitor->widthMm == 60 && monitor->heightMm == 60)
        return 1;
    const double dpi = monitor->width / (monitor->widthMm / 25.4);
    if (dpi < 10 || dpi > 1000)
        return 1;
    return static_cast<float>(std::max(1.0, dpi / 120.0));
}

float displayScale(const std::optional<MonitorInfo>& monitor, float userScale)
{
    const double exact = static_cast<double>(monitorFactor(monitor)) * userScale;
    // The nudge keeps a half that binary floating point stores a hair low
    // (1.15 is 1.1499999...) rounding away from zero as written.
    return static_cast<float>(std::round(exact * 10.0 * (1.0 + 1e-6)) / 10.0);
}

std::optional<MonitorInfo> monitorUnder(std::span<const MonitorInfo> monitors, int x, int y)
{
    for (const MonitorInfo& m : monitors) {
        if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height)
            return m;
    }
    return std::nullopt;
}

float userScaleFrom(const char* value)
{
    if (!value || !*value)
        return 1;
    char* end = nullptr;
    const double v = std::strtod(value, &end);
    if (end == value || *end != '\0' || !std::isfinite(v) || v < 0.1 || v > 10)
        return 1;
    return static_cast<float>(v);
}

int toPixels(float units, float scale)
{
    // Rounded up, but a product that lands a rounding error above a whole
    // number stays that number.
    return static_cast<int>(std::ceil(static_cast<double>(units) * scale - 1e-4));
}

float WindowScale::pixels(double coordinate) const
{
    return static_cast<float>(coordinate * pixelsPerCoordinate);
}

WindowScale x11Scale(const std::optional<MonitorInfo>& monitor, float userScale)
{
    return {displayScale(monitor, userScale), 1};
}

WindowScale waylandScale(float compositorScale, float userScale)
{
    const float compositor = std::isfinite(compositorScale) && compositorScale > 0 ? compositorScale : 1;
    return {userScale, compositor};
}

}  // namespace lark::detail
