// The client as a native Wayland window under sway, headless: named for its
// launcher entry, sized, drawn at the compositor's scale, driven by pointer
// and keys, and ended by the user, by SIGTERM, by the compositor's death and
// by a protocol error the compositor raises on its connection.
#include "wayland_fixture.h"
#include "wayland_relay.h"

#include <linux/input-event-codes.h>

#include <regex>

using namespace e2e;
using layout::Target;

class SwayTest : public WaylandTest {
protected:
    // Moves the pointer onto `target` as sway's own cursor command does: the
    // window gets wl_pointer.enter with the position and no motion.
    void warpTo(Target target)
    {
        const Point p = layoutPoint(target);
        ASSERT_TRUE(compositor_->swaymsg(
            {"seat", "-", "cursor", "set", std::to_string(p.x), std::to_string(p.y)}));
    }

    void swayButton(const char* action)
    {
        ASSERT_TRUE(compositor_->swaymsg({"seat", "-", "cursor", action, "button1"}));
    }
};

TEST_F(SwayTest, WindowIsNamedForItsLauncherEntryAndSized)
{
    ASSERT_NO_FATAL_FAILURE(launchOnSway());
    EXPECT_EQ(window_.appId, "org.brimlark.Brimlark");
    EXPECT_TRUE(std::regex_match(window_.title, std::regex("Brimlark [0-9a-f]{7}")))
        << window_.title;
    EXPECT_EQ(window_.content.width, layout::kWidth);
    EXPECT_EQ(window_.content.height, layout::kHeight);
    expectCleanEnd("", "");
}

TEST_F(SwayTest, FirstClickAfterThePointerEntersTaps)
{
    ASSERT_NO_FATAL_FAILURE(launchOnSway());
    // From outside the window straight onto a button, then a click with no
    // motion in between; twice, through different buttons.
    ASSERT_TRUE(compositor_->swaymsg({"seat", "-", "cursor", "set", "1", "1"}));
    ASSERT_NO_FATAL_FAILURE(warpTo(Target::Download3));
    swayButton("press");
    swayButton("release");
    EXPECT_EQ(outLines(1), layout::tapLine(Target::Download3));
    ASSERT_TRUE(compositor_->swaymsg({"seat", "-", "cursor", "set", "1", "1"}));
    ASSERT_NO_FATAL_FAILURE(warpTo(Target::About));
    swayButton("press");
    swayButton("release");
    EXPECT_EQ(errLines(1), layout::tapLine(Target::About));
    expectCleanEnd(layout::tapLine(Target::Download3), layout::tapLine(Target::About));
}

TEST_F(SwayTest, PointerTapsAndKeysAct)
{
    ASSERT_NO_FATAL_FAILURE(launchOnSway());
    const Point refresh = layoutPoint(Target::Refresh);
    input_->movePointer(refresh.x, refresh.y, 1280, 1024);
    input_->leftButton(true);
    input_->leftButton(false);
    EXPECT_EQ(errLines(1), "Refresh\n");

    // A click gives no focus; Tab from none focuses Refresh, Shift+Tab goes
    // back round to the last Download, Space taps the focused button.
    input_->tapKey(KEY_TAB);
    input_->tapKey(KEY_SPACE);
    EXPECT_EQ(errLines(2), "Refresh\nRefresh\n");
    input_->tapKey(KEY_TAB, true);
    input_->tapKey(KEY_SPACE);
    input_->tapKey(KEY_ENTER);  // does nothing
    EXPECT_EQ(outLines(1), layout::tapLine(Target::Download3));
    expectCleanEnd(layout::tapLine(Target::Download3), "Refresh\nRefresh\n");
}

TEST_F(SwayTest, ClosingTheWindowEndsWithZero)
{
    ASSERT_NO_FATAL_FAILURE(launchOnSway());
    ASSERT_TRUE(compositor_->swaymsg({"[app_id=\"org.brimlark.Brimlark\"]", "kill"}));
    const auto status = waitExit();
    ASSERT_TRUE(status) << "the client did not end when its window was closed";
    EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
    EXPECT_EQ(client_->out(), "");
    EXPECT_EQ(client_->err(), "");
}

TEST_F(SwayTest, LosingTheCompositorEndsWithItsDiagnostic)
{
    ASSERT_NO_FATAL_FAILURE(launchOnSway());
    compositor_->kill();
    const auto status = waitExit();
    ASSERT_TRUE(status) << "the client did not end when the compositor died";
    EXPECT_TRUE(status->exited && status->code == 1) << testsupport::toString(*status);
    EXPECT_EQ(client_->out(), "");
    EXPECT_EQ(client_->err(), "brimlark: lost the connection to the Wayland compositor\n");
}

// The compositor ends the connection over a request it rejects (sent on the
// client's connection by a relay between the two): the client ends with
// status 1 and the compositor's own reason, as libwayland hands it over.
TEST_F(SwayTest, AProtocolErrorEndsWithTheCompositorsReason)
{
    ASSERT_NO_THROW(startCompositor({}));
    std::unique_ptr<WaylandRelay> relay;
    ASSERT_NO_THROW(relay = std::make_unique<WaylandRelay>(compositor_->runtimeDir(),
                                                           compositor_->display()));
    startClient({{"WAYLAND_DISPLAY", relay->display()}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return findWindow(); }, kDeadline))
        << "no window in sway's tree; the client wrote: " << client_->err();
    ASSERT_TRUE(relay->ackConfigure(0xfffffff0)) << "the relay saw no xdg_surface";
    const auto status = waitExit();
    ASSERT_TRUE(status) << "the client did not end on the protocol error";
    EXPECT_TRUE(status->exited && status->code == 1) << testsupport::toString(*status);
    EXPECT_EQ(client_->out(), "");
    // wlroots' own words for the error.
    EXPECT_TRUE(std::regex_match(
        client_->err(),
        std::regex("brimlark: lost the connection to the Wayland compositor: protocol error 4 on "
                   "xdg_wm_base#[0-9]+: wrong configure serial: 4294967280\n")))
        << client_->err();
}
