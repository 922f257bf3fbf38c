// How the client ends: asked by the window manager or a signal, without a
// display or GLX, and with standard streams whose reader has gone.
#include "brimlark_fixture.h"

#include <csignal>
#include <functional>

using namespace layout;
using namespace std::chrono_literals;

namespace {

// What a launcher that blocks signals before it execs the client leaves it.
const std::vector<int> kLauncherBlocked = {SIGINT, SIGTERM, SIGPIPE};

struct CloseCase {
    const char* name;
    std::function<void(e2e::XClient&, Window, testsupport::Process&)> ask;
    bool early = false;  // ask as soon as the window is mapped, before its first frame
    std::vector<int> blocked = {};  // blocked when the client starts
};

// Shows the case by its name in failure messages.
void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

}  // namespace

class CloseTest : public BrimlarkTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, EndsWithStatusZeroAndPrintsNothing)
{
    auto o = options();
    o.blockedSignals = GetParam().blocked;
    if (GetParam().early)
        ASSERT_NO_FATAL_FAILURE(startWithWindow(o, "Brimlark "));
    else
        ASSERT_NO_FATAL_FAILURE(launch(o));
    GetParam().ask(x(), window(), app());
    const auto status = session().waitExit(kExitDeadline);
    ASSERT_TRUE(status) << "the client is still running";
    EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
    EXPECT_EQ(app().out(), "");
    EXPECT_EQ(app().err(), "");
    EXPECT_TRUE(testsupport::waitUntil([&] { return !x().exists(window()); }, 5000ms))
        << "the window outlived the client";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, CloseTest,
    testing::Values(
        CloseCase{"WindowManagerDelete",
                  [](e2e::XClient& x, Window w, testsupport::Process&) { x.sendDeleteWindow(w); }},
        CloseCase{"Sigterm",
                  [](e2e::XClient&, Window, testsupport::Process& p) { p.sendSignal(SIGTERM); }},
        CloseCase{"Sigint",
                  [](e2e::XClient&, Window, testsupport::Process& p) { p.sendSignal(SIGINT); }},
        CloseCase{"WindowManagerDeleteAtOnce",
                  [](e2e::XClient& x, Window w, testsupport::Process&) { x.sendDeleteWindow(w); },
                  true},
        CloseCase{"SigtermAtOnce",
                  [](e2e::XClient&, Window, testsupport::Process& p) { p.sendSignal(SIGTERM); },
                  true},
        CloseCase{"HundredSigtermsInABurst",
                  [](e2e::XClient&, Window, testsupport::Process& p) {
                      for (int i = 0; i < 100; ++i)
                          p.sendSignal(SIGTERM);
                  }},
        CloseCase{"SigtermBlockedByTheLauncher",
                  [](e2e::XClient&, Window, testsupport::Process& p) { p.sendSignal(SIGTERM); },
                  false, kLauncherBlocked},
        CloseCase{"SigintBlockedByTheLauncher",
                  [](e2e::XClient&, Window, testsupport::Process& p) { p.sendSignal(SIGINT); },
                  false, kLauncherBlocked}),
    [](const testing::TestParamInfo<CloseCase>& c) { return c.param.name; });

class EndingTest : public BrimlarkTest {
protected:
    // Starts the client with a broken stdout and expects the first Download,
    // not a toolbar tap, to end it by SIGPIPE.
    void expectSigpipeAtTheFirstDownload(e2e::AppOptions o)
    {
        o.out = testsupport::Stream::BrokenPipe;
        ASSERT_NO_FATAL_FAILURE(launch(o));
        tap(Target::Refresh);  // stderr is healthy: this one must not end it
        ASSERT_EQ(errLines(1), tapLine(Target::Refresh));
        ASSERT_TRUE(app().running());
        tap(Target::Download1);
        const auto status = session().waitExit(kExitDeadline);
        ASSERT_TRUE(status) << "the client survived writing to a broken stdout";
        EXPECT_FALSE(status->exited) << testsupport::toString(*status);
        EXPECT_EQ(status->signal, SIGPIPE) << testsupport::toString(*status);
        EXPECT_EQ(app().err(), tapLine(Target::Refresh));
    }

    // Sends SIGTERM right after the start, long before the window can be
    // shown, and expects it to end the client by that signal.
    void expectStopSignalToEndTheStartUp(e2e::AppOptions o)
    {
        ASSERT_NO_FATAL_FAILURE(start(o));
        app().sendSignal(SIGTERM);
        const auto status = session().waitExit(kExitDeadline);
        ASSERT_TRUE(status) << "the client is still running";
        EXPECT_FALSE(status->exited) << testsupport::toString(*status);
        EXPECT_EQ(status->signal, SIGTERM) << testsupport::toString(*status);
        EXPECT_EQ(app().out(), "");
        EXPECT_EQ(app().err(), "");
    }
};

TEST_F(EndingTest, WithoutDisplayFailsWithoutAWindow)
{
    auto o = options();
    o.env["DISPLAY"] = std::nullopt;
    ASSERT_NO_FATAL_FAILURE(start(o));
    const auto status = session().waitExit(kExitDeadline);
    ASSERT_TRUE(status) << "the client is still running";
    EXPECT_TRUE(status->exited && status->code != 0) << testsupport::toString(*status);
    EXPECT_NE(app().err().find("X11: The DISPLAY environment variable is missing"), std::string::npos)
        << "stderr: " << app().err();
    EXPECT_EQ(app().out(), "");
    EXPECT_FALSE(x().findWindow("Brimlark", 0ms));
}

TEST_F(EndingTest, WithoutGlxFailsWithStatusOne)
{
    auto o = options();
    o.server.extraArgs = {"-extension", "GLX"};
    ASSERT_NO_FATAL_FAILURE(start(o));
    ASSERT_FALSE(x().hasExtension("GLX")) << "the test server still offers GLX";
    const auto status = session().waitExit(kExitDeadline);
    ASSERT_TRUE(status) << "the client is still running";
    EXPECT_TRUE(status->exited && status->code == 1) << testsupport::toString(*status);
    EXPECT_NE(app().err().find("window creation error"), std::string::npos)
        << "stderr: " << app().err();
    EXPECT_EQ(app().out(), "");
    EXPECT_FALSE(x().findWindow("Brimlark", 0ms));
}

TEST_F(EndingTest, BrokenStdoutEndsByPipeSignalAtTheFirstDownload)
{
    expectSigpipeAtTheFirstDownload(options());
}

TEST_F(EndingTest, BrokenStdoutEndsByPipeSignalThoughTheLauncherBlockedIt)
{
    auto o = options();
    o.blockedSignals = kLauncherBlocked;
    expectSigpipeAtTheFirstDownload(o);
}

TEST_F(EndingTest, BrokenStderrLosesToolbarLinesButKeepsRunning)
{
    auto o = options();
    o.err = testsupport::Stream::BrokenPipe;
    ASSERT_NO_FATAL_FAILURE(launch(o));
    for (const Target t : {Target::Refresh, Target::UpdateAll, Target::About, Target::Settings})
        tap(t);
    tap(Target::Download1);
    EXPECT_EQ(outLines(1), tapLine(Target::Download1));
    ASSERT_TRUE(app().running()) << "ended by " << testsupport::toString(*app().waitExit(0ms));
    // Repeated lost lines neither end it nor leave a signal for later writes.
    tap(Target::Settings);
    tap(Target::Download2);
    const std::string expected = tapLine(Target::Download1) + tapLine(Target::Download2);
    EXPECT_EQ(outLines(2), expected);
    expectCleanEnd(expected, "");
}

// Mesa writes its own lines to standard error when LIBGL_DEBUG asks for
// them, as libraries may for other reasons: with nobody reading standard
// error, those writes must not end the program either.
TEST_F(EndingTest, BrokenStderrLosesALibrarysLinesButKeepsRunning)
{
    auto o = options();
    o.err = testsupport::Stream::BrokenPipe;
    o.env["LIBGL_DEBUG"] = "verbose";
    ASSERT_NO_FATAL_FAILURE(launch(o));
    tap(Target::Download3);
    EXPECT_EQ(outLines(1), tapLine(Target::Download3));
    expectCleanEnd(tapLine(Target::Download3), "");
}

TEST_F(EndingTest, StopSignalDuringStartUpEndsByThatSignal)
{
    expectStopSignalToEndTheStartUp(options());
}

TEST_F(EndingTest, StopSignalDuringStartUpEndsByThatSignalThoughTheLauncherBlockedIt)
{
    auto o = options();
    o.blockedSignals = kLauncherBlocked;
    expectStopSignalToEndTheStartUp(o);
}

TEST_F(EndingTest, LaterStopSignalsDoNothingMore)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    app().sendSignal(SIGINT);
    app().sendSignal(SIGINT);
    app().sendSignal(SIGTERM);
    const auto status = session().waitExit(kExitDeadline);
    ASSERT_TRUE(status) << "the client is still running";
    EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
    EXPECT_EQ(app().out(), "");
    EXPECT_EQ(app().err(), "");
}

TEST_F(EndingTest, HangupEndsByTheSignal)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    app().sendSignal(SIGHUP);
    const auto status = session().waitExit(kExitDeadline);
    ASSERT_TRUE(status) << "the client is still running";
    EXPECT_FALSE(status->exited) << testsupport::toString(*status);
    EXPECT_EQ(status->signal, SIGHUP) << testsupport::toString(*status);
}

TEST_F(EndingTest, HangupIgnoredAtStartStaysIgnored)
{
    // The shell ignores SIGHUP and execs the client in its place, as nohup does.
    auto o = options();
    o.args = {"-c", "trap '' HUP; exec \"$0\"", o.program};
    o.program = "/bin/sh";
    ASSERT_NO_FATAL_FAILURE(launch(o));
    app().sendSignal(SIGHUP);
    // Had it ended, the tap's line would never come.
    tap(Target::Download2);
    EXPECT_EQ(outLines(1), tapLine(Target::Download2));
    expectCleanEnd(tapLine(Target::Download2), "");
}

TEST_F(EndingTest, ClosedStdoutDiscardsDownloadLines)
{
    // Download lines go nowhere; toolbar lines still come, and nothing lands
    // on a descriptor that was opened in stdout's place (like the X connection).
    auto o = options();
    o.out = testsupport::Stream::Closed;
    ASSERT_NO_FATAL_FAILURE(launch(o));
    tap(Target::Download1);
    tap(Target::About);
    EXPECT_EQ(errLines(1), tapLine(Target::About));
    ASSERT_TRUE(app().running());
    const auto status = session().end(SIGTERM, kExitDeadline);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
}

TEST_F(EndingTest, ClosedStderrDiscardsToolbarLines)
{
    auto o = options();
    o.err = testsupport::Stream::Closed;
    ASSERT_NO_FATAL_FAILURE(launch(o));
    tap(Target::Refresh);
    tap(Target::Download3);
    EXPECT_EQ(outLines(1), tapLine(Target::Download3));
    ASSERT_TRUE(app().running());
    const auto status = session().end(SIGTERM, kExitDeadline);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
    EXPECT_EQ(app().out(), tapLine(Target::Download3));
}
