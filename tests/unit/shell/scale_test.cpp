#include "../param_name.h"
#include "window/scale.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace lark::detail {
namespace {

// A monitor `pixels` wide whose physical width gives `dpi`.
MonitorInfo monitorAtDpi(int pixels, double dpi)
{
    MonitorInfo m;
    m.width = pixels;
    m.height = pixels * 10 / 16;
    m.widthMm = static_cast<int>(pixels / dpi * 25.4 + 0.5);
    m.heightMm = static_cast<int>(m.height / dpi * 25.4 + 0.5);
    return m;
}

struct ScaleCase {
    std::string name;
    std::optional<MonitorInfo> monitor;
    float userScale;
    float expected;
};

class DisplayScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(DisplayScale, FollowsTheRule)
{
    const ScaleCase& c = GetParam();
    EXPECT_FLOAT_EQ(displayScale(c.monitor, c.userScale), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayScale,
    testing::Values(
        ScaleCase{"dpi96", monitorAtDpi(1920, 96), 1, 1.0f},   // 0.8, at least 1
        ScaleCase{"dpi120", monitorAtDpi(1920, 120), 1, 1.0f},
        ScaleCase{"dpi192", monitorAtDpi(3840, 192), 1, 1.6f},
        ScaleCase{"dpi240", monitorAtDpi(3840, 240), 1, 2.0f},
        ScaleCase{"placeholder60x60mm", MonitorInfo{0, 0, 3840, 2160, 60, 60}, 1, 1.0f},
        ScaleCase{"only60mmWide", MonitorInfo{0, 0, 1200, 800, 60, 40}, 1, 4.2f},  // 508 dpi
        ScaleCase{"dpi5", MonitorInfo{0, 0, 100, 100, 508, 508}, 1, 1.0f},
        ScaleCase{"dpi2000", MonitorInfo{0, 0, 3937, 2000, 50, 25}, 1, 1.0f},
        ScaleCase{"noPhysicalSize", MonitorInfo{0, 0, 1920, 1080, 0, 0}, 1, 1.0f},
        ScaleCase{"noMonitor", std::nullopt, 1, 1.0f},
        ScaleCase{"noMonitorUser2", std::nullopt, 2, 2.0f},
        ScaleCase{"dpi96User2", monitorAtDpi(1920, 96), 2, 2.0f},
        ScaleCase{"dpi192User1_5", monitorAtDpi(3840, 192), 1.5f, 2.4f},
        // Halves go away from zero, also where binary floating point stores
        // them a hair low.
        ScaleCase{"half1_15", MonitorInfo{0, 0, 1380, 800, 254, 150}, 1, 1.2f},   // 138 dpi
        ScaleCase{"half1_25", MonitorInfo{0, 0, 1500, 800, 254, 150}, 1, 1.3f},   // 150 dpi
        ScaleCase{"half1_05", MonitorInfo{0, 0, 1260, 800, 254, 150}, 1, 1.1f},   // 126 dpi
        ScaleCase{"belowHalf", MonitorInfo{0, 0, 1379, 800, 254, 150}, 1, 1.1f},  // 137.9 dpi
        ScaleCase{"user0_75", std::nullopt, 0.75f, 0.8f},
        ScaleCase{"user1_45", std::nullopt, 1.45f, 1.5f}),
    paramName<ScaleCase>);

TEST(DisplayScale, PixelsAreUnitsTimesScaleRoundedUp)
{
    EXPECT_EQ(toPixels(900, 1), 900);
    EXPECT_EQ(toPixels(600, 1), 600);
    EXPECT_EQ(toPixels(900, 1.6f), 1440);
    EXPECT_EQ(toPixels(600, 1.6f), 960);
    EXPECT_EQ(toPixels(900, 2), 1800);
    EXPECT_EQ(toPixels(425.3f, 1), 426);
    EXPECT_EQ(toPixels(168.1f, 1.5f), 253);  // 252.15
    EXPECT_EQ(toPixels(0, 2), 0);
}

// Off every monitor (where the one it was on has just gone) there is none:
// the window keeps its scale until the window manager places it.
TEST(DisplayScale, MonitorUnderTheCentre)
{
    const std::vector<MonitorInfo> monitors = {
        {0, 0, 1920, 1080, 508, 286},       // primary, 96 dpi
        {1920, 0, 3840, 2160, 508, 286}};   // to its right, 192 dpi
    EXPECT_EQ(monitorUnder(monitors, 100, 100)->x, 0);
    EXPECT_EQ(monitorUnder(monitors, 2500, 100)->x, 1920);
    EXPECT_EQ(monitorUnder(monitors, 1920, 0)->x, 1920);  // left edge belongs to the right one
    EXPECT_EQ(monitorUnder(monitors, 1919, 1079)->x, 0);
    EXPECT_FALSE(monitorUnder(monitors, 1000, 1080).has_value());  // below the shorter one
    EXPECT_FALSE(monitorUnder(monitors, -50, 5000).has_value());
    EXPECT_FALSE(monitorUnder({}, 0, 0).has_value());
}

TEST(DisplayScale, UserScaleSetting)
{
    EXPECT_FLOAT_EQ(userScaleFrom(nullptr), 1);
    EXPECT_FLOAT_EQ(userScaleFrom(""), 1);
    EXPECT_FLOAT_EQ(userScaleFrom("2"), 2);
    EXPECT_FLOAT_EQ(userScaleFrom("1.5"), 1.5f);
    EXPECT_FLOAT_EQ(userScaleFrom("0.1"), 0.1f);
    EXPECT_FLOAT_EQ(userScaleFrom("10"), 10);
    for (const char* bad : {"0", "-1", "11", "abc", "2x", "nan", "inf", " "})
        EXPECT_FLOAT_EQ(userScaleFrom(bad), 1) << bad;
}

// Where the compositor states the scale, window coordinates are the units
// times the user's factor whatever the compositor's scale, and the framebuffer
// is the coordinates times the compositor's scale: pixels per unit, exactly.
struct WaylandCase {
    std::string name;
    float compositor;
    float user;
    float pixelsPerUnit;
    int coordinatesOf900;
    float pixelsOfCoordinate100;
};

class WaylandScale : public testing::TestWithParam<WaylandCase> {};

TEST_P(WaylandScale, CompositorTimesUser)
{
    const WaylandCase& c = GetParam();
    const WindowScale scale = waylandScale(c.compositor, c.user);
    EXPECT_FLOAT_EQ(scale.pixelsPerUnit(), c.pixelsPerUnit);
    EXPECT_EQ(scale.coordinates(900), c.coordinatesOf900);
    EXPECT_FLOAT_EQ(scale.pixels(100), c.pixelsOfCoordinate100);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaylandScale,
    testing::Values(
        WaylandCase{"scale1", 1, 1, 1, 900, 100},
        WaylandCase{"scale2", 2, 1, 2, 900, 200},
        WaylandCase{"fractional1_5", 1.5f, 1, 1.5f, 900, 150},
        WaylandCase{"fractional1_25", 1.25f, 1, 1.25f, 900, 125},  // not rounded to 1.3
        WaylandCase{"user2", 1, 2, 2, 1800, 100},
        WaylandCase{"both", 1.5f, 1.45f, 2.175f, 1305, 150},
        WaylandCase{"noScaleYet", 0, 1, 1, 900, 100},
        WaylandCase{"nan", std::numeric_limits<float>::quiet_NaN(), 1, 1, 900, 100}),
    paramName<WaylandCase>);

TEST(WaylandScale, ACompositorScaleChangeKeepsTheWindowCoordinates)
{
    for (const float compositor : {1.0f, 1.25f, 1.5f, 2.0f, 3.0f})
        EXPECT_EQ(waylandScale(compositor, 1.3f).coordinates(425.3f), 553) << compositor;
}

TEST(X11Scale, TheFramebufferIsTheWindow)
{
    const WindowScale scale = x11Scale(monitorAtDpi(3840, 192), 1);
    EXPECT_FLOAT_EQ(scale.pixelsPerUnit(), 1.6f);
    EXPECT_EQ(scale.coordinates(900), 1440);
    EXPECT_FLOAT_EQ(scale.pixels(100), 100);
}

}  // namespace
}  // namespace lark::detail
