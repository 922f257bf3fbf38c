// The whole window's tree, laid out, recorded and driven without a display.
#include "../param_name.h"
#include "widgets/scene.h"
#include "window_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lark::detail {
namespace {

using namespace std::chrono_literals;

constexpr Color kDarkButton = Color::rgba(0x28292eff);
constexpr Color kDarkHover = Color::rgba(0x34353aff);
constexpr Color kDarkFocus = Color::rgba(0x213450ff);

// The client's window, laid out at 900x600 and scale 1.
class WindowScene : public testing::Test {
protected:
    void SetUp() override
    {
        const WindowTree tree = makeWindowTree();
        root = tree.root;
        clock = tree.clock;
        separator = tree.separator;
        scene.setContent(root);
        resize(900, 600, 1);
        requests->take(FrameRequests::Clock::now());  // start with an empty inbox
    }

    void resize(int width, int height, float scale)
    {
        scene.setScale(scale);
        scene.setFramebuffer(width, height);
        minSize = scene.layout();
    }

public:
    // The buttons in tree order: Refresh, Update All, About, Settings, Download x3.
    const std::shared_ptr<ButtonNode>& nth(std::size_t i) const { return scene.buttons().at(i); }

protected:
    // The centre of a button, in pixels at the given scale.
    void pointAt(const ButtonNode& b, float scale = 1)
    {
        scene.pointerMoved((b.rect.x + b.rect.width / 2) * scale, (b.rect.y + b.rect.height / 2) * scale);
    }

    std::vector<FillCommand> fills(SteadyClock::time_point now = SteadyClock::now())
    {
        scene.record(list, now);
        std::vector<FillCommand> out;
        for (const auto& cmd : list.commands) {
            if (const auto* f = std::get_if<FillCommand>(&cmd))
                out.push_back(*f);
        }
        return out;
    }

    std::optional<FillCommand> fillAt(const std::vector<FillCommand>& all, PixelRect rect)
    {
        for (const auto& f : all) {
            if (f.rect == rect)
                return f;
        }
        return std::nullopt;
    }

    static PixelRect pixels(const Rect& r, float scale = 1)
    {
        return {static_cast<int>(std::lround(r.x * scale)), static_cast<int>(std::lround(r.y * scale)),
                static_cast<int>(std::lround(r.right() * scale)),
                static_cast<int>(std::lround(r.bottom() * scale))};
    }

    std::shared_ptr<TextShaper> text = std::make_shared<TextShaper>();
    std::shared_ptr<FrameRequests> requests = std::make_shared<FrameRequests>();
    Scene scene{text, requests};
    std::shared_ptr<BoxNode> root;
    std::shared_ptr<LabelNode> clock;
    std::shared_ptr<SeparatorNode> separator;
    Size minSize;
    DrawList list;
};

TEST_F(WindowScene, MinimumWindowSize)
{
    EXPECT_FLOAT_EQ(minSize.height, 169);  // 36 + 4 + 1 + 4 + 3 * 36 + 2 * 4, plus 8
    EXPECT_GE(minSize.width, 420);
    EXPECT_LE(minSize.width, 432);
    EXPECT_FLOAT_EQ(scene.minWindowSize().width, minSize.width);
}

TEST_F(WindowScene, LayoutAtScaleOne)
{
    EXPECT_EQ(pixels(separator->rect), (PixelRect{4, 44, 896, 45}));
    EXPECT_FLOAT_EQ(nth(0)->rect.x, 4);        // Refresh at the left end
    EXPECT_FLOAT_EQ(nth(0)->rect.y, 4);
    EXPECT_FLOAT_EQ(nth(0)->rect.height, 36);
    EXPECT_FLOAT_EQ(nth(1)->rect.x, nth(0)->rect.right() + 4);
    EXPECT_FLOAT_EQ(clock->rect.x, nth(1)->rect.right() + 4);
    EXPECT_FLOAT_EQ(nth(3)->rect.right(), 896);  // Settings at the right end
    EXPECT_FLOAT_EQ(nth(2)->rect.right() + 4, nth(3)->rect.x);
    const float rowTops[] = {49, 89, 129};
    for (int i = 0; i < 3; ++i) {
        const auto& download = nth(4 + static_cast<std::size_t>(i));
        EXPECT_FLOAT_EQ(download->rect.y, rowTops[i]);
        EXPECT_FLOAT_EQ(download->rect.height, 36);
        EXPECT_FLOAT_EQ(download->rect.right(), 896);
    }
}

TEST_F(WindowScene, WideningMovesOnlyTheRightHandItems)
{
    const Rect refresh = nth(0)->rect, clockBefore = clock->rect, about = nth(2)->rect;
    const Rect download = nth(6)->rect;
    resize(1100, 900, 1);
    EXPECT_EQ(nth(0)->rect, refresh);
    EXPECT_EQ(clock->rect, clockBefore);
    EXPECT_FLOAT_EQ(nth(2)->rect.x, about.x + 200);
    EXPECT_FLOAT_EQ(nth(6)->rect.x, download.x + 200);
    EXPECT_FLOAT_EQ(nth(6)->rect.y, download.y);  // taller: rows stay, space goes below
}

TEST_F(WindowScene, ClockWidthDoesNotChangeWithTheTime)
{
    const Rect before = clock->rect;
    for (const char* t : {"Time: 12:00:00", "Time: 11:11:11", "Time: 08:59:47"}) {
        clock->setText(t);
        resize(900, 600, 1);
        EXPECT_EQ(clock->rect, before) << t;
    }
}

TEST_F(WindowScene, DarkFrameAtScaleOne)
{
    const auto all = fills();
    EXPECT_EQ(list.clear, Color::rgba(0x171718ff));
    // The four standard buttons have the rounded standard background...
    for (std::size_t i = 0; i < 4; ++i) {
        const auto f = fillAt(all, pixels(nth(i)->rect));
        ASSERT_TRUE(f) << nth(i)->caption();
        EXPECT_EQ(f->color, kDarkButton);
        EXPECT_FLOAT_EQ(f->radius, 5);
    }
    // ...the Downloads none, and the separator is a black line.
    for (std::size_t i = 4; i < 7; ++i)
        EXPECT_FALSE(fillAt(all, pixels(nth(i)->rect)));
    const auto line = fillAt(all, {4, 44, 896, 45});
    ASSERT_TRUE(line);
    EXPECT_EQ(line->color, Color::rgba(0x000000ff));
    EXPECT_EQ(all.size(), 5u);

    std::size_t texts = 0;
    for (const auto& cmd : list.commands)
        texts += std::holds_alternative<TextCommand>(cmd);
    EXPECT_EQ(texts, 11u);  // 7 captions, 3 names, the clock
}

TEST_F(WindowScene, ScaleTwoDoublesEveryEdge)
{
    resize(1800, 1200, 2);
    const auto all = fills();
    const auto line = fillAt(all, {8, 88, 1792, 90});
    ASSERT_TRUE(line);
    const auto refresh = fillAt(all, pixels(nth(0)->rect, 2));
    ASSERT_TRUE(refresh);
    EXPECT_FLOAT_EQ(refresh->radius, 10);
    EXPECT_EQ(refresh->rect.y0, 8);
    EXPECT_EQ(refresh->rect.y1, 80);
}

TEST_F(WindowScene, HoverAndFocusBackgrounds)
{
    const auto& download = *nth(4);
    pointAt(download);
    auto f = fillAt(fills(), pixels(download.rect));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->color, kDarkHover);

    for (int i = 0; i < 5; ++i)
        scene.tabPressed(false);  // to the first Download
    f = fillAt(fills(), pixels(download.rect));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->color, kDarkFocus);  // focus wins over hover

    scene.pointerLeft();
    scene.tabPressed(false);
    EXPECT_FALSE(fillAt(fills(), pixels(download.rect)));  // neither: no background
}

TEST_F(WindowScene, TabOrderRunsThroughTheToolbarFirstAndWraps)
{
    const std::vector<std::string> expected = {"Refresh", "Update All", "About", "Settings",
                                               "Download", "Download", "Download", "Refresh"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        scene.tabPressed(false);
        ASSERT_TRUE(scene.focused());
        EXPECT_EQ(nth(*scene.focused())->caption(), expected[i]) << "Tab " << i + 1;
    }
    EXPECT_EQ(scene.spacePressed(), nth(0));  // Space taps Refresh
    scene.tabPressed(true);
    scene.tabPressed(true);
    EXPECT_EQ(scene.spacePressed(), nth(5));
}

TEST_F(WindowScene, ClicksTapButNeverFocus)
{
    pointAt(*nth(6));
    scene.primaryPressed();
    EXPECT_EQ(scene.primaryReleased(), nth(6));
    EXPECT_FALSE(scene.focused());
    EXPECT_EQ(scene.spacePressed(), nullptr);

    // Pressing on a button and dragging off it: no tap.
    pointAt(*nth(6));
    scene.primaryPressed();
    scene.pointerMoved(450, 400);
    EXPECT_EQ(scene.primaryReleased(), nullptr);

    // A click on nothing focusable drops the focus; a click on a button keeps it.
    scene.tabPressed(false);
    pointAt(*nth(5));
    scene.primaryPressed();
    scene.primaryReleased();
    EXPECT_EQ(scene.focused(), 0u);
    scene.pointerMoved(450, 400);
    scene.primaryPressed();
    scene.primaryReleased();
    EXPECT_FALSE(scene.focused());
}

// A layout change under a still pointer: where the pointer rests (window
// pixels, from the layout at 900x600 and scale 1), the window's new size
// and scale, and the button under the pointer afterwards.
struct StillPointerCase {
    const char* name;
    std::function<Point(const WindowScene&)> pointer;
    std::function<Size(const WindowScene&)> newSize;  // pixels
    float newScale;
    std::optional<std::size_t> under;  // button index; nullopt: none
};

// Shows the case by its name in failure messages.
void PrintTo(const StillPointerCase& c, std::ostream* os)
{
    *os << c.name;
}

class StillPointerTest : public WindowScene, public testing::WithParamInterface<StillPointerCase> {
public:
    static Point centre(const Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }
    static Point centreOf(const WindowScene& s, std::size_t i, float scale = 1)
    {
        const Point c = centre(s.nth(i)->rect);
        return {c.x * scale, c.y * scale};
    }
    // How far right Settings' centre lies of About's, units.
    static float aboutToSettings(const WindowScene& s)
    {
        return centre(s.nth(3)->rect).x - centre(s.nth(2)->rect).x;
    }
};

TEST_P(StillPointerTest, HoverAndTapFollowTheNewLayout)
{
    const StillPointerCase& c = GetParam();
    const Point p = c.pointer(*this);
    const Size size = c.newSize(*this);
    scene.pointerMoved(p.x, p.y);
    resize(static_cast<int>(size.width), static_cast<int>(size.height), c.newScale);

    for (std::size_t i = 0; i < scene.buttons().size(); ++i)
        EXPECT_EQ(nth(i)->state.hovered, c.under == i) << "button " << i;
    if (c.under) {
        const auto f = fillAt(fills(), pixels(nth(*c.under)->rect, c.newScale));
        ASSERT_TRUE(f) << "no fill where the hovered button now is";
        EXPECT_EQ(f->color, kDarkHover);
    }
    scene.primaryPressed();
    const auto tapped = scene.primaryReleased();
    EXPECT_EQ(tapped, c.under ? nth(*c.under) : nullptr)
        << "tapped " << (tapped ? tapped->caption() : "nothing");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StillPointerTest,
    testing::Values(
        // At scale 1 the point is on the separator; at 2, Refresh is there.
        StillPointerCase{"ScaleUpBringsRefreshUnderThePointer",
                         [](const WindowScene& s) { return StillPointerTest::centreOf(s, 0, 2); },
                         [](const WindowScene&) { return Size{1800, 1200}; }, 2, 0},
        // The first Download's centre is an empty stretch of the toolbar at 2.
        StillPointerCase{"ScaleUpTakesTheDownloadAway",
                         [](const WindowScene& s) { return StillPointerTest::centreOf(s, 4); },
                         [](const WindowScene&) { return Size{1800, 1200}; }, 2, std::nullopt},
        // Widening moves About to where Settings was.
        StillPointerCase{"WideningBringsAboutUnderThePointer",
                         [](const WindowScene& s) { return StillPointerTest::centreOf(s, 3); },
                         [](const WindowScene& s) {
                             return Size{std::round(900 + StillPointerTest::aboutToSettings(s)), 600};
                         },
                         1, 2},
        // Narrowing moves Settings to where About was.
        StillPointerCase{"NarrowingBringsSettingsUnderThePointer",
                         [](const WindowScene& s) { return StillPointerTest::centreOf(s, 2); },
                         [](const WindowScene& s) {
                             return Size{std::round(900 - StillPointerTest::aboutToSettings(s)), 600};
                         },
                         1, 3},
        // Narrowing takes the first Download away from under the pointer.
        StillPointerCase{"NarrowingTakesTheDownloadAway",
                         [](const WindowScene& s) { return StillPointerTest::centreOf(s, 4); },
                         [](const WindowScene&) { return Size{700, 600}; }, 1, std::nullopt}),
    [](const testing::TestParamInfo<StillPointerCase>& c) { return c.param.name; });

TEST_F(WindowScene, ButtonMovingAwayDuringAPressIsADragOff)
{
    // Pressed on Settings; a resize puts About under the pointer, and
    // another puts Settings back before the release: no tap, as if the
    // pointer had been dragged off and back.
    const Rect settings = nth(3)->rect;
    scene.pointerMoved(settings.x + settings.width / 2, settings.y + settings.height / 2);
    scene.primaryPressed();
    resize(1000, 600, 1);
    resize(900, 600, 1);
    EXPECT_EQ(scene.primaryReleased(), nullptr);
    EXPECT_TRUE(nth(3)->state.hovered);
}

// One input step of a touch case. `over` is a button's index; nullopt is a
// spot where no button is.
struct TouchInput {
    enum Kind {
        PointerTo, PointerLeaves, Press, Release,  // the mouse
        Down, Move, Up, Cancel,                    // touch point `id`
        Tab
    };
    TouchInput(Kind k, std::int32_t i = 0, std::optional<std::size_t> o = std::nullopt)
        : kind(k), id(i), over(o)
    {
    }
    Kind kind;
    std::int32_t id;
    std::optional<std::size_t> over;
};

struct SceneTouchCase {
    std::string name;
    float scale;
    std::vector<TouchInput> inputs;
    std::vector<std::size_t> taps;       // by the mouse or the touch, in order
    std::optional<std::size_t> hovered;  // at the end
    std::optional<std::size_t> focused;  // at the end
};

// Shows the case by its name in failure messages.
void PrintTo(const SceneTouchCase& c, std::ostream* os)
{
    *os << c.name;
}

class SceneTouch : public WindowScene, public testing::WithParamInterface<SceneTouchCase> {
protected:
    // Where `over` is, in pixels at `scale`: a button's centre, or a spot
    // between the Downloads and the window's bottom edge.
    Point spot(std::optional<std::size_t> over, float scale) const
    {
        if (!over)
            return {450 * scale, 400 * scale};
        const Rect& r = nth(*over)->rect;
        return {(r.x + r.width / 2) * scale, (r.y + r.height / 2) * scale};
    }
};

TEST_P(SceneTouch, TapsFocusAndHover)
{
    const SceneTouchCase& c = GetParam();
    resize(static_cast<int>(900 * c.scale), static_cast<int>(600 * c.scale), c.scale);
    std::vector<std::size_t> taps;
    const auto note = [&](const std::shared_ptr<ButtonNode>& tapped) {
        for (std::size_t i = 0; tapped && i < scene.buttons().size(); ++i) {
            if (nth(i) == tapped)
                taps.push_back(i);
        }
    };
    for (const TouchInput& in : c.inputs) {
        const Point p = spot(in.over, c.scale);
        switch (in.kind) {
        case TouchInput::PointerTo: scene.pointerMoved(p.x, p.y); break;
        case TouchInput::PointerLeaves: scene.pointerLeft(); break;
        case TouchInput::Press: scene.primaryPressed(); break;
        case TouchInput::Release: note(scene.primaryReleased()); break;
        case TouchInput::Down: scene.touchDown(in.id, p.x, p.y); break;
        case TouchInput::Move: scene.touchMoved(in.id, p.x, p.y); break;
        case TouchInput::Up: note(scene.touchUp(in.id)); break;
        case TouchInput::Cancel: scene.touchCancelled(); break;
        case TouchInput::Tab: scene.tabPressed(false); break;
        }
    }
    EXPECT_EQ(taps, c.taps);
    for (std::size_t i = 0; i < scene.buttons().size(); ++i)
        EXPECT_EQ(nth(i)->state.hovered, c.hovered == i) << "button " << i << " hovered";
    EXPECT_EQ(scene.focused(), c.focused);
}

using I = TouchInput;
constexpr std::optional<std::size_t> kNone = std::nullopt;
// Each case: its name and scale; the inputs; the taps, the hovered button
// and the focused one at the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneTouch,
    testing::Values(
        SceneTouchCase{"TapsTheButtonUnderTheFinger", 1,
                       {{I::Down, 0, 6}, {I::Up, 0}},
                       {6}, kNone, kNone},
        SceneTouchCase{"TapsAtScaleTwo", 2,
                       {{I::Down, 3, 5}, {I::Up, 3}},
                       {5}, kNone, kNone},
        SceneTouchCase{"TapsAtScaleOneAndAHalf", 1.5f,
                       {{I::Down, 0, 1}, {I::Up, 0}},
                       {1}, kNone, kNone},
        // A tap by touch neither gives the focus nor takes it, not even on
        // nothing focusable, where a click would.
        SceneTouchCase{"KeepsTheFocus", 1,
                       {{I::Tab}, {I::Down, 0, 6}, {I::Up, 0}},
                       {6}, kNone, 0},
        SceneTouchCase{"OnNothingKeepsTheFocus", 1,
                       {{I::Tab}, {I::Down, 0, kNone}, {I::Up, 0}},
                       {}, kNone, 0},
        SceneTouchCase{"DragOff", 1,
                       {{I::Down, 0, 4}, {I::Move, 0, kNone}, {I::Up, 0}},
                       {}, kNone, kNone},
        SceneTouchCase{"DragOffAndBack", 1,
                       {{I::Down, 0, 4}, {I::Move, 0, 5}, {I::Move, 0, 4}, {I::Up, 0}},
                       {}, kNone, kNone},
        SceneTouchCase{"SecondFingerIgnored", 1,
                       {{I::Down, 0, 4}, {I::Down, 1, 5}, {I::Up, 1}, {I::Up, 0}},
                       {4}, kNone, kNone},
        SceneTouchCase{"Cancelled", 1,
                       {{I::Down, 0, 4}, {I::Cancel}, {I::Up, 0}},
                       {}, kNone, kNone},
        // The pointer's hover comes back once the finger is up; the
        // finger's own is gone.
        SceneTouchCase{"HoverGoesBackToThePointer", 1,
                       {{I::PointerTo, 0, 0}, {I::Down, 0, 4}, {I::Up, 0}},
                       {4}, 0, kNone},
        SceneTouchCase{"NoHoverAfterTheTouchWithThePointerOut", 1,
                       {{I::PointerTo, 0, 0}, {I::PointerLeaves}, {I::Down, 0, 4}, {I::Up, 0}},
                       {4}, kNone, kNone},
        SceneTouchCase{"NoHoverAfterACancel", 1,
                       {{I::Down, 0, 4}, {I::Cancel}},
                       {}, kNone, kNone},
        // The pointer that moves meanwhile drags nothing off the touch.
        SceneTouchCase{"PointerMovesDuringTheTouch", 1,
                       {{I::Down, 0, 4}, {I::PointerTo, 0, kNone}, {I::PointerTo, 0, 1}, {I::Up, 0}},
                       {4}, 1, kNone},
        // One press at a time: the mouse's press while a finger is down
        // does nothing, and neither does its release after the finger is up...
        SceneTouchCase{"ClickDuringTheTouchIgnored", 1,
                       {{I::PointerTo, 0, 0}, {I::Down, 0, 4}, {I::Press}, {I::Release}, {I::Up, 0}},
                       {4}, 0, kNone},
        SceneTouchCase{"PressDuringTheTouchReleasedAfter", 1,
                       {{I::PointerTo, 0, 0}, {I::Down, 0, 4}, {I::Press}, {I::Up, 0}, {I::Release}},
                       {4}, 0, kNone},
        // ...nor drops the focus on nothing...
        SceneTouchCase{"ClickOnNothingDuringTheTouchKeepsTheFocus", 1,
                       {{I::Tab}, {I::PointerTo, 0, kNone}, {I::Down, 0, 4}, {I::Press},
                        {I::Release}, {I::Up, 0}},
                       {4}, kNone, 0},
        // ...and a finger that comes during a mouse press is ignored to its end.
        SceneTouchCase{"TouchDuringAClickIgnored", 1,
                       {{I::PointerTo, 0, 0}, {I::Press}, {I::Down, 0, 4}, {I::Up, 0}, {I::Release}},
                       {0}, 0, kNone},
        SceneTouchCase{"TouchOutlastingAClickIgnored", 1,
                       {{I::PointerTo, 0, 0}, {I::Press}, {I::Down, 0, 4}, {I::Release}, {I::Up, 0}},
                       {0}, 0, kNone},
        // A press that left the window holds the touch up no longer.
        SceneTouchCase{"TouchAfterThePressedPointerLeft", 1,
                       {{I::PointerTo, 0, 0}, {I::Press}, {I::PointerLeaves}, {I::Down, 0, 4},
                        {I::Up, 0}},
                       {4}, kNone, kNone}),
    paramName<SceneTouchCase>);

TEST_F(WindowScene, HoverFollowsTheFingerWhileItIsDown)
{
    const auto hoveredOnly = [this](std::optional<std::size_t> index) {
        for (std::size_t i = 0; i < scene.buttons().size(); ++i) {
            if (nth(i)->state.hovered != (index == i))
                return false;
        }
        return true;
    };
    const auto centre = [this](std::size_t i) {
        const Rect& r = nth(i)->rect;
        return Point{r.x + r.width / 2, r.y + r.height / 2};
    };
    pointAt(*nth(0));
    ASSERT_TRUE(hoveredOnly(0));
    scene.touchDown(2, centre(4).x, centre(4).y);
    EXPECT_TRUE(hoveredOnly(4)) << "the finger's button, the pointer's put aside";
    const auto f = fillAt(fills(), pixels(nth(4)->rect));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->color, kDarkHover);
    scene.touchMoved(2, centre(5).x, centre(5).y);
    EXPECT_TRUE(hoveredOnly(5));
    pointAt(*nth(1));
    EXPECT_TRUE(hoveredOnly(5)) << "the pointer takes the hover back only after the touch";
    scene.touchDown(3, centre(6).x, centre(6).y);  // ignored
    EXPECT_TRUE(hoveredOnly(5));
    scene.touchUp(2);
    EXPECT_TRUE(hoveredOnly(1));
    scene.touchUp(3);
    EXPECT_TRUE(hoveredOnly(1));
}

TEST_F(WindowScene, ButtonMovingAwayFromAStillFingerIsADragOff)
{
    // As for the mouse: a resize takes Settings from under the finger that
    // went down on it, another puts it back before the finger comes up.
    const Rect settings = nth(3)->rect;
    scene.touchDown(0, settings.x + settings.width / 2, settings.y + settings.height / 2);
    EXPECT_TRUE(nth(3)->state.hovered);
    resize(1000, 600, 1);
    EXPECT_FALSE(nth(3)->state.hovered);
    resize(900, 600, 1);
    EXPECT_TRUE(nth(3)->state.hovered);
    EXPECT_EQ(scene.touchUp(0), nullptr);
    EXPECT_FALSE(nth(3)->state.hovered);
}

TEST_F(WindowScene, TapEffectGrowsFromTheCentreAndEnds)
{
    const auto& download = *nth(4);
    const auto t0 = SteadyClock::now();
    scene.startTapEffect(*nth(4), t0);
    EXPECT_TRUE(requests->take(FrameRequests::Clock::now()).paint);

    auto all = fills(t0 + 150ms);
    EXPECT_TRUE(scene.record(list, t0 + 150ms));  // still running
    ASSERT_EQ(all.size(), 6u);
    const FillCommand& effect = all.back();
    const float w = download.rect.width * 0.75f;
    EXPECT_EQ(effect.rect, pixels({download.rect.x + (download.rect.width - w) / 2, download.rect.y, w,
                                   download.rect.height}));
    EXPECT_EQ(effect.color.r, 0xff);
    EXPECT_EQ(effect.color.a, std::lround(0x66 * 0.25));
    EXPECT_FLOAT_EQ(effect.radius, 0);  // square corners

    EXPECT_FALSE(scene.record(list, t0 + 300ms));
    EXPECT_EQ(fills(t0 + 301ms).size(), 5u);
}

TEST_F(WindowScene, TextChangeAsksForALayout)
{
    clock->setText("Time: 12:00:00");
    const auto work = requests->take(FrameRequests::Clock::now());
    EXPECT_TRUE(work.layout);
    EXPECT_TRUE(work.paint);
    EXPECT_EQ(clock->text(), "Time: 12:00:00");
}

TEST_F(WindowScene, VariantSwitchRepaintsInTheOtherColours)
{
    scene.setVariant(Variant::Light);
    EXPECT_TRUE(requests->take(FrameRequests::Clock::now()).paint);
    const auto all = fills();
    EXPECT_EQ(list.clear, Color::rgba(0xffffffff));
    EXPECT_EQ(fillAt(all, pixels(nth(0)->rect))->color, Color::rgba(0xf5f5f5ff));
    EXPECT_EQ(fillAt(all, {4, 44, 896, 45})->color, Color::rgba(0xe3e3e3ff));
}

}  // namespace
}  // namespace lark::detail
