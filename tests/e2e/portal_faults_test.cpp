// The desktop portal and the session bus misbehaving under the running
// client: a late answer, a portal that comes later, restarts or is killed
// in the middle of a call, a bus that dies, and a flood of changes.
#include "look_fixture.h"

#include <csignal>
#include <vector>

using namespace layout;
using namespace std::chrono_literals;

namespace {

// The number of frames the shell traced in `err` (LARK_TRACE).
std::size_t framesIn(const std::string& err)
{
    std::size_t frames = 0;
    for (std::size_t at = err.find("lark: frame "); at != std::string::npos;
         at = err.find("lark: frame ", at + 1))
        ++frames;
    return frames;
}

// `err` without the shell's trace lines.
std::string withoutTrace(const std::string& err)
{
    std::string kept;
    std::size_t start = 0;
    while (start < err.size()) {
        const std::size_t end = err.find('\n', start);
        const std::string line = err.substr(start, end == std::string::npos ? end : end - start + 1);
        if (!line.starts_with("lark: "))
            kept += line;
        start = end == std::string::npos ? err.size() : end + 1;
    }
    return kept;
}

}  // namespace

class PortalFaultTest : public LookTest {
protected:
    // Starts a stand-in portal with `args` on the client's bus while the
    // client runs.
    void startPortal(const std::vector<std::string>& args)
    {
        portal_ = std::make_unique<testsupport::FakePortal>(bus_->address(), args);
        session().addHelper(portal_->pid());
    }
};

TEST_F(PortalFaultTest, LightAnswerAfterThreeAndAHalfSecondsTurnsTheWindowLight)
{
    ASSERT_NO_FATAL_FAILURE(launch(withPortal({"--value", "0", "--delay", "3500"})));
    EXPECT_TRUE(waitForLook(kLightPalette, "light once the late answer came"));
    expectCleanEnd("", "");
}

TEST_F(PortalFaultTest, PortalStartedAfterTheClientIsAskedAndApplied)
{
    ASSERT_NO_FATAL_FAILURE(launch(withBus()));
    ASSERT_NO_FATAL_FAILURE(startPortal({"--value", "0"}));
    EXPECT_TRUE(waitForLook(kLightPalette, "light once the portal came"));
    expectCleanEnd("", "");
}

TEST_F(PortalFaultTest, RestartedPortalWithAnotherValueIsAskedAgain)
{
    ASSERT_NO_FATAL_FAILURE(launch(withPortal({"--value", "0"}), kLightPalette));
    ASSERT_TRUE(portal_->stop());
    ASSERT_NO_FATAL_FAILURE(startPortal({"--value", "1"}));
    EXPECT_TRUE(waitForLook(kDarkPalette, "dark as the new portal answers"));
    expectCleanEnd("", "");
}

TEST_F(PortalFaultTest, PortalKilledMidCallLeavesTheLookAndItsSuccessorIsAsked)
{
    ASSERT_NO_FATAL_FAILURE(launch(withPortal({"--silent"})));
    ASSERT_TRUE(portal_->waitForCalls(1)) << portal_->errors();
    kill(portal_->pid(), SIGKILL);
    EXPECT_TRUE(keepsLook(kDarkPalette, 1000ms, "dark after the portal died"));
    tap(Target::Download1);
    EXPECT_EQ(outLines(1), tapLine(Target::Download1));
    parkPointer();
    ASSERT_NO_FATAL_FAILURE(startPortal({"--value", "0"}));
    EXPECT_TRUE(waitForLook(kLightPalette, "light as the next portal answers"));
    expectCleanEnd(tapLine(Target::Download1), "");
}

TEST_F(PortalFaultTest, SessionBusKilledLeavesTheWindowWorkingInItsLook)
{
    ASSERT_NO_FATAL_FAILURE(launch(withPortal({"--value", "0"}), kLightPalette));
    ASSERT_NO_FATAL_FAILURE(settlePortal());
    kill(bus_->pid(), SIGKILL);
    EXPECT_TRUE(keepsLook(kLightPalette, 1500ms, "light after the bus died"));
    EXPECT_TRUE(hoverShows(kLightPalette, Target::Download2));
    tap(Target::Download2);
    tap(Target::Refresh);
    EXPECT_EQ(outLines(1), tapLine(Target::Download2));
    EXPECT_EQ(errLines(1), tapLine(Target::Refresh));
    expectCleanEnd(tapLine(Target::Download2), tapLine(Target::Refresh));
}

TEST_F(PortalFaultTest, FloodOfChangesDrawsAtMostOneFrameAPeriod)
{
    auto o = withPortal({"--value", "0"});
    o.env["LARK_TRACE"] = "1";
    ASSERT_NO_FATAL_FAILURE(launch(o, kLightPalette));
    ASSERT_NO_FATAL_FAILURE(settlePortal());
    const std::size_t before = framesIn(app().err());
    const auto begin = std::chrono::steady_clock::now();
    // 2000 changes, the last one to dark; flood() returns once the client
    // has handled them all.
    ASSERT_TRUE(portal_->flood(2000)) << portal_->errors();
    ASSERT_TRUE(waitForLook(kDarkPalette, "dark after the flood"));
    const auto span = std::chrono::steady_clock::now() - begin;
    const std::size_t frames = framesIn(app().err()) - before;
    // Frames start at least a period apart, so the span holds one more than
    // its whole periods; one more may have started before the span and been
    // traced within it. The clock's frames are among them.
    const auto periods = static_cast<std::size_t>(span / std::chrono::nanoseconds(16'666'667));
    EXPECT_LE(frames, periods + 2) << "over " << std::chrono::duration<double>(span).count()
                                   << " s";
    EXPECT_GE(frames, 1u);
    const auto status = session().end(SIGTERM, kExitDeadline);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
    EXPECT_EQ(withoutTrace(app().err()), "");
}
