// The running client's X server killed under it, while it idles and while
// it draws.
#include "brimlark_fixture.h"

#include <csignal>

using namespace layout;
using namespace std::chrono_literals;

struct XServerCase {
    const char* name;
    bool drawing;  // killed while a tap effect is being drawn
};

void PrintTo(const XServerCase& c, std::ostream* os)
{
    *os << c.name;
}

class XServerKilledTest : public BrimlarkTest, public testing::WithParamInterface<XServerCase> {};

TEST_P(XServerKilledTest, EndsItWithinASecondWithADiagnostic)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    std::string before;
    if (GetParam().drawing) {
        // The action runs right after the effect has started, so its line
        // says the drawing thread is in the effect's frames.
        tap(Target::Refresh);
        before = tapLine(Target::Refresh);
        ASSERT_EQ(errLines(1), before);
    }
    session().killServer();
    const auto status = app().waitExit(1000ms);
    ASSERT_TRUE(status) << "still running a second after its X server died";
    EXPECT_TRUE(status->exited && status->code != 0) << testsupport::toString(*status);
    session().waitExit(0ms);
    const std::string err = app().err();
    EXPECT_EQ(err, before + "brimlark: lost the connection to the X server\n");
    EXPECT_EQ(app().out(), "");
}

INSTANTIATE_TEST_SUITE_P(Moments, XServerKilledTest,
                         testing::Values(XServerCase{"Idle", false}, XServerCase{"Drawing", true}),
                         [](const testing::TestParamInfo<XServerCase>& c) { return c.param.name; });
