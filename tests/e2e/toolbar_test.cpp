// The toolbar buttons write their captions to standard error.
#include "brimlark_fixture.h"

using namespace layout;

using ToolbarTest = BrimlarkTest;

TEST_F(ToolbarTest, EachButtonWritesItsCaptionToStderrInOrder)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    std::string expected;
    size_t lines = 0;
    for (const Target t : {Target::Refresh, Target::UpdateAll, Target::About, Target::Settings}) {
        tap(t);
        expected += tapLine(t);
        // The text builds up from launch, so the second pass expects "Refresh\nUpdate All\n"; a
        // stray or reordered line fails at its own tap.
        ASSERT_EQ(errLines(++lines), expected);
    }
    // Spelled out because the loop takes its expected text from tapLine() alone.
    EXPECT_EQ(expected, "Refresh\nUpdate All\nAbout\nSettings\n");
    expectCleanEnd("", expected);
}

TEST_F(ToolbarTest, RepeatedTapsRepeatTheLine)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    tap(Target::Settings);
    tap(Target::Settings);
    tap(Target::Refresh);
    const std::string expected = "Settings\nSettings\nRefresh\n";
    EXPECT_EQ(errLines(3), expected);
    // Nothing may reach standard output, and no fourth line standard error.
    expectCleanEnd("", expected);
}
