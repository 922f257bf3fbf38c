// Button backgrounds under the pointer and with the keyboard focus in the
// light look (the dark ones are in button_states_test.cpp).
#include "look_fixture.h"

#include <X11/keysym.h>

#include <map>
#include <optional>

using namespace layout;

namespace {

struct LightStateCase {
    const char* name;
    int tabs;                     // Tab presses first
    std::optional<Target> hover;  // then the pointer rests here
    Target shown;                 // the button whose background changes
    uint32_t rgb;                 // to this
};

// Shows the case by its name in failure messages.
void PrintTo(const LightStateCase& c, std::ostream* os)
{
    *os << c.name;
}

// The background every button shows in the light look when nothing is
// hovered or focused.
uint32_t restingLight(Target target)
{
    return isToolbar(target) ? kLightPalette.buttonFill : kLightPalette.background;
}

}  // namespace

class LightStateTest : public LookTest, public testing::WithParamInterface<LightStateCase> {};

TEST_P(LightStateTest, Backgrounds)
{
    const LightStateCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(launch(withPortal({"--value", "0"}), kLightPalette));
    for (int i = 0; i < c.tabs; ++i)
        x().tapKey(XK_Tab);
    if (c.hover)
        moveTo(*c.hover);

    std::map<Target, uint32_t> expected;
    for (int t = 0; t < kTargetCount; ++t)
        expected[static_cast<Target>(t)] = restingLight(static_cast<Target>(t));
    expected[c.shown] = c.rgb;

    expectBackgrounds(expected, std::string("light backgrounds ") + c.name);
    expectCleanEnd("", "");
}

INSTANTIATE_TEST_SUITE_P(
    PointerAndFocus, LightStateTest,
    testing::Values(
        LightStateCase{"HoverToolbarButton", 0, Target::UpdateAll, Target::UpdateAll,
                       kLightPalette.hoverFill},
        LightStateCase{"HoverDownload", 0, Target::Download2, Target::Download2,
                       kLightPalette.hoverFill},
        LightStateCase{"FocusToolbarButton", 1, std::nullopt, Target::Refresh,
                       kLightPalette.focusFill},
        LightStateCase{"FocusDownload", 5, std::nullopt, Target::Download1,
                       kLightPalette.focusFill},
        LightStateCase{"FocusWinsOverHoverOnToolbarButton", 4, Target::Settings, Target::Settings,
                       kLightPalette.focusFill},
        LightStateCase{"FocusWinsOverHoverOnDownload", 6, Target::Download2, Target::Download2,
                       kLightPalette.focusFill}),
    [](const testing::TestParamInfo<LightStateCase>& c) { return c.param.name; });
