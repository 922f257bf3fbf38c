// The client under mutter, GNOME's compositor, headless: mutter draws no
// decorations, so the window brings its own title bar, whose close button
// ends the client; keys act, a click where the window came in under the
// pointer taps, and losing mutter ends the client with its diagnostic.
// Mutter places its remote desktop's pointer only relative to where it was:
// the targets are large, and the close button is tried again from the start.
// The client traces (LARK_TRACE) when its window gets the keyboard focus:
// keys are sent from then on, and its own lines are those without the
// trace's "lark: " in front.
#include "portal_support.h"
#include "remote_desktop.h"
#include "wayland_fixture.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <functional>


using namespace e2e;
using layout::Target;

namespace {

constexpr int kOutputWidth = 1280;
constexpr int kOutputHeight = 1024;
// The height of the title bar that libdecor's Cairo plugin draws.
constexpr int kTitleBar = 24;
// Mutter centres a lone new window, title bar included, on the output.
constexpr int kFrameLeft = (kOutputWidth - layout::kWidth) / 2;
constexpr int kFrameTop = (kOutputHeight - layout::kHeight - kTitleBar) / 2;
constexpr int kContentTop = kFrameTop + kTitleBar;
// The middle row's Download button, from the content's top left at scale 1:
// a target that a pointer a little off (mutter places it only relative to
// where it was, and not always to the pixel) still hits.
constexpr int kDownloadX = 853;
constexpr int kDownloadY = 107;

}  // namespace

class MutterTest : public WaylandTest {
protected:
    void SetUp() override
    {
        WaylandTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_THROW(bus_ = std::make_unique<testsupport::PrivateBus>());
        CompositorOptions options;
        options.kind = CompositorKind::Mutter;
        options.width = kOutputWidth;
        options.height = kOutputHeight;
        options.sessionBus = bus_->address();
        ASSERT_NO_THROW(startCompositor(options));
        ASSERT_NO_THROW(desktop_ = std::make_unique<RemoteDesktop>(bus_->address(), kDeadline));
        // The pointer waits where the Download buttons will be: the window
        // comes in under it. Mutter makes its keyboard with the first key,
        // which reaches no window: from then on the new window gets the
        // keyboard focus when it comes.
        desktop_->movePointer(kFrameLeft + kDownloadX, kContentTop + kDownloadY);
        desktop_->tapKey(KEY_LEFTSHIFT);
        startClient({{"LARK_TRACE", "1"}});
    }

    void TearDown() override
    {
        desktop_.reset();
        WaylandTest::TearDown();
        bus_.reset();
    }

    // Waits until the window has the keyboard focus, then taps Tab, which
    // from no focus reaches Refresh, and Space, which taps it. False when the
    // focus or the tap did not come.
    bool tappedRefreshThroughKeys()
    {
        if (!client_->waitForErr(
                [](const std::string& err) {
                    return err.find("lark: keyboard focus in\n") != std::string::npos;
                },
                kDeadline))
            return false;
        desktop_->tapKey(KEY_TAB);
        desktop_->tapKey(KEY_SPACE);
        return ownErrLines(1) == "Refresh\n";
    }

    // Clicks where the pointer is until `done` holds or `deadline` passes.
    // Mutter takes a press that comes right after a move as if the pointer
    // were still where it was; the pointer does not move between the clicks.
    bool clickUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds deadline = kDeadline)
    {
        return testsupport::waitUntil(
            [&] {
                desktop_->leftButton(true);
                desktop_->leftButton(false);
                return testsupport::waitUntil(done, std::chrono::milliseconds(200));
            },
            deadline);
    }

    std::unique_ptr<testsupport::PrivateBus> bus_;
    std::unique_ptr<RemoteDesktop> desktop_;
};

TEST_F(MutterTest, KeysAndTheFirstClickAct)
{
    ASSERT_TRUE(tappedRefreshThroughKeys()) << ownErr();
    desktop_->tapKey(KEY_TAB);
    desktop_->tapKey(KEY_SPACE);
    desktop_->tapKey(KEY_TAB, true);
    desktop_->tapKey(KEY_SPACE);
    const std::string keys = "Refresh\nUpdate All\nRefresh\n";
    EXPECT_EQ(ownErrLines(3), keys);
    // The pointer has not moved since the window came in under it: mutter
    // told the window where, and nothing since. Every click that mutter
    // passed on taps a Download button.
    EXPECT_TRUE(clickUntil([&] { return !client_->out().empty(); }));
    std::string clicks = client_->out();
    EXPECT_FALSE(clicks.empty());
    for (const auto target : {Target::Download1, Target::Download2, Target::Download3}) {
        const std::string line = layout::tapLine(target);
        for (auto at = clicks.find(line); at != std::string::npos; at = clicks.find(line))
            clicks.erase(at, line.size());
    }
    EXPECT_EQ(clicks, "") << client_->out();
    EXPECT_EQ(ownErr(), keys);
}

TEST_F(MutterTest, TheTitleBarsCloseButtonEndsWithZero)
{
    ASSERT_TRUE(tappedRefreshThroughKeys()) << ownErr();
    // The close button sits at the right end of the title bar.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            desktop_->movePointer(kFrameLeft + layout::kWidth - 12, kFrameTop + kTitleBar / 2);
            return clickUntil([&] { return !client_->running(); }, std::chrono::milliseconds(600));
        },
        kDeadline))
        << "the close button did not end the client";
    const auto status = waitExit();
    ASSERT_TRUE(status) << "the close button did not end the client";
    EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
    EXPECT_EQ(client_->out(), "");
    EXPECT_EQ(ownErr(), "Refresh\n");
}

TEST_F(MutterTest, SigtermEndsWithZeroAndNothingElseWritten)
{
    ASSERT_TRUE(tappedRefreshThroughKeys()) << ownErr();
    expectCleanEnd("", "Refresh\n", true);
}

TEST_F(MutterTest, LosingMutterEndsWithItsDiagnostic)
{
    ASSERT_TRUE(tappedRefreshThroughKeys()) << ownErr();
    desktop_.reset();
    compositor_->kill();
    const auto status = waitExit();
    ASSERT_TRUE(status) << "the client did not end when mutter died";
    EXPECT_TRUE(status->exited && status->code == 1) << testsupport::toString(*status);
    EXPECT_EQ(ownErr(), "Refresh\nbrimlark: lost the connection to the Wayland compositor\n");
}
