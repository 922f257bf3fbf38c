// Drawing only what changed on Wayland, as grim sees the output: after each
// kind of partial frame (clock ticks, the pointer over a button and off it,
// focus moves, a whole tap effect, the output's scale changed), the window
// equals a redraw of the whole window in the same state, at the output's
// scale 1 and 1.5.
//
// The whole redraw: the window made wider by sway and given its width back,
// which draws and shows all of it twice. The frame trace (LARK_TRACE) tells
// which frames came, so what a tick of the clock between the two captures
// damaged is known and left out of the comparison.
#include "frame_trace.h"
#include "wayland_fixture.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

constexpr auto kAppId = "[app_id=\"org.brimlark.Brimlark\"]";

class SwayDamageTest : public WaylandTest, public testing::WithParamInterface<double> {
protected:
    void SetUp() override
    {
        WaylandTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(launchOnSway(GetParam(), {{"LARK_TRACE", "1"}}));
        const auto shown = waitForWindowPixels([&](const Image& image) {
            return e2e::runsOf(image, px(layout::kFillScanY), layout::kButtonFill).size() == 4;
        });
        ASSERT_TRUE(shown) << "no toolbar in the first frames";
        toolbar_ = e2e::runsOf(*shown, px(layout::kFillScanY), layout::kButtonFill);
    }

    // Window pixels for a length in units at the output's scale.
    int px(int units) const { return static_cast<int>(std::lround(units * scale_)); }

    // Toolbar button i (0: Refresh .. 3: Settings): a point of its fill above
    // the caption in window pixels, and its centre in layout coordinates.
    Point fillPoint(std::size_t i) const
    {
        return {(toolbar_[i].begin + toolbar_[i].end) / 2, px(layout::kFillScanY)};
    }
    Point layoutCentre(std::size_t i) const
    {
        return {window_.content.x + static_cast<int>(fillPoint(i).x / scale_),
                window_.content.y + layout::kToolbarTop + layout::kRowHeight / 2};
    }

    void waitForColourAt(Point p, uint32_t rgb, const std::string& what)
    {
        ASSERT_TRUE(waitForWindowPixels([&](const Image& image) {
            return image.contains(p.x, p.y) && image.at(p.x, p.y) == rgb;
        })) << what;
    }

    std::optional<TraceFrame> waitForFrame(unsigned long after,
                                           const std::function<bool(const TraceFrame&)>& wanted)
    {
        return e2e::waitForTraceFrame(*client_, after, wanted, kDeadline);
    }

    // Has sway make the window `by` wider (layout coordinates; "shrink" with
    // a negative one) and waits until the client has shown itself at that
    // size, drawn whole: sway's tree has the new size as soon as sway asks
    // for it, the client's frame of that size comes later.
    void widen(int by)
    {
        const int width = window_.content.width + by;
        const std::string shown =
            "lark: window resized at " + std::to_string(width) + "x" + std::to_string(window_.content.height);
        const size_t errBefore = client_->err().size();
        ASSERT_TRUE(compositor_->swaymsg(
            {kAppId, "resize", by > 0 ? "grow" : "shrink", "width", std::to_string(std::abs(by)), "px"}));
        ASSERT_TRUE(client_->waitForErr(
            [&](const std::string& err) { return err.find(shown, errBefore) != std::string::npos; },
            kDeadline))
            << "no \"" << shown << "\": " << client_->err();
        ASSERT_TRUE(testsupport::waitUntil([&] { return findWindow() && window_.content.width == width; },
                                           kDeadline, 20ms))
            << "the window is " << window_.content.width << " wide, not " << width;
    }

    // Expects the window as it is now to equal the client's redraw of the
    // whole window in the same state. A partial frame that comes between the
    // two captures (a tick of the clock) changes what it damaged: those
    // pixels are left out of the comparison, all others must be equal.
    void expectSameAsWholeRedraw(const std::string& what)
    {
        const unsigned long before = lastTraceFrame(client_->err());
        const Image partial = captureWindow();
        ASSERT_NO_FATAL_FAILURE(widen(40));
        ASSERT_NO_FATAL_FAILURE(widen(-40));
        const auto redrawn = waitForWindowPixels([&](const Image& image) {
            return image.width() == partial.width() && image.height() == partial.height();
        });
        ASSERT_TRUE(redrawn) << what;
        std::vector<Rect> between;
        for (const TraceFrame& f : traceFrames(client_->err())) {
            if (f.number > before && !f.whole()) {
                const auto rects = f.rects();
                between.insert(between.end(), rects.begin(), rects.end());
            }
        }
        const auto differs = firstDifferenceOutside(partial, *redrawn, between);
        if (!differs)
            return;
        FAIL() << what << ": the partial frames left other pixels than a whole redraw, first at "
               << differs->x << "," << differs->y << ": " << saveImage(partial, "partial")
               << " against " << saveImage(*redrawn, "whole") << "; the frames:\n"
               << client_->err();
    }

    std::vector<e2e::Run> toolbar_;
};

TEST_P(SwayDamageTest, PartialFramesLeaveWhatAWholeRedrawShows)
{
    const auto tick =
        waitForFrame(lastTraceFrame(client_->err()), [](const TraceFrame& f) { return !f.whole(); });
    ASSERT_TRUE(tick) << client_->err();
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("after clock ticks"));

    const Point refresh = layoutCentre(0);
    input_->movePointer(refresh.x, refresh.y, 1280, 1024);
    ASSERT_NO_FATAL_FAILURE(waitForColourAt(fillPoint(0), layout::kHoverFill, "Refresh hovered"));
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("with the pointer over Refresh"));
    input_->movePointer(1, 1, 1280, 1024);
    ASSERT_NO_FATAL_FAILURE(waitForColourAt(fillPoint(0), layout::kButtonFill, "Refresh left"));
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("after the pointer left Refresh"));

    for (int i = 0; i < 3; ++i)
        input_->tapKey(KEY_TAB);
    input_->tapKey(KEY_TAB, true);
    ASSERT_NO_FATAL_FAILURE(waitForColourAt(fillPoint(1), layout::kFocusFill, "Update All focused"));
    ASSERT_NO_FATAL_FAILURE(waitForColourAt(fillPoint(2), layout::kButtonFill, "About unfocused"));
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("after four focus moves"));

    const Point about = layoutCentre(2);
    input_->movePointer(about.x, about.y, 1280, 1024);
    ASSERT_NO_FATAL_FAILURE(waitForColourAt(fillPoint(2), layout::kHoverFill, "About hovered"));
    const unsigned long tapped = lastTraceFrame(client_->err());
    input_->leftButton(true);
    input_->leftButton(false);
    ASSERT_TRUE(client_->waitForErr(
        [](const std::string& err) { return err.find("About\n") != std::string::npos; }, kDeadline));
    // The effect's frames, each drawing About again (a capture may come too
    // late to see one of them on a busy machine).
    const auto drawsAbout = [&](const TraceFrame& f) {
        const Point p = fillPoint(2);
        for (const Rect& r : f.rects()) {
            if (p.x >= r.x && p.x < r.right() && p.y >= r.y && p.y < r.bottom())
                return true;
        }
        return false;
    };
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const auto frames = traceFrames(client_->err());
            return std::count_if(frames.begin(), frames.end(), [&](const TraceFrame& f) {
                       return f.number > tapped && drawsAbout(f);
                   }) >= 3;
        },
        kDeadline, 20ms))
        << "no tap effect on About: " << client_->err();
    ASSERT_NO_FATAL_FAILURE(waitForColourAt(fillPoint(2), layout::kHoverFill, "About's tap effect over"));
    // The pointer leaves first: sway moves the window as it widens it, and
    // a button coming under the pointer would be a change of its own.
    input_->movePointer(1, 1, 1280, 1024);
    ASSERT_NO_FATAL_FAILURE(waitForColourAt(fillPoint(2), layout::kButtonFill, "About left"));
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("after a tap effect"));

    // The output's scale changes: all of it is drawn again at the new one
    // (1.25: the output's 1280x1024 pixels still hold the window then).
    const double next = GetParam() == 1 ? 1.25 : 1;
    const unsigned long before = lastTraceFrame(client_->err());
    ASSERT_TRUE(compositor_->swaymsg({"output", "*", "scale", std::to_string(next)}));
    // Smaller in layout coordinates, the output may no longer hold the
    // window where it was.
    ASSERT_TRUE(compositor_->swaymsg({kAppId, "move", "position", "0", "0"}));
    scale_ = next;
    ASSERT_TRUE(waitForFrame(before, [](const TraceFrame& f) { return f.whole(); })) << client_->err();
    ASSERT_TRUE(waitForWindowPixels([&](const Image& image) {
        return image.width() == px(layout::kWidth) && image.height() == px(layout::kHeight);
    })) << "the window at the new scale";
    ASSERT_NO_FATAL_FAILURE(expectSameAsWholeRedraw("after the scale changed"));
}

INSTANTIATE_TEST_SUITE_P(Scales, SwayDamageTest, testing::Values(1.0, 1.5),
                         [](const testing::TestParamInfo<double>& scale) {
                             return scale.param == 1.0 ? std::string("scale1")
                                                       : std::string("scale1_5");
                         });

}  // namespace
