/*
 * Plays lists of touch and mouse events into TouchTaps and compares the taps it reports with a
 * table. Each case starts with a new TouchTaps and a mouse flag that the test itself keeps and
 * hands over with every touch that goes down. Taps come only from up(), and each case must end
 * with no point down or followed. A last test looks at followed(), armed() and anyDown() between
 * the steps.
 */
#include "../param_name.h"
#include "input/touch_taps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lark::detail {
namespace {

constexpr std::optional<std::size_t> kNothing = std::nullopt;

// One touch event of point `id` over a target, or the mouse's primary
// button going down or up (for the touch points that go down meanwhile).
struct TouchStep {
    enum Kind { Down, Move, Up, Cancel, MousePress, MouseRelease };
    // Not explicit, so that the table can write steps as plain braces; the defaults allow
    // {T::Cancel} and the mouse steps to go without an id or a target.
    TouchStep(Kind k, std::int32_t i = 0, std::optional<std::size_t> o = std::nullopt)
        : kind(k), id(i), over(o)
    {
    }
    Kind kind;
    // Tells fingers apart and says nothing about the target; the two numbers are independent.
    std::int32_t id;
    std::optional<std::size_t> over;
};

struct TouchCase {
    std::string name;
    std::vector<TouchStep> steps;
    std::vector<std::size_t> taps;
};

// Shows the case by its name in failure messages.
void PrintTo(const TouchCase& c, std::ostream* os)
{
    *os << c.name;
}

class TouchTapRecognition : public testing::TestWithParam<TouchCase> {};

TEST_P(TouchTapRecognition, TapsOnlyWithTheOneTouchFollowed)
{
    TouchTaps t;
    bool mouseDown = false;
    std::vector<std::size_t> taps;
    for (const TouchStep& s : GetParam().steps) {
        switch (s.kind) {
        // The mouse state is handed over only here, so what counts is whether the button is down
        // at the moment the finger lands.
        case TouchStep::Down: t.down(s.id, s.over, mouseDown); break;
        case TouchStep::Move: t.move(s.id, s.over); break;
        case TouchStep::Up:
            if (auto tapped = t.up(s.id, s.over))
                taps.push_back(*tapped);
            break;
        // Takes no id, since a cancel ends all points at once, the ignored ones included.
        case TouchStep::Cancel: t.cancel(); break;
        case TouchStep::MousePress: mouseDown = true; break;
        case TouchStep::MouseRelease: mouseDown = false; break;
        }
    }
    EXPECT_EQ(taps, GetParam().taps);
    // Holds for the cases with a stray up as well: an up for an id that never went down, or was
    // cancelled, must leave nothing behind.
    EXPECT_FALSE(t.anyDown()) << "every case ends with its points up or cancelled";
    EXPECT_FALSE(t.followed());
}

using T = TouchStep;
// The first finger to land is followed, whatever its id: in secondFingerDownFirst id 1 lands first
// and taps 3. In thirdFingerWhileSecondDown finger 0 has tapped 2 and gone, but finger 1 is still
// down, so finger 2 is ignored and 4 is not tapped. After a cancel nothing is down any more, so
// the same finger 2 does tap 4. A touch that began during a mouse press stays ignored even when
// the mouse is released first.
INSTANTIATE_TEST_SUITE_P(
    Cases, TouchTapRecognition,
    testing::Values(
        TouchCase{"tap", {{T::Down, 0, 2}, {T::Up, 0, 2}}, {2}},
        TouchCase{"moveWithinButton", {{T::Down, 0, 2}, {T::Move, 0, 2}, {T::Up, 0, 2}}, {2}},
        TouchCase{"dragOff", {{T::Down, 0, 2}, {T::Move, 0, kNothing}, {T::Up, 0, kNothing}}, {}},
        TouchCase{"dragOffAndBack",
                  {{T::Down, 0, 2}, {T::Move, 0, 3}, {T::Move, 0, 2}, {T::Up, 0, 2}},
                  {}},
        TouchCase{"releaseElsewhere", {{T::Down, 0, 2}, {T::Up, 0, 3}}, {}},
        TouchCase{"downOnNothing", {{T::Down, 0, kNothing}, {T::Move, 0, 1}, {T::Up, 0, 1}}, {}},
        TouchCase{"upWithoutDown", {{T::Up, 5, 1}}, {}},
        // Ids are reused once a point is up.
        TouchCase{"twoTapsOneId",
                  {{T::Down, 0, 1}, {T::Up, 0, 1}, {T::Down, 0, 2}, {T::Up, 0, 2}},
                  {1, 2}},
        TouchCase{"secondFingerIgnored",
                  {{T::Down, 0, 2}, {T::Down, 1, 3}, {T::Up, 1, 3}, {T::Up, 0, 2}},
                  {2}},
        TouchCase{"secondFingerLiftedLast",
                  {{T::Down, 0, 2}, {T::Down, 1, 3}, {T::Up, 0, 2}, {T::Up, 1, 3}},
                  {2}},
        // The second finger's moves are no drag of the first's.
        TouchCase{"secondFingerMovesOff",
                  {{T::Down, 0, 2}, {T::Down, 1, 2}, {T::Move, 1, kNothing}, {T::Up, 1, kNothing},
                   {T::Up, 0, 2}},
                  {2}},
        // A finger that comes while an ignored one is still down is ignored too.
        TouchCase{"thirdFingerWhileSecondDown",
                  {{T::Down, 0, 2}, {T::Down, 1, 3}, {T::Up, 0, 2}, {T::Down, 2, 4}, {T::Up, 2, 4},
                   {T::Up, 1, 3}},
                  {2}},
        TouchCase{"secondFingerDownFirst",
                  {{T::Down, 1, 3}, {T::Down, 0, 2}, {T::Up, 0, 2}, {T::Up, 1, 3}},
                  {3}},
        TouchCase{"repeatedDownKeepsTheFirst",
                  {{T::Down, 0, 2}, {T::Down, 0, 3}, {T::Up, 0, 2}},
                  {2}},
        TouchCase{"cancel", {{T::Down, 0, 2}, {T::Cancel}, {T::Up, 0, 2}}, {}},
        TouchCase{"cancelThenTap",
                  {{T::Down, 0, 2}, {T::Cancel}, {T::Down, 0, 2}, {T::Up, 0, 2}},
                  {2}},
        TouchCase{"cancelEndsTheIgnoredToo",
                  {{T::Down, 0, 2}, {T::Down, 1, 3}, {T::Cancel}, {T::Down, 2, 4}, {T::Up, 2, 4}},
                  {4}},
        TouchCase{"touchDuringAMousePress",
                  {{T::MousePress}, {T::Down, 0, 2}, {T::MouseRelease}, {T::Up, 0, 2}},
                  {}},
        TouchCase{"touchAfterAMousePress",
                  {{T::MousePress}, {T::MouseRelease}, {T::Down, 0, 2}, {T::Up, 0, 2}},
                  {2}}),
    paramName<TouchCase>);

TEST(TouchTaps, TellsWhichPointIsFollowedAndWhetherAnyIsDown)
{
    TouchTaps t;
    // Ids 7 and 8 differ from the targets 1 and 2, so returning an id where a target is due would
    // show.
    t.down(7, 1, false);
    t.down(8, 2, false);
    EXPECT_EQ(t.followed(), 7);
    EXPECT_EQ(t.armed(), 1u);
    // Ends the following of 7 and gives its target, but does not pass the role on to 8.
    EXPECT_EQ(t.up(7, 1), 1u);
    EXPECT_FALSE(t.followed());
    EXPECT_TRUE(t.anyDown());  // 8 is still down, and still ignored
    EXPECT_EQ(t.up(8, 2), kNothing);
    EXPECT_FALSE(t.anyDown());
}

}  // namespace
}  // namespace lark::detail
