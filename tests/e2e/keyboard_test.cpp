// Keyboard: Tab / Shift+Tab walk the focus, Space taps the focused button.
#include "brimlark_fixture.h"

#include <X11/keysym.h>

using namespace layout;

namespace {

// Presses keys written as letters: T Tab, S Shift+Tab, R Return, _ Space.
void pressKeys(e2e::XClient& x, const std::string& keys)
{
    // Keys go out strictly in order, and tapKey() returns only after the server has processed each
    // one.
    for (const char k : keys) {
        switch (k) {
        case 'T':
            x.tapKey(XK_Tab);
            break;
        case 'S':
            x.tapKey(XK_Tab, true);
            break;
        case 'R':
            x.tapKey(XK_Return);
            break;
        case '_':
            x.tapKey(XK_space);
            break;
        default:
            // FAIL() returns from this function only, so callers wrap the call in
            // ASSERT_NO_FATAL_FAILURE to stop their test as well.
            FAIL() << "unknown key letter " << k;
        }
    }
}

struct KeyCase {
    const char* name;
    const char* keys;  // pressed before the final Space
    Target tapped;     // what that Space taps
};

// Shows the case by its name in failure messages.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

}  // namespace

// BrimlarkTest already brings in testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class FocusWalkTest : public BrimlarkTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(FocusWalkTest, SpaceTapsTheFocusedButton)
{
    const KeyCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(launch());
    // Focus itself is not read back; the final Space makes it visible through the line that the
    // focused button prints.
    ASSERT_NO_FATAL_FAILURE(pressKeys(x(), std::string(c.keys) + "_"));
    const std::string line = tapLine(c.tapped);
    // Toolbar buttons print to stderr and downloads to stdout. The other stream must stay empty to
    // the end, which rules out a second button having been tapped.
    if (isToolbar(c.tapped)) {
        EXPECT_EQ(errLines(1), line);
        expectCleanEnd("", line);
    } else {
        EXPECT_EQ(outLines(1), line);
        expectCleanEnd(line, "");
    }
}

// Focus moves through seven buttons, four in the toolbar and then three downloads, and wraps both
// ways: eight Tabs land on the first again, and "TS" steps back from Refresh to Download3. Case
// names become part of the test names, so they must be unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Keys, FocusWalkTest,
    testing::Values(KeyCase{"OneTabFocusesRefresh", "T", Target::Refresh},
                    KeyCase{"TwoTabs", "TT", Target::UpdateAll},
                    KeyCase{"ThreeTabs", "TTT", Target::About},
                    KeyCase{"FourTabs", "TTTT", Target::Settings},
                    KeyCase{"FiveTabsReachTheFirstRow", "TTTTT", Target::Download1},
                    KeyCase{"SixTabs", "TTTTTT", Target::Download2},
                    KeyCase{"SevenTabsReachTheLastRow", "TTTTTTT", Target::Download3},
                    KeyCase{"EightTabsWrapToRefresh", "TTTTTTTT", Target::Refresh},
                    KeyCase{"ShiftTabFromNoFocusGoesToTheLast", "S", Target::Download3},
                    KeyCase{"ShiftTabTwice", "SS", Target::Download2},
                    KeyCase{"ShiftTabWrapsBackwards", "TS", Target::Download3},
                    KeyCase{"ShiftTabStepsBack", "TTTS", Target::UpdateAll},
                    KeyCase{"ReturnDoesNotTapOrMove", "TR", Target::Refresh},
                    KeyCase{"ReturnOnADownloadDoesNotTap", "TTTTTR", Target::Download1}),
    [](const testing::TestParamInfo<KeyCase>& c) { return c.param.name; });

using KeyboardTest = BrimlarkTest;

TEST_F(KeyboardTest, SpaceTapsAgainAndAgainWithoutMovingTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    // Six Tabs: four toolbar buttons, then the second download.
    ASSERT_NO_FATAL_FAILURE(pressKeys(x(), "TTTTTT"));
    std::string expected;
    for (int i = 1; i <= 3; ++i) {
        x().tapKey(XK_space);
        expected += tapLine(Target::Download2);
        // Waiting for each line before the next Space ties a lost or misplaced tap to its own
        // step.
        ASSERT_EQ(outLines(static_cast<size_t>(i)), expected);
    }
    // Also catches extra output that arrives after the third line.
    expectCleanEnd(expected, "");
}

TEST_F(KeyboardTest, SpaceWithoutFocusDoesNothing)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    // Space first, then a focused tap: had the first Space tapped anything,
    // its line would come before Refresh's.
    ASSERT_NO_FATAL_FAILURE(pressKeys(x(), "_T_"));
    // The first line must already be Refresh's, and the clean end below confirms that no other
    // follows.
    EXPECT_EQ(errLines(1), tapLine(Target::Refresh));
    expectCleanEnd("", tapLine(Target::Refresh));
}
