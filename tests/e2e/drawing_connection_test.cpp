// What another client takes from under the drawing thread's own X
// connection, as any client may: its shared memory segment detached, its
// window destroyed. The drawing thread's next requests fail with errors
// other than a refused copy's (MIT-SHM's BadShmSeg, GLX's GLXBadWindow), and
// the program stays up and draws on, writing nothing of it but its trace.
#include "brimlark_fixture.h"
#include "frame_trace.h"

#include <csignal>
#include <sstream>

using namespace layout;
using namespace std::chrono_literals;

namespace {

// The lines of `err` that are not the shell's trace ("lark: ...").
std::string untracedLines(const std::string& err)
{
    std::istringstream in(err);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("lark: ", 0) != 0)
            out += line + "\n";
    }
    return out;
}

// Whether the trace in `err` tells of an X error taken.
bool tracesTakenError(const std::string& err)
{
    return err.find(" taken\n") != std::string::npos && err.find("lark: X error ") != std::string::npos;
}

}  // namespace

class DrawingConnectionTest : public BrimlarkTest {
protected:
    void launchTraced()
    {
        auto o = options();
        o.env["LARK_TRACE"] = "1";
        ASSERT_NO_FATAL_FAILURE(launch(o));
    }

    // Ends the client with SIGTERM: status 0, nothing on its standard
    // output, nothing but its trace on its standard error, where an X error
    // taken is noted.
    void expectCleanTracedEnd()
    {
        const auto status = session().end(SIGTERM, kExitDeadline);
        ASSERT_TRUE(status) << "the client did not end on SIGTERM";
        EXPECT_TRUE(status->exited && status->code == 0) << testsupport::toString(*status);
        EXPECT_EQ(app().out(), "");
        EXPECT_EQ(untracedLines(app().err()), "");
        EXPECT_TRUE(tracesTakenError(app().err())) << "no X error was taken";
    }
};

TEST_F(DrawingConnectionTest, SharedMemoryDetachedDrawsOnWithNewMemory)
{
    ASSERT_NO_FATAL_FAILURE(launchTraced());
    const auto segments = x().resourcesOf(app().pid(), "ShmSeg");
    ASSERT_FALSE(segments.empty()) << "the drawing thread puts no image through shared memory";
    const unsigned long before = e2e::lastTraceFrame(app().err());
    for (const unsigned long segment : segments)
        x().detachSharedMemory(segment);

    // The clock's next frame puts its image through a segment that is gone;
    // the frame after is drawn whole, with memory of its own again.
    const auto whole = e2e::waitForTraceFrame(
        app(), before, [](const e2e::TraceFrame& f) { return f.whole(); }, 5000ms);
    ASSERT_TRUE(whole) << "no whole frame after the detach; it wrote:\n" << app().err();
    ASSERT_TRUE(app().running()) << app().err();
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return !x().resourcesOf(app().pid(), "ShmSeg").empty(); }, 5000ms, 20ms))
        << "no new segment";

    // And it draws on: a hover shows.
    moveTo(Target::Refresh);
    expectBackgrounds({{Target::Refresh, kHoverFill}, {Target::About, kButtonFill}},
                      "Refresh hovered after the detach");
    ASSERT_NO_FATAL_FAILURE(expectCleanTracedEnd());
}

TEST_F(DrawingConnectionTest, WindowDestroyedStaysUpAndEndsInOrder)
{
    ASSERT_NO_FATAL_FAILURE(launchTraced());
    const unsigned long before = e2e::lastTraceFrame(app().err());
    x().destroyWindow(window());

    // The clock's frames go on, into a window that is gone: each copy fails,
    // and the back buffer made anew for the next fails too.
    const auto later = e2e::waitForTraceFrame(
        app(), before + 2, [](const e2e::TraceFrame&) { return true; }, 5000ms);
    EXPECT_TRUE(later) << "no frames after the window went; it wrote:\n" << app().err();
    ASSERT_TRUE(app().running()) << app().err();
    ASSERT_NO_FATAL_FAILURE(expectCleanTracedEnd());
}
