// Button backgrounds under the pointer and with the keyboard focus.
#include "brimlark_fixture.h"

#include <X11/keysym.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace layout;

namespace {

struct StateCase {
    const char* name;
    int tabs;                      // Tab presses first
    std::optional<Target> hover;   // then the pointer rests here
    std::map<Target, uint32_t> expected;
};

// Shows the case by its name in failure messages.
void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

// The colour at (x, y) for a message, or "outside" when the image ends before.
std::string colourAt(const e2e::Image& image, int x, int y)
{
    return image.contains(x, y) ? e2e::hexColour(image.at(x, y)) : "outside";
}

// The background every button shows when nothing is hovered or focused.
uint32_t restingBackground(Target target)
{
    return isToolbar(target) ? kButtonFill : kBackground;
}

}  // namespace

class ButtonStateTest : public BrimlarkTest, public testing::WithParamInterface<StateCase> {};

TEST_P(ButtonStateTest, Backgrounds)
{
    const StateCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(launch());
    for (int i = 0; i < c.tabs; ++i)
        x().tapKey(XK_Tab);
    if (c.hover)
        moveTo(*c.hover);

    // Every button not named in the case keeps its resting background.
    std::map<Target, uint32_t> expected;
    for (int t = 0; t < kTargetCount; ++t)
        expected[static_cast<Target>(t)] = restingBackground(static_cast<Target>(t));
    for (const auto& [target, rgb] : c.expected)
        expected[target] = rgb;

    expectBackgrounds(expected, std::string("backgrounds ") + c.name);
    expectCleanEnd("", "");
}

INSTANTIATE_TEST_SUITE_P(
    PointerAndFocus, ButtonStateTest,
    testing::Values(
        StateCase{"HoverToolbarButton", 0, Target::UpdateAll, {{Target::UpdateAll, kHoverFill}}},
        StateCase{"HoverDownload", 0, Target::Download2, {{Target::Download2, kHoverFill}}},
        StateCase{"FocusFirstButton", 1, std::nullopt, {{Target::Refresh, kFocusFill}}},
        StateCase{"FocusDownload", 5, std::nullopt, {{Target::Download1, kFocusFill}}},
        StateCase{"FocusWinsOverHover", 4, Target::Settings, {{Target::Settings, kFocusFill}}},
        StateCase{"FocusAndHoverOnDifferentButtons", 6, Target::Download3,
                  {{Target::Download2, kFocusFill}, {Target::Download3, kHoverFill}}}),
    [](const testing::TestParamInfo<StateCase>& c) { return c.param.name; });

using ButtonStateChangeTest = BrimlarkTest;

TEST_F(ButtonStateChangeTest, HoverEndsWhenThePointerLeaves)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const auto p = backgroundPoint(found_, Target::Download1);
    moveTo(Target::Download1);
    auto shown = waitForPixels([&](const e2e::Image& i) { return i.at(p.x, p.y) == kHoverFill; },
                               kPixelDeadline);
    ASSERT_TRUE(imageCheck(shown.met, shown.last, "Download 1 hovered"));
    parkPointer();
    shown = waitForPixels([&](const e2e::Image& i) { return i.at(p.x, p.y) == kBackground; },
                          kPixelDeadline);
    EXPECT_TRUE(imageCheck(shown.met, shown.last, "Download 1 flat again"));
    expectCleanEnd("", "");
}

TEST_F(ButtonStateChangeTest, HoverAndTapFollowAResizeUnderAStillPointer)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    // The pointer rests on Settings; widening the window by the distance
    // between About and Settings brings About under it.
    const auto settings = backgroundPoint(found_, Target::Settings);
    const auto about = backgroundPoint(found_, Target::About);
    const int shift = settings.x - about.x;
    moveTo(Target::Settings);
    auto shown = waitForPixels(
        [&](const e2e::Image& i) { return i.at(settings.x, settings.y) == kHoverFill; },
        kPixelDeadline);
    ASSERT_TRUE(imageCheck(shown.met, shown.last, "Settings hovered"));

    x().resize(window(), kWidth + shift, kHeight);
    shown = waitForPixels(
        [&](const e2e::Image& i) {
            return i.width() == kWidth + shift && i.at(about.x + shift, about.y) == kHoverFill &&
                   i.at(settings.x + shift, settings.y) == kButtonFill;
        },
        kPixelDeadline);
    EXPECT_TRUE(imageCheck(shown.met, shown.last,
                           "About hovered under the pointer, Settings moved on and flat"))
        << "About " << colourAt(shown.last, about.x + shift, about.y) << ", Settings "
        << colourAt(shown.last, settings.x + shift, settings.y);

    // A click where the pointer rests, without moving it, taps About.
    x().pressButton(1);
    x().releaseButton(1);
    EXPECT_EQ(errLines(1), tapLine(Target::About));
    expectCleanEnd("", tapLine(Target::About));
}
