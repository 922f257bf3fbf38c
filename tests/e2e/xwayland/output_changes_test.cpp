// The X11 window as a client of sway's XWayland while outputs come and go
// under it, as monitors do on an X server when one is unplugged or a laptop
// leaves its dock. The first output is plain (96 dpi: scale 1) and each one
// added dense (192 dpi: scale 1.6), so that the window's scale tells which
// it is on. Twenty times the output beside the window's is unplugged, and
// twenty times the window's own. The program stays up, and its window is
// drawn at its monitor's scale after each change; it writes nothing, and
// ends in order.
//
// sway 1.10 (Debian 13) itself crashes now and then (a segfault in
// wlroots 0.18's wlr_scene_node_coords) when the window, its output gone,
// changes its size right after sway placed it on another: about once in ten
// runs of twenty rounds. The client then loses its display and must say only
// that; the test checks it and skips, naming the crash.
#include "brimlark_fixture.h"
#include "layout.h"
#include "xwayland_desktop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <iostream>
#include <unistd.h>

using namespace e2e;
using namespace std::chrono_literals;

// Asserts `result`, unless sway itself has crashed (above): then the test
// checks what the client wrote and skips.
#define ASSERT_UNLESS_SWAY_CRASHED(result)                         \
    do {                                                           \
        const testing::AssertionResult checked = (result);         \
        if (!checked && !desktop_->compositor().running()) {       \
            expectOnlyTheLostDisplay();                            \
            GTEST_SKIP() << "sway crashed: " << checked.message(); \
        }                                                          \
        ASSERT_TRUE(checked);                                      \
    } while (false)

namespace {

constexpr int kRounds = 20;
constexpr int kOutputWidth = 1920, kOutputHeight = 1200;
constexpr int kDenseDpi = 192;
constexpr double kDenseScale = 1.6;  // 192 dpi over 120
constexpr auto kDeadline = 10000ms;

// How `image` differs from the window drawn at `scale`, given scale 1's
// toolbar fills `one`: four toolbar fills along the scan row, the first two
// (which stand at the left, wherever the window's right edge is) where
// scale 1's are, times the scale, within two pixels. Empty when it does not.
// The window's size is not checked: it is the window manager's, and sway,
// moving the window, may give it back a size it had before.
std::string scaleMismatch(const Image& image, double scale, const layout::Found& one)
{
    const auto fills = runsOf(image, static_cast<int>(std::lround(layout::kFillScanY * scale)),
                              layout::kButtonFill);
    if (fills.size() != one.toolbar.size())
        return std::to_string(fills.size()) + " toolbar fills in a window of " +
               std::to_string(image.width()) + "x" + std::to_string(image.height());
    for (std::size_t i = 0; i < 2; ++i) {
        const Rect& r = one.toolbar[i];
        if (std::abs(fills[i].begin - r.x * scale) > 2 || std::abs(fills[i].end - r.right() * scale) > 2)
            return "toolbar fill " + std::to_string(i) + " spans " + std::to_string(fills[i].begin) +
                   ".." + std::to_string(fills[i].end) + ", scale 1's " + std::to_string(r.x) + ".." +
                   std::to_string(r.right());
    }
    return {};
}

}  // namespace

class XwaylandOutputsTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (BrimlarkTest::program().empty())
            GTEST_SKIP() << "brimlark is not built yet";
        for (const char* tool : {"/usr/bin/sway", "/usr/bin/Xwayland", "/usr/bin/xhost"}) {
            if (access(tool, X_OK) != 0)
                GTEST_SKIP() << tool << " is not installed";
        }
        ASSERT_NO_THROW(desktop_ = std::make_unique<XwaylandDesktop>(kOutputWidth, kOutputHeight));
        testsupport::SpawnOptions spawn;
        spawn.argv = {BrimlarkTest::program()};
        spawn.env = {{"DISPLAY", desktop_->display()},
                     {"LARK_PLATFORM", "x11"},
                     {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
                     {"TZ", "UTC"}};
        app_ = std::make_unique<testsupport::Process>(spawn);
        const auto window = desktop_->x().findWindow("Brimlark ", kDeadline);
        ASSERT_TRUE(window) << "no window; it wrote:\n" << app_->err();
        window_ = *window;
        std::optional<layout::Found> found;
        testsupport::waitUntil(
            [&] {
                const auto image = desktop_->x().capture(window_);
                found = image ? layout::find(*image) : std::nullopt;
                return found.has_value();
            },
            kDeadline, 50ms);
        ASSERT_TRUE(found) << "no first frame with four toolbar fills";
        one_ = *found;
    }

    void TearDown() override
    {
        if (app_ && HasFailure())
            std::cerr << "the client wrote:\n" << app_->err();
        if (desktop_ && HasFailure())
            std::cerr << "sway wrote:\n" << desktop_->compositor().log() << "\n";
        app_.reset();
        desktop_.reset();
    }

    // Whether the client still runs, after `when`.
    testing::AssertionResult running(const std::string& when)
    {
        if (app_->running())
            return testing::AssertionSuccess();
        app_->waitExit(1000ms);
        app_->drain();
        return testing::AssertionFailure() << "the client ended " << when << "; it wrote:\n"
                                           << app_->err();
    }

    // Adds a dense output and moves the window there: the output's name
    // once the window is drawn at its scale, else why not (`output` unset).
    testing::AssertionResult moveToNewOutput(std::optional<std::string>& output, const std::string& when)
    {
        output = desktop_->addOutput(kOutputWidth, kOutputHeight, kDenseDpi);
        if (!output)
            return testing::AssertionFailure() << "no output added " << when;
        if (!desktop_->moveWindow(app_->pid(), *output))
            return testing::AssertionFailure() << "not moved " << when;
        return drawnAt(kDenseScale, "on " + *output + " " + when);
    }

    // Whether the window comes to be drawn at `scale` (scaleMismatch), `when`.
    testing::AssertionResult drawnAt(double scale, const std::string& when)
    {
        std::string mismatch = "no capture";
        const bool drawn = testsupport::waitUntil(
            [&] {
                const auto image = desktop_->x().capture(window_);
                if (image)
                    mismatch = scaleMismatch(*image, scale, one_);
                return image && mismatch.empty();
            },
            kDeadline, 50ms);
        if (drawn)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "not drawn at scale " << scale << " " << when << ": "
                                           << mismatch;
    }

    // The client, its display gone with sway, ends saying so and nothing
    // else (no X error of its own).
    void expectOnlyTheLostDisplay()
    {
        const auto status = app_->waitExit(5000ms);
        app_->drain();
        EXPECT_TRUE(status && status->exited && status->code == 1)
            << (status ? testsupport::toString(*status) : "still running");
        EXPECT_EQ(app_->err(), "brimlark: lost the connection to the X server\n");
    }

    // Ends the client with SIGTERM: status 0, and nothing written.
    void expectCleanEnd()
    {
        app_->sendSignal(SIGTERM);
        const auto status = app_->waitExit(15000ms);
        ASSERT_TRUE(status) << "the client did not end on SIGTERM";
        app_->drain();
        EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
        EXPECT_EQ(app_->out(), "");
        EXPECT_EQ(app_->err(), "");
    }

    std::unique_ptr<XwaylandDesktop> desktop_;
    std::unique_ptr<testsupport::Process> app_;
    Window window_ = 0;
    layout::Found one_;  // the first frame's, at scale 1
};

// The window moves to each new output in turn, and the one it was on before,
// to its left, is unplugged: its own output moves to the left under it.
TEST_F(XwaylandOutputsTest, AnotherOutputUnpluggedBesideIt)
{
    std::optional<std::string> before;
    for (int round = 0; round <= kRounds; ++round) {
        const std::string when = "in round " + std::to_string(round);
        std::optional<std::string> output;
        ASSERT_UNLESS_SWAY_CRASHED(moveToNewOutput(output, when));
        if (before) {
            ASSERT_UNLESS_SWAY_CRASHED(testing::AssertionResult(desktop_->unplug(*before))
                                       << *before << " not unplugged " << when);
            ASSERT_UNLESS_SWAY_CRASHED(running("once " + *before + " went " + when));
            ASSERT_UNLESS_SWAY_CRASHED(
                drawnAt(kDenseScale, "on " + *output + " once " + *before + " went " + when));
        }
        before = output;
    }
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd());
}

TEST_F(XwaylandOutputsTest, ItsOutputUnpluggedUnderIt)
{
    for (int round = 1; round <= kRounds; ++round) {
        const std::string when = "in round " + std::to_string(round);
        std::optional<std::string> output;
        ASSERT_UNLESS_SWAY_CRASHED(moveToNewOutput(output, when));
        ASSERT_UNLESS_SWAY_CRASHED(testing::AssertionResult(desktop_->unplug(*output))
                                   << *output << " not unplugged " << when);
        ASSERT_UNLESS_SWAY_CRASHED(running("once " + *output + " went " + when));
        ASSERT_UNLESS_SWAY_CRASHED(drawnAt(1, "back on the first output " + when));
    }
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd());
}
