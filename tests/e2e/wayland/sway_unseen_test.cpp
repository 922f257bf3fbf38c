// A native Wayland window the compositor does not show draws nothing: on a
// workspace sway does not show, it gets no frame callbacks, and while its
// clock ticks on it presents at most the frame it had begun; shown again, it
// draws at once. SIGTERM while it is unseen ends it at once with status 0
// (its drawing thread waits for the compositor, not in a swap).
#include "frame_trace.h"
#include "wayland_fixture.h"

#include <csignal>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

class SwayUnseenTest : public WaylandTest {
protected:
    void SetUp() override
    {
        WaylandTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(launchOnSway(1, {{"LARK_TRACE", "1"}}));
        // A tick drawn while shown: its frame callback has come.
        ASSERT_TRUE(waitForTraceFrame(*client_, lastTraceFrame(client_->err()),
                                      [](const TraceFrame& f) { return !f.whole(); }, kDeadline))
            << client_->err();
    }

    // Switches sway to an empty workspace, which leaves the window unseen,
    // and waits out the frame that may have begun before: the last one whose
    // callback was asked for. The number of the last frame then.
    unsigned long hide()
    {
        const unsigned long before = lastTraceFrame(client_->err());
        EXPECT_TRUE(compositor_->swaymsg({"workspace", "2"}));
        waitForTraceFrame(*client_, before, [](const TraceFrame&) { return true; }, 1500ms);
        return lastTraceFrame(client_->err());
    }
};

TEST_F(SwayUnseenTest, AnUnseenWindowPresentsNothingUntilItIsShownAgain)
{
    const unsigned long hidden = hide();
    // Two ticks or more ask for frames meanwhile.
    EXPECT_FALSE(waitForTraceFrame(*client_, hidden, [](const TraceFrame&) { return true; }, 2500ms))
        << "an unseen window drew: " << client_->err();

    ASSERT_TRUE(compositor_->swaymsg({"workspace", "1"}));
    EXPECT_TRUE(waitForTraceFrame(*client_, hidden, [](const TraceFrame&) { return true; }, kDeadline))
        << "no frame after the window was shown again: " << client_->err();
    expectCleanEnd("", "", true);
}

TEST_F(SwayUnseenTest, SigtermWhileUnseenEndsAtOnceWithZero)
{
    hide();
    client_->sendSignal(SIGTERM);
    const auto status = client_->waitExit(3000ms);
    ASSERT_TRUE(status) << "still running 3 s after SIGTERM";
    EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
}

}  // namespace
