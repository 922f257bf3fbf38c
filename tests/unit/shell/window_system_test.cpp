/*
 * Checks the choice between X11 and Wayland in its two steps, each driven by a table of cases.
 * chooseWindowSystem turns the LARK_PLATFORM switch, the two display variables and GLFW's
 * abilities into a system, a permission to fall back and a failure text. settleWindowSystem then
 * takes such a choice with what was found out about the compositor, and may change the system or
 * add a failure. The second table builds its choices by hand, so the steps are tested apart and
 * need no display.
 */
#include "../param_name.h"
#include "window/window_system.h"

#include <gtest/gtest.h>

#include <string>

namespace lark::detail {
namespace {

constexpr auto kX11 = WindowSystem::X11;
constexpr auto kWayland = WindowSystem::Wayland;

struct ChoiceCase {
    // GoogleTest wants the names of a suite's instances unique and made of letters, digits and
    // underscores only.
    std::string name;
    WindowSystemInputs inputs;
    WindowSystem system;
    // Expected only where the session, not the switch, led to Wayland and DISPLAY is non-empty:
    // ":0" with no switch gives true, but "wayland" with the same ":0" gives false.
    bool x11Fallback;
    // Has to be checked beside the system, which doesn't reveal a failure: "wayland" asked of a
    // GLFW without it expects kX11 and a failure text.
    bool fails;
};

class WindowSystemChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(WindowSystemChoiceTest, FollowsTheSwitchThenTheSession)
{
    const ChoiceCase& c = GetParam();
    const WindowSystemChoice choice = chooseWindowSystem(c.inputs);
    EXPECT_EQ(choice.system, c.system);
    EXPECT_EQ(choice.x11Fallback, c.x11Fallback);
    // An empty text means success; streaming it shows the reason when a case fails unexpectedly.
    EXPECT_EQ(!choice.failure.empty(), c.fails) << choice.failure;
}

// Inputs: LARK_PLATFORM, WAYLAND_DISPLAY, DISPLAY, whether GLFW has Wayland.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowSystemChoiceTest,
    testing::Values(
        // The session decides: WAYLAND_DISPLAY alone names a compositor.
        ChoiceCase{"waylandSession", {nullptr, "wayland-0", ":0", true}, kWayland, true, false},
        ChoiceCase{"waylandWithoutXWayland", {nullptr, "wayland-0", nullptr, true}, kWayland,
                   false, false},
        ChoiceCase{"waylandDisplayUnset", {nullptr, nullptr, ":0", true}, kX11, false, false},
        ChoiceCase{"waylandDisplayEmpty", {nullptr, "", ":0", true}, kX11, false, false},
        ChoiceCase{"emptyDisplayIsNoFallback", {nullptr, "wayland-0", "", true}, kWayland, false,
                   false},
        ChoiceCase{"glfwWithoutWayland", {nullptr, "wayland-0", ":0", false}, kX11, false, false},
        ChoiceCase{"nothingAtAll", {nullptr, nullptr, nullptr, true}, kX11, false, false},
        // The switch decides, and is kept to: no fallback.
        ChoiceCase{"askedX11", {"x11", "wayland-0", ":0", true}, kX11, false, false},
        ChoiceCase{"askedX11WithoutDisplay", {"x11", "wayland-0", nullptr, true}, kX11, false,
                   false},
        ChoiceCase{"askedWayland", {"wayland", "wayland-0", ":0", true}, kWayland, false, false},
        ChoiceCase{"askedWaylandUnnamed", {"wayland", nullptr, ":0", true}, kWayland, false,
                   false},
        ChoiceCase{"askedWaylandGlfwLacksIt", {"wayland", "wayland-0", ":0", false}, kX11, false,
                   true},
        // Values it does not know count as unset.
        ChoiceCase{"emptySwitch", {"", "wayland-0", ":0", true}, kWayland, true, false},
        ChoiceCase{"unknownSwitch", {"wayladn", "wayland-0", ":0", true}, kWayland, true, false},
        ChoiceCase{"switchIsCaseSensitive", {"X11", "wayland-0", ":0", true}, kWayland, true,
                   false}),
    paramName<ChoiceCase>);

struct SettleCase {
    std::string name;
    bool x11Fallback;
    Compositor compositor;
    WindowSystem system;
    // NoSeat shows both outcomes: with the fallback the system becomes X11 and no failure is set,
    // without it the system stays Wayland and the failure is set.
    bool fails;
};

class SettleTest : public testing::TestWithParam<SettleCase> {};

TEST_P(SettleTest, FallsBackOnlyWhereAllowed)
{
    const SettleCase& c = GetParam();
    WindowSystemChoice wayland;
    wayland.system = kWayland;
    wayland.x11Fallback = c.x11Fallback;
    const WindowSystemChoice settled = settleWindowSystem(wayland, c.compositor);
    EXPECT_EQ(settled.system, c.system);
    EXPECT_EQ(!settled.failure.empty(), c.fails) << settled.failure;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettleTest,
    testing::Values(
        SettleCase{"usable", true, Compositor::Usable, kWayland, false},
        SettleCase{"unreachableFallsBack", true, Compositor::Unreachable, kX11, false},
        SettleCase{"noSeatFallsBack", true, Compositor::NoSeat, kX11, false},
        // Without a fallback GLFW names an unreachable compositor itself; a
        // compositor without a seat would crash it.
        SettleCase{"unreachableLeftToGlfw", false, Compositor::Unreachable, kWayland, false},
        SettleCase{"noSeatFails", false, Compositor::NoSeat, kWayland, true}),
    paramName<SettleCase>);

// Shares its name with the parameterised fixture without a clash, as those tests are registered
// under Cases/SettleTest.
TEST(SettleTest, LeavesAnX11ChoiceAlone)
{
    // The empty braces give a default choice, so the test also relies on X11 being its system.
    // NoSeat is the answer that makes a Wayland choice without fallback fail.
    const WindowSystemChoice settled = settleWindowSystem({}, Compositor::NoSeat);
    EXPECT_EQ(settled.system, kX11);
    EXPECT_TRUE(settled.failure.empty());
}

}  // namespace
}  // namespace lark::detail
