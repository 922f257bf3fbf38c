/*
 * Feeds scripted event lists to TapRecognizer and FocusChain and compares what they report with
 * tables of expected results. Each table row becomes one test with a freshly built object, so rows
 * share no state and can run in any order. Targets are plain indices, and an empty optional stands
 * for no target. The tap half collects the indices that release() hands back, while the focus half
 * checks focused() after every single step.
 */
#include "../param_name.h"
#include "input/taps_and_focus.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lark::detail {
namespace {

constexpr std::optional<std::size_t> kNothing = std::nullopt;

// One pointer event over a target.
struct PointerEvent {
    enum Kind { Press, Move, Release } kind;
    std::optional<std::size_t> over;
};

struct TapCase {
    std::string name;
    std::vector<PointerEvent> events;
    // The expected taps in order; an empty list means that no release counted as a tap.
    std::vector<std::size_t> taps;
};

class TapRecognition : public testing::TestWithParam<TapCase> {};

TEST_P(TapRecognition, TapsOnlyOnPressAndReleaseOverTheSameButton)
{
    TapRecognizer r;
    std::vector<std::size_t> taps;
    // Only release() can report a tap. Comparing the whole list at the end also catches an extra
    // tap or a wrong order, which a check per event would have to spell out.
    for (const PointerEvent& e : GetParam().events) {
        if (e.kind == PointerEvent::Press)
            r.press(e.over);
        else if (e.kind == PointerEvent::Move)
            r.move(e.over);
        else if (auto tapped = r.release(e.over))
            taps.push_back(*tapped);
    }
    EXPECT_EQ(taps, GetParam().taps);
}

using E = PointerEvent;
// Leaving the button once cancels the tap for good: in dragOffAndBack the press and the release
// are both over 2, but the move over 3 in between leaves no tap. A press on nothing cannot become
// a tap by sliding on to a button either.
INSTANTIATE_TEST_SUITE_P(
    Cases, TapRecognition,
    testing::Values(
        TapCase{"pressRelease", {{E::Press, 2}, {E::Release, 2}}, {2}},
        TapCase{"moveWithinButton", {{E::Press, 2}, {E::Move, 2}, {E::Release, 2}}, {2}},
        TapCase{"dragOff", {{E::Press, 2}, {E::Move, kNothing}, {E::Release, kNothing}}, {}},
        TapCase{"dragOffAndBack", {{E::Press, 2}, {E::Move, 3}, {E::Move, 2}, {E::Release, 2}}, {}},
        TapCase{"releaseOverOther", {{E::Press, 2}, {E::Release, 3}}, {}},
        TapCase{"pressOnNothing", {{E::Press, kNothing}, {E::Move, 1}, {E::Release, 1}}, {}},
        TapCase{"releaseWithoutPress", {{E::Release, 1}}, {}},
        TapCase{"twoTaps", {{E::Press, 0}, {E::Release, 0}, {E::Press, 1}, {E::Release, 1}}, {0, 1}},
        TapCase{"cancelledThenTap",
                {{E::Press, 0}, {E::Move, kNothing}, {E::Release, kNothing}, {E::Press, 0},
                 {E::Release, 0}},
                {0}}),
    paramName<TapCase>);

struct FocusStep {
    enum Kind { Next, Previous, Clear } kind;
    std::optional<std::size_t> expected;
};

struct FocusCase {
    std::string name;
    std::size_t count;
    std::vector<FocusStep> steps;
};

class FocusOrder : public testing::TestWithParam<FocusCase> {};

TEST_P(FocusOrder, WalksInTreeOrderAndWraps)
{
    FocusChain chain;
    chain.setCount(GetParam().count);
    int step = 0;
    for (const FocusStep& s : GetParam().steps) {
        if (s.kind == FocusStep::Next)
            chain.next();
        else if (s.kind == FocusStep::Previous)
            chain.previous();
        else
            chain.clear();
        EXPECT_EQ(chain.focused(), s.expected) << "after step " << step;
        ++step;
    }
}

using F = FocusStep;
// With 7 buttons the valid indices are 0 to 6, so Previous without a focus starts at 6. With a
// count of 0 both directions must leave the focus empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, FocusOrder,
    testing::Values(
        // Seven buttons: four in the toolbar, three Downloads; eight Tabs wrap.
        FocusCase{"eightTabs",
                  7,
                  {{F::Next, 0}, {F::Next, 1}, {F::Next, 2}, {F::Next, 3}, {F::Next, 4},
                   {F::Next, 5}, {F::Next, 6}, {F::Next, 0}}},
        FocusCase{"shiftTabFromNothing", 7, {{F::Previous, 6}, {F::Previous, 5}}},
        FocusCase{"shiftTabWraps", 7, {{F::Next, 0}, {F::Previous, 6}, {F::Next, 0}}},
        FocusCase{"clearThenTab", 7, {{F::Next, 0}, {F::Next, 1}, {F::Clear, kNothing}, {F::Next, 0}}},
        FocusCase{"noButtons", 0, {{F::Next, kNothing}, {F::Previous, kNothing}}},
        FocusCase{"oneButton", 1, {{F::Next, 0}, {F::Next, 0}, {F::Previous, 0}}}),
    paramName<FocusCase>);

// After the count drops from 7 to 3 only 0 to 2 are valid, so focus 6 is dropped, not moved to 2.
// Focusing 9 is refused in the same way.
TEST(FocusOrder, ShrinkingTheChainDropsAFocusOutOfRange)
{
    FocusChain chain;
    chain.setCount(7);
    chain.focus(6);
    chain.setCount(3);
    EXPECT_EQ(chain.focused(), kNothing);
    chain.focus(9);
    EXPECT_EQ(chain.focused(), kNothing);
}

}  // namespace
}  // namespace lark::detail
