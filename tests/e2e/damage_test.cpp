// Drawing only what changed, as a user's eyes see it: after each kind of
// partial frame (clock ticks, the pointer over a button and off it, focus
// moves, a whole tap effect, a variant switch and back, high contrast on and
// off in the light variant, an accent colour on the focused button and off,
// an expose after the window was covered, a resize), the window read back
// from the X server equals a redraw of the whole window in the same state,
// at scale 1 and at a fractional scale, and in each way the driver offers
// to show a frame (LARK_PRESENTATION): the damage copied out of the back
// buffer, the back buffer's age trusted, and a whole swap. A variant switch changes the
// background and so redraws everything; high contrast in light and an
// accent keep the background and change some widgets' colours, so their
// frames redraw part of the window, and the test checks that they do.
//
// The whole redraw comes from the client itself: an Expose event for its
// whole area has it draw and show everything again. Its frame trace
// (LARK_TRACE) tells which frames came and what each damaged, so a frame of
// a change (a clock tick) that falls between the two captures is known and
// the comparison taken again, and never hides a wrong partial frame.
#include "frame_trace.h"
#include "look_fixture.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace layout;
using e2e::Image;
using e2e::TraceFrame;
using e2e::traceFrames;

namespace {

struct Scale {
    const char* name;
    const char* larkScale;
    float factor;
    const char* presentation = nullptr;  // unset: the first the driver offers
};

class DamageTest : public LookTest, public testing::WithParamInterface<Scale> {
protected:
    float scale() const { return GetParam().factor; }
    int px(int units) const { return static_cast<int>(std::lround(static_cast<float>(units) * scale())); }

    void SetUp() override
    {
        LookTest::SetUp();
        if (IsSkipped())
            return;
        auto o = withPortal({"--value", "1"});
        o.env["LARK_TRACE"] = "1";
        o.env["LARK_SCALE"] = GetParam().larkScale;
        if (const char* presentation = GetParam().presentation)
            o.env["LARK_PRESENTATION"] = presentation;
        ASSERT_NO_FATAL_FAILURE(startWithWindow(o, "Brimlark "));
        if (const char* presentation = GetParam().presentation) {
            // The drawing thread names the way it took before its first
            // frame, which the window has shown.
            ASSERT_TRUE(app().waitForErr(
                [](const std::string& err) { return err.find("frames by ") != std::string::npos; },
                kOutputDeadline))
                << app().err();
            if (app().err().find(std::string("frames by ") + presentation + "\n") == std::string::npos)
                GTEST_SKIP() << "the driver does not offer " << presentation << ":\n" << app().err();
        }
        ASSERT_NO_FATAL_FAILURE(settlePortal());
        ASSERT_TRUE(waitForToolbar(kDarkPalette)) << app().err();
    }

    // The last frame the client has traced; 0 before the first.
    unsigned long lastFrame() { return e2e::lastTraceFrame(app().err()); }

    // Waits for a frame after `after` that satisfies `wanted`.
    std::optional<TraceFrame> waitForFrame(unsigned long after,
                                           const std::function<bool(const TraceFrame&)>& wanted)
    {
        return e2e::waitForTraceFrame(app(), after, wanted, kPixelDeadline);
    }

    // The toolbar's four fills along a row inside them, in `palette`.
    std::vector<e2e::Run> toolbarFills(const Image& image, const Palette& palette) const
    {
        return e2e::runsOf(image, px(kFillScanY), palette.buttonFill);
    }

    bool waitForToolbar(const Palette& palette)
    {
        const auto shown = waitForPixels(
            [&](const Image& image) { return toolbarFills(image, palette).size() == 4; },
            kPixelDeadline);
        if (shown.met)
            toolbar_ = toolbarFills(shown.last, palette);
        return shown.met;
    }

    // The centre of toolbar button i (0: Refresh .. 3: Settings).
    e2e::Point centre(std::size_t i) const
    {
        return {(toolbar_[i].begin + toolbar_[i].end) / 2, px(kToolbarTop + kRowHeight / 2)};
    }
    // A pixel of toolbar button i's background, above its caption.
    e2e::Point fillPoint(std::size_t i) const { return {centre(i).x, px(kFillScanY)}; }

    void waitForColourAt(e2e::Point p, uint32_t rgb, const std::string& what)
    {
        const auto shown =
            waitForPixels([&](const Image& image) { return image.at(p.x, p.y) == rgb; }, kPixelDeadline);
        ASSERT_TRUE(imageCheck(shown.met, shown.last, what));
    }

    // Expects the window as it is now to equal the client's redraw of the
    // whole window in the same state. It starts right after a frame of the
    // client's own (the clock's), so that the next tick is far. A frame
    // shown after the redraw but before its capture has its trace line
    // written only after its pixels: a second expose's whole frame closes
    // the span, as every frame before it is traced by then. Should frames
    // other than the redraw come within the span, it starts again. When they
    // are the clock's ticks alone (on a busy machine the span may well last
    // longer than a second), the captures must still agree everywhere but
    // where the ticks drew; two such agreements stand for one whole. A tick
    // may also come in the redraw's own frame: captures that differ in the
    // clock alone are taken again, and fail only if they do so every time.
    void expectSameAsWholeRedraw(const std::string& what)
    {
        bool agreedBesideTicks = false;
        std::string clockDiffers;
        for (int attempt = 0; attempt < 5; ++attempt) {
            const unsigned long settled = lastFrame();
            ASSERT_TRUE(waitForFrame(settled, [](const TraceFrame&) { return true; }))
                << what << ": no frame within the deadline";
            const unsigned long before = lastFrame();
            const Image partial = capture();
            x().sendExpose(window());
            const auto whole =
                waitForFrame(before, [](const TraceFrame& f) { return f.whole(); });
            ASSERT_TRUE(whole) << what << ": the expose brought no whole frame; stderr:\n"
                               << app().err();
            const Image redrawn = capture();
            x().sendExpose(window());
            const auto fence =
                waitForFrame(whole->number, [](const TraceFrame& f) { return f.whole(); });
            ASSERT_TRUE(fence) << what << ": the second expose brought no whole frame; stderr:\n"
                               << app().err();
            std::vector<e2e::Rect> ticks;
            e2e::Rect clock = clock_;  // where the latest tick drew
            bool others = false;
            for (const TraceFrame& f : traceFrames(app().err())) {
                if (f.number >= fence->number)
                    break;
                if (isTick(f))
                    clock = f.rects()[0];
                if (f.number <= before || f.number == whole->number)
                    continue;
                if (!isTick(f))
                    others = true;
                const auto drawn = f.rects();
                ticks.insert(ticks.end(), drawn.begin(), drawn.end());
            }
            if (others)
                continue;  // the states differ
            const auto differing = differences(partial, redrawn, ticks);
            if (differing.count == 0) {
                if (ticks.empty() || agreedBesideTicks)
                    return;
                agreedBesideTicks = true;
                continue;  // once more, for a span without ticks
            }
            saveImage(partial, "partial");
            saveImage(redrawn, "whole");
            const std::string failure =
                what + ": the partial frames left " + std::to_string(differing.count) +
                " pixels other than a whole redraw" +
                (differing.first ? " (first at " + std::to_string(differing.first->x) + "," +
                                       std::to_string(differing.first->y) + ")"
                                 : std::string(" (the sizes differ)")) +
                (ticks.empty() ? "" : ", beside the clock's ticks");
            ticks.push_back(clock);
            if (differences(partial, redrawn, ticks).count == 0) {
                clockDiffers = failure;
                continue;  // perhaps a tick in the redraw's own frame
            }
            FAIL() << failure << "; the frames:\n" << app().err();
        }
        if (agreedBesideTicks)
            return;
        FAIL() << what << ": "
               << (clockDiffers.empty() ? "five times a frame came between the captures"
                                        : clockDiffers + ", in the clock alone, and never agreed")
               << "; the frames:\n"
               << app().err();
    }

    // Whether `f` is one of the clock's ticks: it redrew a rectangle of the
    // first tick's size in the toolbar's row, and nothing else.
    bool isTick(const TraceFrame& f) const
    {
        const auto drawn = f.rects();
        return !drawn.empty() && std::all_of(drawn.begin(), drawn.end(), [&](const e2e::Rect& r) {
            return r.width == clock_.width && r.height == clock_.height && r.y == clock_.y;
        });
    }

    struct Differences {
        int count = 0;
        std::optional<e2e::Point> first;
    };
    // The pixels where `a` and `b` differ outside `masked`; images of
    // different sizes differ everywhere.
    static Differences differences(const Image& a, const Image& b, const std::vector<e2e::Rect>& masked)
    {
        Differences d;
        if (a.width() != b.width() || a.height() != b.height()) {
            d.count = std::max(a.width() * a.height(), 1);
            return d;
        }
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                if (a.at(x, y) == b.at(x, y) ||
                    std::any_of(masked.begin(), masked.end(), [&](const e2e::Rect& r) {
                        return x >= r.x && x < r.right() && y >= r.y && y < r.bottom();
                    }))
                    continue;
                ++d.count;
                if (!d.first)
                    d.first = e2e::Point{x, y};
            }
        }
        return d;
    }

    // Whether frame `f` redrew the pixel `p`.
    static bool redrew(const TraceFrame& f, e2e::Point p)
    {
        const auto drawn = f.rects();
        return f.whole() || std::any_of(drawn.begin(), drawn.end(), [&](const e2e::Rect& r) {
                   return p.x >= r.x && p.x < r.right() && p.y >= r.y && p.y < r.bottom();
               });
    }

    // The frames traced so far after `after` that redrew `p`.
    std::vector<TraceFrame> framesRedrawing(unsigned long after, e2e::Point p)
    {
        std::vector<TraceFrame> out;
        for (const TraceFrame& f : traceFrames(app().err()))
            if (f.number > after && redrew(f, p))
                out.push_back(f);
        return out;
    }

    // Waits for the frame after `before` that redrew `p` (a change's own)
    // and expects it to have redrawn part of the window only: a change that
    // keeps the background must leave the rest to the frames before it.
    void expectDrawnInPart(unsigned long before, e2e::Point p, const std::string& what)
    {
        const auto frame = waitForFrame(before, [&](const TraceFrame& f) { return redrew(f, p); });
        ASSERT_TRUE(frame) << what << ": no frame redrew (" << p.x << "," << p.y << "); stderr:\n"
                           << app().err();
        EXPECT_FALSE(frame->whole()) << what << ": frame " << frame->number
                                     << " redrew the whole window, so no partial frame was tested";
    }

    // Has the portal serve `value` for `key` of the appearance settings and
    // signal it.
    void putAppearance(const char* key, const char* signature, const char* value)
    {
        ASSERT_TRUE(portal_->put("org.freedesktop.appearance", key, signature, value))
            << portal_->errors();
    }

    std::vector<e2e::Run> toolbar_;
    e2e::Rect clock_;  // what the first tick redrew
};

TEST_P(DamageTest, PartialFramesLeaveWhatAWholeRedrawShows)
{
    // The clock's ticks, each a frame of the clock's label alone.
    const unsigned long start = lastFrame();
    const auto tick = waitForFrame(start, [](const TraceFrame& f) { return !f.whole(); });
    ASSERT_TRUE(tick) << app().err();
    ASSERT_EQ(tick->rects().size(), 1u) << "a tick redraws the clock alone: " << tick->damage;
    clock_ = tick->rects()[0];
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("after clock ticks"));

    // The pointer over Refresh, then off it.
    x().movePointer(window(), centre(0).x, centre(0).y);
    ASSERT_NO_FATAL_FAILURE(waitForColourAt(fillPoint(0), kDarkPalette.hoverFill, "Refresh hovered"));
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("with the pointer over Refresh"));
    parkPointer();
    ASSERT_NO_FATAL_FAILURE(waitForColourAt(fillPoint(0), kDarkPalette.buttonFill, "Refresh left"));
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("after the pointer left Refresh"));

    // Focus moves: Refresh, Update All, About, and back to Update All.
    for (int i = 0; i < 3; ++i)
        x().tapKey(XK_Tab);
    x().tapKey(XK_Tab, true);
    ASSERT_NO_FATAL_FAILURE(waitForColourAt(fillPoint(1), kDarkPalette.focusFill, "Update All focused"));
    ASSERT_NO_FATAL_FAILURE(waitForColourAt(fillPoint(2), kDarkPalette.buttonFill, "About unfocused"));
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("after four focus moves"));

    // A whole tap effect on About, to its last frame: its band shows over
    // the hovered fill, then fades away. The trace tells that it ran: its
    // band shows for a few frames only, which captures on a busy machine
    // may all miss. The click's hover may come in a frame of its own, and
    // the effect's first and last frames are never one.
    const unsigned long beforeTap = lastFrame();
    x().click(window(), centre(2).x, centre(2).y);
    ASSERT_TRUE(testsupport::waitUntil([&] { return framesRedrawing(beforeTap, fillPoint(2)).size() >= 2; },
                                       kPixelDeadline, 20ms))
        << "About's tap effect drew no frame; stderr:\n" << app().err();
    ASSERT_TRUE(app().waitForErr(
        [](const std::string& err) { return err.find("About\n") != std::string::npos; },
        kOutputDeadline))
        << app().err();
    ASSERT_NO_FATAL_FAILURE(
        waitForColourAt(fillPoint(2), kDarkPalette.hoverFill, "About hovered after its tap effect"));
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("after a tap effect"));
    parkPointer();

    // The desktop switches to light and back.
    ASSERT_TRUE(portal_->set(2)) << portal_->errors();
    ASSERT_NO_FATAL_FAILURE(waitForColourAt(fillPoint(0), kLightPalette.buttonFill, "light"));
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("after a switch to light"));

    // High contrast on and off in light: the background stays white, the
    // buttons take outlines and the text, fills and separator new colours.
    unsigned long before = lastFrame();
    ASSERT_NO_FATAL_FAILURE(putAppearance("contrast", "u", "1"));
    const auto contrast = waitForPixels(
        [&](const Image& image) { return image.at(fillPoint(0).x, fillPoint(0).y) != kLightPalette.buttonFill; },
        kPixelDeadline);
    ASSERT_TRUE(imageCheck(contrast.met, contrast.last, "light in high contrast"));
    ASSERT_NO_FATAL_FAILURE(expectDrawnInPart(before, fillPoint(0), "high contrast on"));
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("after high contrast came on in light"));
    before = lastFrame();
    ASSERT_NO_FATAL_FAILURE(putAppearance("contrast", "u", "0"));
    ASSERT_NO_FATAL_FAILURE(waitForColourAt(fillPoint(0), kLightPalette.buttonFill, "light, normal contrast"));
    ASSERT_NO_FATAL_FAILURE(expectDrawnInPart(before, fillPoint(0), "high contrast off"));
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("after high contrast went off in light"));

    // An accent colour and none again: the focused button's fill alone
    // follows it.
    ASSERT_NO_FATAL_FAILURE(waitForColourAt(fillPoint(1), kLightPalette.focusFill, "Update All still focused"));
    before = lastFrame();
    ASSERT_NO_FATAL_FAILURE(putAppearance("accent-color", "(ddd)", "0.88 0.11 0.14"));
    const auto red = waitForPixels(
        [&](const Image& image) { return image.at(fillPoint(1).x, fillPoint(1).y) != kLightPalette.focusFill; },
        kPixelDeadline);
    ASSERT_TRUE(imageCheck(red.met, red.last, "Update All in a red accent"));
    ASSERT_NO_FATAL_FAILURE(expectDrawnInPart(before, fillPoint(1), "a red accent"));
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("after a red accent"));
    before = lastFrame();
    ASSERT_NO_FATAL_FAILURE(putAppearance("accent-color", "(ddd)", "1.2 0.1 0.1"));  // out of range: none
    ASSERT_NO_FATAL_FAILURE(waitForColourAt(fillPoint(1), kLightPalette.focusFill, "Update All without an accent"));
    ASSERT_NO_FATAL_FAILURE(expectDrawnInPart(before, fillPoint(1), "no accent"));
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("after the accent went"));

    ASSERT_TRUE(portal_->set(1)) << portal_->errors();
    ASSERT_NO_FATAL_FAILURE(waitForColourAt(fillPoint(0), kDarkPalette.buttonFill, "dark again"));
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("after a switch back to dark"));

    // Covered by another window and uncovered: the server lost the pixels.
    const unsigned long beforeCover = lastFrame();
    x().cover(window());
    x().uncover();
    ASSERT_TRUE(waitForFrame(beforeCover, [](const TraceFrame& f) { return f.whole(); }))
        << app().err();
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("after an expose"));

    // A larger window, as a user's drag makes it.
    const int width = px(1000), height = px(700);
    x().resize(window(), width, height);
    const auto resized = waitForPixels(
        [&](const Image& image) { return image.width() == width && image.height() == height; },
        kPixelDeadline);
    ASSERT_TRUE(imageCheck(resized.met, resized.last, "the resized window"));
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("after a resize"));
}

INSTANTIATE_TEST_SUITE_P(Scales, DamageTest,
                         testing::Values(Scale{"One", "1", 1.0f}, Scale{"OneAndAHalf", "1.5", 1.5f},
                                         Scale{"OneAndAHalfSwapped", "1.5", 1.5f, "swap"},
                                         Scale{"OneAndAHalfByBufferAge", "1.5", 1.5f, "buffer-age"}),
                         [](const testing::TestParamInfo<Scale>& scale) { return scale.param.name; });

}  // namespace
