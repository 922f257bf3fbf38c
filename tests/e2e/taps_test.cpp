// Pointer taps: what counts as a tap and what it writes, line by line.
#include "brimlark_fixture.h"

#include <X11/keysym.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace layout;

using TapTest = BrimlarkTest;

TEST_F(TapTest, EachDownloadTapWritesOneLineAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const Target taps[] = {Target::Download1, Target::Download1, Target::Download1,
                           Target::Download3};
    std::string expected;
    for (const Target t : taps) {
        tap(t);
        expected += tapLine(t);
        // Readable through the pipe before the next tap, while the client runs.
        const size_t lines = std::count(expected.begin(), expected.end(), '\n');
        ASSERT_EQ(outLines(lines), expected);
    }
    EXPECT_TRUE(app().running());
    expectCleanEnd(expected, "");
}

struct OtherButtonCase {
    const char* name;
    unsigned button;
};

// Shows the case by its name in failure messages.
void PrintTo(const OtherButtonCase& c, std::ostream* os)
{
    *os << c.name;
}

class OtherButtonTest : public BrimlarkTest, public testing::WithParamInterface<OtherButtonCase> {};

TEST_P(OtherButtonTest, DoesNotTap)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    for (const Target t : {Target::Download1, Target::Refresh}) {
        const auto p = clickPoint(t);
        x().click(window(), p.x, p.y, GetParam().button);
    }
    // Left taps on other buttons afterwards: had the clicks above tapped,
    // their lines would come first on the same streams.
    tap(Target::Download2);
    tap(Target::UpdateAll);
    EXPECT_EQ(outLines(1), tapLine(Target::Download2));
    EXPECT_EQ(errLines(1), tapLine(Target::UpdateAll));
    expectCleanEnd(tapLine(Target::Download2), tapLine(Target::UpdateAll));
}

INSTANTIATE_TEST_SUITE_P(Buttons, OtherButtonTest,
                         testing::Values(OtherButtonCase{"Right", 3}, OtherButtonCase{"Middle", 2}),
                         [](const testing::TestParamInfo<OtherButtonCase>& c) {
                             return c.param.name;
                         });

// A pointer position during a press: on a button, or on an empty spot.
struct Stop {
    std::optional<Target> on;  // nullopt: empty background below the rows
};

struct DragCase {
    const char* name;
    std::vector<Stop> moves;  // after pressing on Download 1, before releasing
};

// Shows the case by its name in failure messages.
void PrintTo(const DragCase& c, std::ostream* os)
{
    *os << c.name;
}

class DragTest : public BrimlarkTest, public testing::WithParamInterface<DragCase> {};

TEST_P(DragTest, PressThenLeaveDoesNotTap)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    moveTo(Target::Download1);
    x().pressButton(1);
    for (const Stop& stop : GetParam().moves) {
        if (stop.on)
            moveTo(*stop.on);
        else
            x().movePointer(window(), kWidth / 2, 400);
    }
    x().releaseButton(1);
    // A tap afterwards: had the drag tapped, its line would come first.
    tap(Target::Download3);
    EXPECT_EQ(outLines(1), tapLine(Target::Download3));
    expectCleanEnd(tapLine(Target::Download3), "");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DragTest,
    testing::Values(DragCase{"ReleaseOnEmptySpace", {Stop{std::nullopt}}},
                    DragCase{"ReleaseOnAnotherButton", {Stop{Target::Download2}}},
                    DragCase{"ReleaseOnToolbarButton", {Stop{Target::About}}},
                    DragCase{"OffAndBackBeforeRelease", {Stop{std::nullopt}, Stop{Target::Download1}}}),
    [](const testing::TestParamInfo<DragCase>& c) { return c.param.name; });

TEST_F(TapTest, PressOnEmptySpaceAndReleaseOnButtonDoesNotTap)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    x().movePointer(window(), kWidth / 2, 400);
    x().pressButton(1);
    moveTo(Target::Download1);
    x().releaseButton(1);
    tap(Target::Download2);
    EXPECT_EQ(outLines(1), tapLine(Target::Download2));
    expectCleanEnd(tapLine(Target::Download2), "");
}

TEST_F(TapTest, ClickingDoesNotFocus)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    tap(Target::UpdateAll);
    ASSERT_EQ(errLines(1), tapLine(Target::UpdateAll));
    // Had the click focused Update All, Space would tap it and Tab would move
    // on to About; from no focus Tab goes to Refresh.
    x().tapKey(XK_space);
    x().tapKey(XK_Tab);
    x().tapKey(XK_space);
    const std::string expected = tapLine(Target::UpdateAll) + tapLine(Target::Refresh);
    EXPECT_EQ(errLines(2), expected);
    expectCleanEnd("", expected);
}
