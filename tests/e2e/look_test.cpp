// Light or dark: what the desktop portal answers at start, what it says
// later, a portal that never answers, and the light look at double scale.
#include "look_fixture.h"

#include <vector>

using namespace layout;
using namespace std::chrono_literals;
using e2e::Rect;

namespace {

// What the client finds on its session bus.
enum class Bus {
    None,    // no bus at all: the harness's default address leads nowhere
    Empty,   // a bus without a portal
    Portal,  // a bus with the stand-in portal
};

struct StartCase {
    const char* name;
    Bus bus;
    std::vector<std::string> portalArgs;
    const Palette* expected;
};

// Shows the case by its name in failure messages.
void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

}  // namespace

class StartLookTest : public LookTest, public testing::WithParamInterface<StartCase> {};

TEST_P(StartLookTest, ShowsTheAnsweredVariant)
{
    const StartCase& c = GetParam();
    e2e::AppOptions o = options();
    if (c.bus == Bus::Empty)
        o = withBus();
    else if (c.bus == Bus::Portal)
        o = withPortal(c.portalArgs);
    // Dark until the answer: a light answer shows up in a later frame.
    ASSERT_NO_FATAL_FAILURE(launch(o, *c.expected));
    if (portal_) {
        ASSERT_NO_FATAL_FAILURE(settlePortal());
    }
    // Drawn after every answer was handled: a late switch would show in it.
    EXPECT_TRUE(hoverShows(*c.expected, Target::Download1));
    EXPECT_TRUE(waitForLook(*c.expected, "look after the answer"));
    expectCleanEnd("", "");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StartLookTest,
    testing::Values(
        StartCase{"ZeroIsLight", Bus::Portal, {"--value", "0"}, &kLightPalette},
        StartCase{"OneIsDark", Bus::Portal, {"--value", "1"}, &kDarkPalette},
        StartCase{"TwoIsLight", Bus::Portal, {"--value", "2"}, &kLightPalette},
        StartCase{"OtherNumberIsLight", Bus::Portal, {"--value", "7"}, &kLightPalette},
        // "0" as a string would read as light if strings were taken for numbers.
        StartCase{"StringIsDark", Bus::Portal, {"--string", "0"}, &kDarkPalette},
        StartCase{"MissingKeyIsDark", Bus::Portal, {"--missing"}, &kDarkPalette},
        StartCase{"ReadAnswersWithoutReadOne", Bus::Portal, {"--no-readone", "--value", "0"},
                  &kLightPalette},
        StartCase{"NoPortalIsDark", Bus::Empty, {}, &kDarkPalette},
        StartCase{"NoBusIsDark", Bus::None, {}, &kDarkPalette}),
    [](const testing::TestParamInfo<StartCase>& c) { return c.param.name; });

using LiveLookTest = LookTest;

TEST_F(LiveLookTest, FollowsEveryChangeWithoutARestart)
{
    ASSERT_NO_FATAL_FAILURE(launch(withPortal({"--value", "1"})));
    ASSERT_NO_FATAL_FAILURE(settlePortal());
    ASSERT_TRUE(waitForLook(kDarkPalette, "dark at start"));
    const struct {
        uint32_t value;
        const Palette* shown;
    } kChanges[] = {
        {0, &kLightPalette}, {1, &kDarkPalette}, {7, &kLightPalette}, {1, &kDarkPalette}};
    for (const auto& change : kChanges) {
        ASSERT_TRUE(portal_->set(change.value)) << portal_->errors();
        EXPECT_TRUE(waitForLook(*change.shown, "after set " + std::to_string(change.value)));
    }
    EXPECT_TRUE(app().running());
    expectCleanEnd("", "");
}

TEST_F(LiveLookTest, OtherSettingsChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(launch(withPortal({"--value", "0"}), kLightPalette));
    ASSERT_NO_FATAL_FAILURE(settlePortal());
    // Both signals carry 1, which would mean dark for the colour scheme.
    ASSERT_TRUE(portal_->emitOther()) << portal_->errors();
    EXPECT_TRUE(keepsLook(kLightPalette, 250ms, "light after other settings changed"));
    // Drawn after the signals were handled: a switch would show in it.
    EXPECT_TRUE(hoverShows(kLightPalette, Target::Download2));
    // The colour scheme itself is still followed.
    ASSERT_TRUE(portal_->set(1)) << portal_->errors();
    EXPECT_TRUE(waitForLook(kDarkPalette, "dark after set 1"));
    expectCleanEnd("", "");
}

using SilentPortalTest = LookTest;

TEST_F(SilentPortalTest, WindowOpensDarkServesTapsAndEnds)
{
    ASSERT_NO_FATAL_FAILURE(launch(withPortal({"--silent"})));
    ASSERT_TRUE(portal_->waitForCalls(1)) << portal_->errors();
    for (const auto& call : portal_->calls())
        EXPECT_TRUE(call.starts_with("ignored ")) << call;
    EXPECT_TRUE(waitForLook(kDarkPalette, "dark while the portal keeps silent"));
    tap(Target::Download1);
    EXPECT_EQ(outLines(1), tapLine(Target::Download1));
    tap(Target::About);
    EXPECT_EQ(errLines(1), tapLine(Target::About));
    expectCleanEnd(tapLine(Target::Download1), tapLine(Target::About));
}

using ScaledLookTest = LookTest;

TEST_F(ScaledLookTest, DoubleScaleLightHasATwoPixelSeparator)
{
    auto o = withPortal({"--value", "0"});
    o.env["LARK_SCALE"] = "2";
    ASSERT_NO_FATAL_FAILURE(startWithWindow(o, "Brimlark "));
    const Palette& light = kLightPalette;
    const int width = 2 * kWidth;
    const int height = 2 * kHeight;
    const int inset = 2 * kInset;
    const int separator = 2 * kSeparatorY;
    const struct {
        const char* what;
        Rect area;
        uint32_t rgb;
    } kAreas[] = {
        {"separator", {inset, separator, width - 2 * inset, 2}, light.separator},
        {"left of the separator", {0, separator, inset, 2}, light.background},
        {"right of the separator", {width - inset, separator, inset, 2}, light.background},
        {"above the separator",
         {0, 2 * (kToolbarTop + kRowHeight), width, separator - 2 * (kToolbarTop + kRowHeight)},
         light.background},
        {"below the separator", {0, separator + 2, width, 2 * kRowTops[0] - separator - 2},
         light.background},
        {"top inset", {0, 0, width, inset}, light.background},
        {"gap between rows 1 and 2", {0, 2 * (kRowTops[0] + kRowHeight), width, 8},
         light.background},
        {"below the last row", {0, 2 * kDrawnBottom, width, height - 2 * kDrawnBottom},
         light.background},
    };
    const auto shown = waitForPixels(
        [&](const e2e::Image& image) {
            if (image.width() != width || image.height() != height)
                return false;
            for (const auto& a : kAreas) {
                if (e2e::firstPixelNot(image, a.area, a.rgb))
                    return false;
            }
            return true;
        },
        kPixelDeadline);
    ASSERT_EQ(shown.last.width(), width);
    ASSERT_EQ(shown.last.height(), height);
    for (const auto& a : kAreas)
        EXPECT_TRUE(areaIs(shown.last, a.area, a.rgb, a.what));
    EXPECT_EQ(e2e::runsOf(shown.last, 2 * kFillScanY, light.buttonFill).size(), 4u)
        << "four light toolbar fills";
    expectCleanEnd("", "");
}
