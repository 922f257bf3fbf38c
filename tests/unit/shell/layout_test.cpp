#include "widgets/layout.h"
#include "../param_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lark::detail {
namespace {

constexpr float kGap = 4;

BoxItem child(float w, float h)
{
    return {{w, h}, false, true};
}
BoxItem spacer()
{
    return {{}, true, true};
}
BoxItem hidden(float w, float h)
{
    return {{w, h}, false, false};
}

// The window's rows as the client builds them, at their minimum sizes.
const std::vector<BoxItem> kToolbar = {child(71, 36), child(92, 36), child(116, 35.078125f),
                                       spacer(), child(60, 36), child(76, 36)};
const std::vector<BoxItem> kItemRow = {child(89, 35.078125f), spacer(), child(87, 36)};
const std::vector<BoxItem> kOuter = {child(431, 36), child(1, 1), child(176, 116)};

struct ArrangeCase {
    std::string name;
    Axis axis;
    std::vector<BoxItem> items;
    Rect area;
    std::vector<Rect> expected;
};

class BoxArrange : public testing::TestWithParam<ArrangeCase> {};

TEST_P(BoxArrange, PlacesChildren)
{
    const ArrangeCase& c = GetParam();
    const std::vector<Rect> rects = boxArrange(c.axis, c.items, c.area, kGap);
    ASSERT_EQ(rects.size(), c.expected.size());
    for (size_t i = 0; i < rects.size(); ++i) {
        if (!c.items[i].visible)
            continue;
        EXPECT_FLOAT_EQ(rects[i].x, c.expected[i].x) << "child " << i;
        EXPECT_FLOAT_EQ(rects[i].y, c.expected[i].y) << "child " << i;
        EXPECT_FLOAT_EQ(rects[i].width, c.expected[i].width) << "child " << i;
        EXPECT_FLOAT_EQ(rects[i].height, c.expected[i].height) << "child " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxArrange,
    testing::Values(
        // Left group from the start, right group ending at the box's end; the
        // spacer takes the rest and no gap is counted around it.
        ArrangeCase{"toolbar",
                    Axis::Horizontal,
                    kToolbar,
                    {4, 4, 892, 36},
                    {{4, 4, 71, 36},
                     {79, 4, 92, 36},
                     {175, 4, 116, 36},
                     {291, 4, 461, 36},
                     {756, 4, 60, 36},
                     {820, 4, 76, 36}}},
        // Widening moves only what follows the spacer.
        ArrangeCase{"toolbar widened",
                    Axis::Horizontal,
                    kToolbar,
                    {4, 4, 1092, 36},
                    {{4, 4, 71, 36},
                     {79, 4, 92, 36},
                     {175, 4, 116, 36},
                     {291, 4, 661, 36},
                     {956, 4, 60, 36},
                     {1020, 4, 76, 36}}},
        // The label keeps the row's full height across, the button its right end.
        ArrangeCase{"item row",
                    Axis::Horizontal,
                    kItemRow,
                    {4, 49, 892, 36},
                    {{4, 49, 89, 36}, {93, 49, 712, 36}, {809, 49, 87, 36}}},
        // No spacer: rows keep their height; the extra height stays below.
        ArrangeCase{"outer box",
                    Axis::Vertical,
                    kOuter,
                    {4, 4, 892, 592},
                    {{4, 4, 892, 36}, {4, 44, 892, 1}, {4, 49, 892, 116}}},
        ArrangeCase{"outer box taller",
                    Axis::Vertical,
                    kOuter,
                    {4, 4, 892, 992},
                    {{4, 4, 892, 36}, {4, 44, 892, 1}, {4, 49, 892, 116}}},
        // Two spacers share equally; one at the start takes no gap either.
        ArrangeCase{"two spacers",
                    Axis::Horizontal,
                    {spacer(), child(10, 5), spacer(), child(20, 5)},
                    {0, 0, 134, 5},
                    {{0, 0, 50, 5}, {50, 0, 10, 5}, {60, 0, 50, 5}, {114, 0, 20, 5}}},
        // Hidden children take no part: no extent, no gap.
        ArrangeCase{"hidden child",
                    Axis::Horizontal,
                    {child(10, 5), hidden(30, 5), child(20, 5)},
                    {0, 0, 100, 5},
                    {{0, 0, 10, 5}, {}, {14, 0, 20, 5}}},
        // Smaller than the minimum: children keep their minimum and overflow.
        ArrangeCase{"too small",
                    Axis::Horizontal,
                    kItemRow,
                    {0, 0, 100, 36},
                    {{0, 0, 89, 36}, {89, 0, 0, 36}, {93, 0, 87, 36}}}),
    paramName<ArrangeCase>);

struct MinCase {
    std::string name;
    Axis axis;
    std::vector<BoxItem> items;
    Size expected;
};

class BoxMinSize : public testing::TestWithParam<MinCase> {};

TEST_P(BoxMinSize, SumsAlongAndTakesLargestAcross)
{
    const MinCase& c = GetParam();
    const Size min = boxMinSize(c.axis, c.items, kGap);
    EXPECT_FLOAT_EQ(min.width, c.expected.width);
    EXPECT_FLOAT_EQ(min.height, c.expected.height);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxMinSize,
    testing::Values(MinCase{"toolbar", Axis::Horizontal, kToolbar, {431, 36}},
                    MinCase{"item row", Axis::Horizontal, kItemRow, {180, 36}},
                    MinCase{"outer", Axis::Vertical, kOuter, {431, 161}},
                    MinCase{"empty", Axis::Vertical, {}, {0, 0}},
                    MinCase{"only spacers", Axis::Horizontal, {spacer(), spacer()}, {0, 0}},
                    MinCase{"hidden", Axis::Vertical, {child(5, 5), hidden(50, 50)}, {5, 5}}),
    paramName<MinCase>);

}  // namespace
}  // namespace lark::detail
