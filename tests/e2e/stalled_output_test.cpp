// A standard output whose reader stalls with the pipe full: the Download
// that writes to it waits, and with it every tap after it, while the window
// keeps drawing and the clock keeps ticking. Closing then still ends the
// client at once; a reader that resumes gets every line whole and in order.
#include "brimlark_fixture.h"

#include <csignal>
#include <functional>

using namespace layout;
using namespace std::chrono_literals;

namespace {

// Taps that queue behind the first Download, toolbar lines among them.
const Target kTaps[] = {Target::Download1, Target::Download2, Target::Refresh,
                        Target::Download3, Target::About,     Target::Download1};

// The lines the taps write to `stream` (stdout for Downloads, stderr for
// the toolbar), in tap order.
std::string linesOf(bool downloads)
{
    std::string lines;
    for (const Target t : kTaps) {
        const bool isDownload =
            t == Target::Download1 || t == Target::Download2 || t == Target::Download3;
        if (isDownload == downloads)
            lines += tapLine(t);
    }
    return lines;
}

struct EndCase {
    const char* name;
    std::function<void(e2e::XClient&, Window, testsupport::Process&)> ask;
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

}  // namespace

class StalledOutputTest : public BrimlarkTest {
protected:
    // Starts the client with a stalled stdout, taps kTaps, and checks that
    // the window goes on while they wait: the hover fill shows, the clock
    // ticks, and no toolbar line has come (they queue behind the Download).
    void tapWhileStalled()
    {
        auto o = options();
        o.out = testsupport::Stream::StalledPipe;
        ASSERT_NO_FATAL_FAILURE(launch(o));
        for (const Target t : kTaps)
            tap(t);
        moveTo(Target::Settings);
        expectBackgrounds({{Target::Settings, kHoverFill}}, "hover while a Download waits");
        const auto ticked = e2e::waitForChange(x(), window(), firstFrame_, found_.clock, 2500ms);
        EXPECT_TRUE(imageCheck(ticked.met, ticked.last, "clock ticks while a Download waits"));
        EXPECT_EQ(app().err(), "") << "a toolbar tap ran before the Download ahead of it";
        ASSERT_TRUE(app().running());
    }
};

class EndWhileStalledTest : public StalledOutputTest,
                            public testing::WithParamInterface<EndCase> {};

TEST_P(EndWhileStalledTest, EndsAtOnceWithStatusZero)
{
    ASSERT_NO_FATAL_FAILURE(tapWhileStalled());
    GetParam().ask(x(), window(), app());
    const auto status = app().waitExit(5000ms);
    ASSERT_TRUE(status) << "the client hangs while a Download waits for its reader";
    EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
    session().waitExit(0ms);
    // The waiting line never went out in part, and nothing after it ran.
    EXPECT_EQ(app().out(), "");
    EXPECT_EQ(app().err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, EndWhileStalledTest,
    testing::Values(
        EndCase{"WindowManagerDelete",
                [](e2e::XClient& x, Window w, testsupport::Process&) { x.sendDeleteWindow(w); }},
        EndCase{"Sigterm",
                [](e2e::XClient&, Window, testsupport::Process& p) { p.sendSignal(SIGTERM); }}),
    [](const testing::TestParamInfo<EndCase>& c) { return c.param.name; });

TEST_F(StalledOutputTest, ReaderThatResumesGetsEveryLineWholeAndInOrder)
{
    ASSERT_NO_FATAL_FAILURE(tapWhileStalled());
    app().resumeOut();
    const std::string out = linesOf(true);
    const std::string err = linesOf(false);
    EXPECT_EQ(outLines(4), out);
    EXPECT_EQ(errLines(2), err);
    expectCleanEnd(out, err);
}
