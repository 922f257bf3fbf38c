/*
 * Checks how widgets look: the palette's color for each role in the light and dark variants, the
 * fill of a button for its importance and state, and the tap effect's width and alpha over time.
 * The tests call palette(), buttonFill() and tapEffectAt() directly with plain values, so no
 * window or event is needed.
 */
#include "../param_name.h"
#include "widgets/theme.h"
#include "widgets/widget_nodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace lark::detail {
namespace {

struct RoleCase {
    std::string name;
    ColorRole role;
    std::uint32_t light;
    std::uint32_t dark;
};

class Colors : public testing::TestWithParam<RoleCase> {};

TEST_P(Colors, EachRoleInBothVariants)
{
    const RoleCase& c = GetParam();
    EXPECT_EQ(palette(Variant::Light)[c.role], Color::rgba(c.light));
    EXPECT_EQ(palette(Variant::Dark)[c.role], Color::rgba(c.dark));
}

// The values are packed with red in the highest byte and alpha in the lowest. The tap effect is
// the only translucent role: its alpha is 0x19, or 25 of 255, in light and 0x66, or 102 of 255, in
// dark.
INSTANTIATE_TEST_SUITE_P(
    Cases, Colors,
    testing::Values(RoleCase{"background", ColorRole::Background, 0xffffffff, 0x171718ff},
                    RoleCase{"foreground", ColorRole::Foreground, 0x565656ff, 0xf3f3f3ff},
                    RoleCase{"button", ColorRole::Button, 0xf5f5f5ff, 0x28292eff},
                    RoleCase{"hover", ColorRole::Hover, 0xe7e7e7ff, 0x34353aff},
                    RoleCase{"focus", ColorRole::Focus, 0xcddff7ff, 0x213450ff},
                    RoleCase{"separator", ColorRole::Separator, 0xe3e3e3ff, 0x000000ff},
                    RoleCase{"tapEffect", ColorRole::TapEffect, 0x00000019, 0xffffff66}),
    paramName<RoleCase>);

struct FillCase {
    std::string name;
    Importance importance;
    bool hovered, focused;
    Fill expected;
};

class ButtonFill : public testing::TestWithParam<FillCase> {};

TEST_P(ButtonFill, FocusWinsOverHoverWinsOverImportance)
{
    const FillCase& c = GetParam();
    EXPECT_EQ(buttonFill(c.importance, {c.hovered, c.focused}), c.expected);
}

// The eight rows are all the combinations of two importances, hover and focus. Importance decides
// only when neither flag is set: Standard then has the Button fill and Low has none.
INSTANTIATE_TEST_SUITE_P(
    Cases, ButtonFill,
    testing::Values(FillCase{"standard", Importance::Standard, false, false, Fill::Button},
                    FillCase{"standardHover", Importance::Standard, true, false, Fill::Hover},
                    FillCase{"standardFocus", Importance::Standard, false, true, Fill::Focus},
                    FillCase{"standardBoth", Importance::Standard, true, true, Fill::Focus},
                    FillCase{"low", Importance::Low, false, false, Fill::None},
                    FillCase{"lowHover", Importance::Low, true, false, Fill::Hover},
                    FillCase{"lowFocus", Importance::Low, false, true, Fill::Focus},
                    FillCase{"lowBoth", Importance::Low, true, true, Fill::Focus}),
    paramName<FillCase>);

// At each sampled time alpha is 1 minus width. Halfway through, ease-out has already covered 1 -
// (1 - 0.5)^2 = 0.75 of the width, which leaves an alpha of 0.25.
TEST(TapEffect, GrowsAlongEaseOutAndFades)
{
    using namespace std::chrono_literals;
    const TapEffectFrame start = tapEffectAt(0ms);
    EXPECT_FLOAT_EQ(start.width, 0);
    EXPECT_FLOAT_EQ(start.alpha, 1);
    EXPECT_FALSE(start.done);

    const TapEffectFrame middle = tapEffectAt(150ms);  // f(0.5) = 0.75
    EXPECT_FLOAT_EQ(middle.width, 0.75f);
    EXPECT_FLOAT_EQ(middle.alpha, 0.25f);
    EXPECT_FALSE(middle.done);

    // The end is inclusive: at exactly 300ms the effect is both fully grown and done.
    const TapEffectFrame end = tapEffectAt(300ms);
    EXPECT_FLOAT_EQ(end.width, 1);
    EXPECT_FLOAT_EQ(end.alpha, 0);
    EXPECT_TRUE(end.done);

    // A frame that comes long after the end must still report done, or the effect would never
    // finish.
    EXPECT_TRUE(tapEffectAt(5s).done);
}

}  // namespace
}  // namespace lark::detail
