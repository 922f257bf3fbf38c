// The clock label in the toolbar: shown from the first frame, ticking once a
// second, without ever changing the window's minimum size.
#include "brimlark_fixture.h"

#include "pixel_wait.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace layout;
using namespace std::chrono_literals;

using ClockTest = BrimlarkTest;

TEST_F(ClockTest, ShownInTheFirstFrame)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const e2e::Rect ink = e2e::inkBounds(firstFrame_, found_.clock, kBackground);
    ASSERT_TRUE(imageCheck(!ink.empty(), firstFrame_, "clock text in the first frame"));
    EXPECT_GT(ink.y, kToolbarTop);
    EXPECT_LT(ink.bottom(), kToolbarTop + kRowHeight);
    EXPECT_GT(ink.width, 60) << "\"Time: HH:MM:SS\" is wider than this";
    expectCleanEnd("", "");
}

// A zone file of a few bytes whose header announces 30 GB of data is refused
// like any broken zone file; the program neither sets that memory aside nor
// gives up, and shows its clock.
TEST_F(ClockTest, ZoneFileAnnouncingGigabytesDoesNotStopTheStart)
{
    std::string header = "TZif";
    header += std::string(16, '\0');
    for (const std::uint32_t count : {0x7fffffffu, 0x7fffffffu, 0u, 0x7fffffffu, 0x7fffffffu,
                                      0x7fffffffu}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            header += static_cast<char>(count >> shift & 0xff);
    }
    const auto path = std::filesystem::temp_directory_path() /
                      ("brimlark-bad-zone-" + std::to_string(getpid()));
    std::ofstream(path, std::ios::binary) << header;
    auto o = options();
    o.env["TZ"] = path.string();
    launch(o);
    std::filesystem::remove(path);
    ASSERT_FALSE(HasFatalFailure());
    const e2e::Rect ink = e2e::inkBounds(firstFrame_, found_.clock, kBackground);
    EXPECT_TRUE(imageCheck(!ink.empty(), firstFrame_, "clock text in the first frame"));
    expectCleanEnd("", "");
}

TEST_F(ClockTest, ChangesWithinTwoAndAHalfSeconds)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const auto changed = e2e::waitForChange(x(), window(), firstFrame_, found_.clock, 2500ms);
    EXPECT_TRUE(imageCheck(changed.met, changed.last, "clock changed"));
    expectCleanEnd("", "");
}

TEST_F(ClockTest, TicksRepeatedlyWithAConstantMinimumSize)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const auto firstHints = x().sizeHints(window());
    ASSERT_TRUE(firstHints.hasMin);
    e2e::Image previous = firstFrame_;
    int changes = 0;
    std::string hintChange;
    testsupport::waitUntil(
        [&] {
            const auto hints = x().sizeHints(window());
            if (hintChange.empty() && (hints.minWidth != firstHints.minWidth ||
                                       hints.minHeight != firstHints.minHeight)) {
                hintChange = std::to_string(firstHints.minWidth) + "x" +
                             std::to_string(firstHints.minHeight) + " became " +
                             std::to_string(hints.minWidth) + "x" + std::to_string(hints.minHeight);
            }
            const auto now = x().capture(window());
            if (now && !e2e::sameArea(previous, *now, found_.clock)) {
                ++changes;
                previous = *now;
            }
            return changes >= 2;
        },
        3500ms, 50ms);
    EXPECT_TRUE(imageCheck(changes >= 2, previous, "clock ticked twice"))
        << "changes seen: " << changes;
    EXPECT_EQ(hintChange, "") << "the minimum size changed while the clock ticked";
    expectCleanEnd("", "");
}

TEST_F(ClockTest, TicksWhenNoTimerDescriptorCanBeMade)
{
    // As in a process that has used up its descriptors, or a sandbox that
    // refuses timerfd_create.
    auto o = options();
    o.failingSyscalls = {{"timerfd_create", EMFILE}};
    ASSERT_NO_FATAL_FAILURE(launch(o));
    const auto changed = e2e::waitForChange(x(), window(), firstFrame_, found_.clock, 2500ms);
    EXPECT_TRUE(imageCheck(changed.met, changed.last, "clock changed"));
    expectCleanEnd("", "");
}
