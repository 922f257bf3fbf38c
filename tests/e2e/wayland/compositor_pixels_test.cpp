// The window's own pixels on sway, mutter and KWin, each as the compositor
// shows them (grim, mutter's screen cast, KWin's output window), against the
// same program's X11 window in the same state: at start, after the window
// was resized (sway's resize, mutter's maximize shortcut, KWin's frame set
// by a script), after its output went away (sway's unplugged headless
// output, mutter's virtual monitor of a screen cast that stopped, KWin's
// output window closed), and at another scale, from the start and changed
// (sway's output scale, mutter's monitor configuration through
// DisplayConfig, KWin's through kde_output_management_v2). The clock is
// left out of the comparison: it ticks between the two captures.
#include "compositor_fixture.h"
#include "display_config.h"
#include "kwin_output_config.h"
#include "x11_reference.h"

#include <linux/input-event-codes.h>

#include <cmath>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

class CompositorPixelsTest : public CompositorTest {};

TEST_P(CompositorPixelsTest, AtStartTheWindowShowsWhatX11Shows)
{
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    ASSERT_NO_FATAL_FAILURE(launch());
    expectWindowShows(reference(1), 1, "the first frames");
    EXPECT_EQ(ownErr(), "");
}

TEST_P(CompositorPixelsTest, AtScaleTwoTheWindowShowsWhatX11ShowsAtTwo)
{
    if (kind() == CompositorKind::Mutter) {
        // A monitor that holds the window at scale 2, title bar and all
        // (1024x768 in layout coordinates).
        outputWidth_ = 2048;
        outputHeight_ = 1536;
    }
    ASSERT_NO_FATAL_FAILURE(startDesktop(2));
    ASSERT_NO_FATAL_FAILURE(launch());
    expectWindowShows(reference(2), 2, "the first frames at scale 2");
    EXPECT_EQ(ownErr(), "");
}

TEST_P(CompositorPixelsTest, AfterAResizeTheWindowShowsWhatX11ShowsAtThatSize)
{
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    ASSERT_NO_FATAL_FAILURE(launch());
    int width = layout::kWidth + 120, height = layout::kHeight + 80;
    switch (kind()) {
    case CompositorKind::Sway:
        // By as much as the content is to grow (sway's sizes are its
        // container's, borders and title included), one side after the
        // other: sway drops a second resize while the first is in flight.
        // Its tree has the new width before the client committed it; the
        // commit that follows sets the floating container's size again, to
        // the old height, should the second resize come between the two.
        // The frame trace tells when the window was shown at the new size.
        ASSERT_TRUE(compositor_->swaymsg({"[app_id=\"org.brimlark.Brimlark\"]", "resize", "grow",
                                          "width", std::to_string(width - layout::kWidth), "px"}));
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                const auto area = windowArea();
                return area && area->width == width &&
                       client_->err().find("lark: window resized at " + std::to_string(width) +
                                           "x" + std::to_string(layout::kHeight) + "\n") !=
                           std::string::npos;
            },
            kDeadline, 50ms));
        ASSERT_TRUE(compositor_->swaymsg({"[app_id=\"org.brimlark.Brimlark\"]", "resize", "grow",
                                          "height", std::to_string(height - layout::kHeight), "px"}));
        break;
    case CompositorKind::KWin: {
        const auto windows = kwin_->windows();
        ASSERT_TRUE(windows && !windows->empty());
        const KWinWindow w = windows->front();
        // The frame holds the title bar libdecor draws: it grows by as much.
        const auto area = windowArea();
        ASSERT_TRUE(area);
        ASSERT_TRUE(kwin_->setFrame(kAppId, {w.frame.x, w.frame.y,
                                             w.frame.width + width - area->width,
                                             w.frame.height + height - area->height}));
        break;
    }
    case CompositorKind::Mutter:
        // Maximized by mutter's own shortcut, Super+Up, the window has the
        // whole monitor (there is no panel) less libdecor's title bar.
        desktop_->tapKeyWith({KEY_LEFTMETA}, KEY_UP);
        width = outputWidth_;
        height = outputHeight_ - kTitleBar;
        break;
    default:
        GTEST_SKIP() << kindName(kind()) << " gives the tests no way to resize a window";
    }
    std::optional<Rect> area;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            area = windowArea();
            return area && area->width == width && area->height == height;
        },
        kDeadline, 50ms))
        << "the window did not take the size " << width << "x" << height << ": it is "
        << (area ? std::to_string(area->width) + "x" + std::to_string(area->height) : "not found");
    expectWindowShows(reference(1, std::make_pair(width, height)), 1, "after a resize");
    EXPECT_EQ(ownErr(), "");
}

TEST_P(CompositorPixelsTest, AfterItsOutputWentTheWindowShowsWhatX11Shows)
{
    std::string gone;
    switch (kind()) {
    case CompositorKind::Sway:
        ASSERT_NO_FATAL_FAILURE(startDesktop());
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(compositor_->swaymsg({"create_output"}));
        gone = "HEADLESS-2";
        ASSERT_TRUE(compositor_->swaymsg(
            {"[app_id=\"org.brimlark.Brimlark\"]", "move", "container", "to", "output", gone}));
        ASSERT_TRUE(compositor_->swaymsg({"[app_id=\"org.brimlark.Brimlark\"]", "move", "position", "center"}));
        break;
    case CompositorKind::KWin:
        ASSERT_NO_FATAL_FAILURE(startDesktop(1, 2));
        ASSERT_NO_FATAL_FAILURE(launch());
        gone = "X11-1";
        ASSERT_TRUE(kwin_->sendToOutput(kAppId, gone));
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                const auto windows = kwin_->windows();
                return windows && !windows->empty() && windows->front().output == gone;
            },
            kDeadline, 50ms))
            << "the window did not move to " << gone;
        break;
    case CompositorKind::Mutter:
        // Headless mutter cannot remove a monitor it started with; a screen
        // cast's virtual monitor goes when its session stops. The window
        // goes there by mutter's own shortcut, Super+Shift+Right: mutter
        // places the new monitor right of the first.
        ASSERT_NO_FATAL_FAILURE(startDesktop());
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(addVirtualMonitor(1280, 1024));
        desktop_->tapKeyWith({KEY_LEFTMETA, KEY_LEFTSHIFT}, KEY_RIGHT);
        onVirtualMonitor_ = true;
        break;
    default:
        GTEST_SKIP() << "not yet for " << kindName(kind());
    }
    const Image expected = reference(1);
    expectWindowShows(expected, 1, "on the second output");
    if (kind() == CompositorKind::Mutter) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return !showsWindow(capture_->latest()); },
                                           kDeadline, 50ms))
            << "the window is still shown on the first monitor";
        virtualMonitor_->remove();
        onVirtualMonitor_ = false;
    } else {
        ASSERT_TRUE(compositor_->unplugOutput(gone));
    }
    if (kind() == CompositorKind::Sway) {
        // sway moves the gone output's workspace to the one left, behind
        // the workspace shown there: the window is shown once it is focused.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                const auto outputs = compositor_->swaymsg({"-t", "get_outputs"});
                return outputs && outputs->find(gone) == std::string::npos;
            },
            kDeadline, 50ms));
        ASSERT_TRUE(compositor_->swaymsg({"[app_id=\"org.brimlark.Brimlark\"]", "focus"}));
    }
    if (kind() == CompositorKind::KWin) {
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                const auto windows = kwin_->windows();
                return windows && !windows->empty() && windows->front().output != gone;
            },
            kDeadline, 50ms))
            << "the window stayed on " << gone;
    }
    ASSERT_TRUE(client_->running()) << "the client ended when its output went: " << ownErr();
    expectWindowShows(expected, 1, "after its output went");
    EXPECT_EQ(ownErr(), "");
}

TEST_P(CompositorPixelsTest, AfterAScaleChangeTheWindowShowsWhatX11ShowsAtTheNewScale)
{
    if (kind() == CompositorKind::Mutter) {
        // From 1 to 2, a scale mutter offers without its experimental
        // fractional scaling, on a monitor that holds the window at 2,
        // title bar and all (1024x768 in layout coordinates).
        outputWidth_ = 2048;
        outputHeight_ = 1536;
        ASSERT_NO_FATAL_FAILURE(startDesktop());
        ASSERT_NO_FATAL_FAILURE(launch());
        expectWindowShows(reference(1), 1, "before the scale changed");
        ASSERT_NO_THROW(setMutterMonitorScale(bus_->address(), 2));
        outputScale_ = 2;
        expectWindowShows(reference(2), 2, "after the scale changed to 2");
        EXPECT_EQ(ownErr(), "");
        return;
    }
    // An output of 1800x1200 pixels, which holds the window at 1.5 too.
    outputWidth_ = 1800;
    outputHeight_ = 1200;
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    ASSERT_NO_FATAL_FAILURE(launch());
    expectWindowShows(reference(1), 1, "before the scale changed");
    // 1.5, a scale the buffer's size and the compositor's placing meet
    // exactly (sway resamples a window at 1.2), and X11 draws too.
    // Smaller in layout coordinates, the output may no longer hold the
    // window where it was: it goes to the corner, so that its content
    // starts on a whole output pixel (under KWin below libdecor's title bar,
    // 24 units, 36 pixels; under sway without its border and title bar).
    if (kind() == CompositorKind::KWin) {
        ASSERT_NO_THROW(setKWinOutputScale(compositor_->runtimeDir() + "/" + compositor_->display(),
                                           1.5, kDeadline));
        const auto windows = kwin_->windows();
        ASSERT_TRUE(windows && !windows->empty());
        const KWinWindow& w = windows->front();
        ASSERT_TRUE(kwin_->setFrame(kAppId, {w.outputArea.x, w.outputArea.y, w.frame.width,
                                             w.frame.height}));
    } else {
        ASSERT_TRUE(compositor_->swaymsg({"output", "*", "scale", "1.5"}));
        ASSERT_TRUE(compositor_->swaymsg({"[app_id=\"org.brimlark.Brimlark\"]", "border", "none"}));
        ASSERT_TRUE(compositor_->swaymsg(
            {"[app_id=\"org.brimlark.Brimlark\"]", "move", "position", "0", "0"}));
    }
    outputScale_ = 1.5;
    expectWindowShows(reference(1.5), 1.5, "after the scale changed to 1.5");
    EXPECT_EQ(ownErr(), "");
}

INSTANTIATE_TEST_SUITE_P(Compositors, CompositorPixelsTest,
                         testing::Values(CompositorKind::Sway, CompositorKind::Mutter,
                                         CompositorKind::KWin),
                         [](const testing::TestParamInfo<CompositorKind>& kind) {
                             return kindName(kind.param);
                         });

}  // namespace
