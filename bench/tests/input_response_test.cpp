// Which change answered a key press, and how fast an animation ran: toy
// windows of a few pixels stand in for the captures.
#include "input_response.h"

#include <gtest/gtest.h>

#include <string>

namespace bench {
namespace {

// A 4x1 window whose second pixel shows `mark`.
Image window(std::uint32_t mark)
{
    return {4, 1, {0x101010, mark, 0x101010, 0x101010}};
}

TEST(InputResponse, FirstDifferingChange)
{
    const Image before = window(1), same = window(1), moved = window(2), wider{5, 1, {0, 0, 0, 0, 0}};
    struct Case {
        std::string name;
        std::vector<SeenChange> changes;
        std::optional<double> ms;
        bool upperBound = false;
        int unchangedBefore = 0;
    };
    const Case cases[] = {
        {"the first change shows the focus move", {{3.0, false, &moved}}, 3.0},
        {"a repaint of the same pixels comes first",
         {{2.0, false, &same}, {5.0, false, &moved}}, 5.0, false, 1},
        // The capture after the second change shows both: the first may
        // already have been the move.
        {"two changes before one capture", {{2.0, false, nullptr}, {2.5, false, &moved}}, 2.0},
        {"the same pixels, then two changes before one capture",
         {{1.0, false, &same}, {4.0, false, nullptr}, {4.5, true, &moved}}, 4.0, false, 1},
        {"only known to have come during a capture",
         {{1.0, false, &same}, {9.0, true, &moved}}, 9.0, true, 1},
        {"a new size differs", {{7.0, false, &wider}}, 7.0},
        {"nothing differs", {{1.0, false, &same}, {2.0, false, &same}}, std::nullopt},
        {"a change never captured", {{1.0, false, &same}, {2.0, false, nullptr}}, std::nullopt},
        {"no change at all", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto r = firstDifferingChange(before, c.changes);
        ASSERT_EQ(r.has_value(), c.ms.has_value()) << c.name;
        if (!r)
            continue;
        EXPECT_DOUBLE_EQ(r->ms, *c.ms) << c.name;
        EXPECT_EQ(r->upperBound, c.upperBound) << c.name;
        EXPECT_EQ(r->unchangedBefore, c.unchangedBefore) << c.name;
    }
}

TEST(InputResponse, FrameRate)
{
    // 19 frames over 0.3 s: 18 intervals of 1/60 s.
    std::vector<double> sixty;
    for (int i = 0; i < 19; ++i)
        sixty.push_back(0.010 + i / 60.0);
    EXPECT_NEAR(frameRate(sixty), 60.0, 1e-9);
    EXPECT_DOUBLE_EQ(frameRate({0.0, 0.1, 0.2, 0.4}), 7.5);
    EXPECT_EQ(frameRate({}), 0);
    EXPECT_EQ(frameRate({0.5}), 0);
    EXPECT_EQ(frameRate({0.5, 0.5}), 0);
}

}  // namespace
}  // namespace bench
