// A window nobody sees draws nothing: minimised by the window manager
// (openbox), it presents no frame while its clock ticks on, and its first
// frame back is whole (recorded then, so with the time as it is then).
// Closed or sent SIGTERM while minimised, it ends at once with status 0.
#include "brimlark_fixture.h"
#include "frame_trace.h"

#include <csignal>
#include <unistd.h>
#include <memory>
#include <string>

using namespace std::chrono_literals;

namespace {

constexpr const char* kOpenbox = "/usr/bin/openbox";

class UnseenTest : public BrimlarkTest {
protected:
    void SetUp() override
    {
        BrimlarkTest::SetUp();
        if (IsSkipped())
            return;
        if (access(kOpenbox, X_OK) != 0)
            GTEST_SKIP() << "openbox is not installed";
        e2e::AppOptions o = options();
        o.env["LARK_TRACE"] = "1";
        o.beforeProgram = [this](const std::string& display) {
            testsupport::SpawnOptions wm;
            wm.argv = {kOpenbox, "--sm-disable"};
            wm.env = {{"DISPLAY", display}};
            windowManager_ = std::make_unique<testsupport::Process>(wm);
            e2e::XClient probe(display);
            if (!testsupport::waitUntil([&] { return probe.windowManagerRunning(); }, 15s))
                throw std::runtime_error("openbox did not come up: " + windowManager_->err());
            return std::vector<pid_t>{windowManager_->pid()};
        };
        ASSERT_NO_FATAL_FAILURE(launch(o));
    }

    // Minimises the window and waits until the program has taken it.
    void minimise()
    {
        x().iconify(window());
        ASSERT_TRUE(app().waitForErr(
            [](const std::string& err) { return err.find("lark: window minimised") != std::string::npos; },
            kOutputDeadline))
            << app().err();
    }

    // Whether a frame after `after` comes within `within`.
    bool frameWithin(unsigned long after, std::chrono::milliseconds within)
    {
        return e2e::waitForTraceFrame(app(), after, [](const e2e::TraceFrame&) { return true; }, within)
            .has_value();
    }

    std::unique_ptr<testsupport::Process> windowManager_;
};

TEST_F(UnseenTest, AMinimisedWindowPresentsNothingUntilItIsShownAgain)
{
    ASSERT_NO_FATAL_FAILURE(minimise());
    const unsigned long hidden = e2e::lastTraceFrame(app().err());
    // The clock ticks twice or more meanwhile: each tick asks for a frame.
    EXPECT_FALSE(frameWithin(hidden, 2500ms)) << "a minimised window drew: " << app().err();

    x().activate(window());
    const auto back = e2e::waitForTraceFrame(app(), hidden, [](const e2e::TraceFrame&) { return true; },
                                             kPixelDeadline);
    ASSERT_TRUE(back) << "no frame after the window was shown again: " << app().err();
    EXPECT_TRUE(back->whole()) << "the first frame back was " << back->damage;
    EXPECT_NE(app().err().find("lark: window restored"), std::string::npos);
}

TEST_F(UnseenTest, SigtermWhileMinimisedEndsAtOnceWithZero)
{
    ASSERT_NO_FATAL_FAILURE(minimise());
    const auto status = session().end(SIGTERM, 3000ms);
    ASSERT_TRUE(status) << "still running 3 s after SIGTERM";
    EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
}

TEST_F(UnseenTest, ClosingWhileMinimisedEndsAtOnceWithZero)
{
    ASSERT_NO_FATAL_FAILURE(minimise());
    x().sendDeleteWindow(window());
    const auto status = session().waitExit(3000ms);
    ASSERT_TRUE(status) << "still running 3 s after the window was closed";
    EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
}

}  // namespace
