// The high-contrast looks measured as WCAG measures them, from the theme's
// own colour tables: every text against everything it can lie on, every
// button's outline and the separator against the window, and the focus ring
// against what it covers and what borders it. An accent keeps those, and
// the shell's own settings win over the desktop's.
#include "../param_name.h"
#include "widgets/scene.h"
#include "widgets/theme.h"
#include "window/look_settings.h"
#include "window_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace lark::detail {
namespace {

using namespace std::chrono_literals;

// The text of the specified look and of high contrast against what lies
// behind it, the tap effect's start over each fill included.
struct Pair {
    std::string what;
    Color a, b;
    double atLeast;
};

// Gives 14 pairs for one look: text on each of four fills, plain and under the tap effect, then
// the outline, the separator and four for the focus ring. `name` starts each label, so a failure
// tells which look broke.
std::vector<Pair> highContrastPairs(const Look& look, const std::string& name)
{
    const Palette& p = look.colors;
    std::vector<Pair> pairs;
    for (const auto& [fillName, fill] : {std::pair<const char*, Color>{"window", p.background},
                                         {"button", p.button},
                                         {"hover", p.hover},
                                         {"focus", p.focus}}) {
        pairs.push_back({name + ": text on " + fillName, p.foreground, fill, 7});
        // The tap effect is laid over the fill first, since the text lies on the mix of the two
        // and not on either colour alone.
        pairs.push_back({name + ": text on the tap effect over " + std::string(fillName), p.foreground,
                         over(p.tapEffect, fill), 7});
    }
    pairs.push_back({name + ": outline against the window", p.outline, p.background, 3});
    pairs.push_back({name + ": separator against the window", p.separator, p.background, 3});
    // The ring covers the outline and the edge of the fill it replaces, and
    // borders the window outside and the focus fill inside.
    pairs.push_back({name + ": ring against the unfocused outline", p.focusRing, p.outline, 3});
    // The ring is 2 units wide and the outline 1, so the ring's inner half lies where an unfocused
    // button shows its fill.
    pairs.push_back({name + ": ring against the unfocused fill", p.focusRing, p.button, 3});
    pairs.push_back({name + ": ring against the window", p.focusRing, p.background, 3});
    pairs.push_back({name + ": ring against the focus fill", p.focusRing, p.focus, 3});
    return pairs;
}

// Alpha is left out, so two colours that differ in alpha alone read the same in a message.
std::string hex(Color c)
{
    char s[10];
    std::snprintf(s, sizeof s, "%02x%02x%02x", c.r, c.g, c.b);
    return s;
}

TEST(HighContrast, EveryPairMeetsItsRatio)
{
    // Black and white are the extremes an accent can take, and the ratios must hold for them too.
    // Seven entries in two variants make 14 looks.
    const std::optional<Color> accents[] = {std::nullopt, Color::rgba(0x3584e4ff),
                                            Color::rgba(0xe01b24ff), Color::rgba(0xf6d32dff),
                                            Color::rgba(0x2ec27eff), Color::rgba(0x000000ff),
                                            Color::rgba(0xffffffff)};
    for (const Variant variant : {Variant::Light, Variant::Dark}) {
        for (const auto& accent : accents) {
            // The fields are variant, contrast, accent, reduced motion and text scale, in that
            // order.
            const Look look = makeLook({variant, Contrast::High, accent, false, 1});
            const std::string name = std::string(variant == Variant::Light ? "light" : "dark") +
                                     (accent ? " with accent " + hex(*accent) : "");
            for (const Pair& pair : highContrastPairs(look, name))
                EXPECT_GE(contrastRatio(pair.a, pair.b), pair.atLeast)
                    << pair.what << ": " << hex(pair.a) << " on " << hex(pair.b);
            EXPECT_GE(look.focusRingWidth, 2) << name;
            EXPECT_GT(look.outlineWidth, 0) << name;
            EXPECT_NE(look.colors.hover, look.colors.button) << name << ": hover must show";
        }
    }
}

TEST(HighContrast, ContrastRatioIsWcags)
{
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance: 1.05 / 0.05 = 21, the
    // largest there is, while equal colours give 1.
    EXPECT_DOUBLE_EQ(contrastRatio(Color::rgba(0x000000ff), Color::rgba(0xffffffff)), 21);
    EXPECT_DOUBLE_EQ(contrastRatio(Color::rgba(0x777777ff), Color::rgba(0x777777ff)), 1);
    // #767676 is the lightest grey that passes 4.5:1 on white.
    EXPECT_GE(contrastRatio(Color::rgba(0x767676ff), Color::rgba(0xffffffff)), 4.5);
    // #777777 comes to about 4.48, so the two greys hold the function to the limit from both
    // sides.
    EXPECT_LT(contrastRatio(Color::rgba(0x777777ff), Color::rgba(0xffffffff)), 4.5);
}

TEST(Look, WithoutInputsIsTheSpecifiedOne)
{
    for (const Variant variant : {Variant::Light, Variant::Dark}) {
        const Look look = makeLook({variant, Contrast::Normal, std::nullopt, false, 1});
        const Palette& want = palette(variant);
        // The outline and the focus ring are checked by their widths below, which are 0 in this
        // look, and not by their colours.
        for (ColorRole role : {ColorRole::Background, ColorRole::Foreground, ColorRole::Button,
                               ColorRole::Hover, ColorRole::Focus, ColorRole::Separator,
                               ColorRole::TapEffect})
            EXPECT_EQ(look.colors[role], want[role]);
        EXPECT_EQ(look.outlineWidth, 0);
        EXPECT_EQ(look.focusRingWidth, 0);
        EXPECT_FALSE(look.stillTapEffect);
    }
}

// The hue of an opaque colour in degrees; its saturation must not be 0.
double hue(Color c)
{
    // atan2 gives -180 to 180 degrees, and adding 360 before fmod brings that into 0 to 360:
    // #e01b24 gives about -2.3, so 357.7. For a grey both arguments are 0 and the angle means
    // nothing.
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    return std::fmod(std::atan2(std::sqrt(3.0) * (g - b), 2 * r - g - b) * 180 / M_PI + 360, 360);
}

TEST(Accent, TintsTheFocusInItsHueAndKeepsTheTextsContrast)
{
    for (const Variant variant : {Variant::Light, Variant::Dark}) {
        const Palette& specified = palette(variant);
        // The contrast the specified focus fill gives its text is the floor for each tint: an
        // accent may raise it but not lower it.
        const double specifiedText = contrastRatio(specified.foreground, specified.focus);
        for (const Color accent : {Color::rgba(0xe01b24ff), Color::rgba(0x2ec27eff),
                                   Color::rgba(0x9141acff), Color::rgba(0xf6d32dff)}) {
            const Look look = makeLook({variant, Contrast::Normal, accent, false, 1});
            const Color fill = look.colors.focus;
            // The tint is compared by hue and not by channel, because it is lighter or darker than
            // the accent itself. A few degrees are allowed, since rounding to 8-bit channels turns
            // the hue of a pale or dark colour.
            EXPECT_NEAR(hue(fill), hue(accent), 8) << hex(accent) << " -> " << hex(fill);
            EXPECT_GE(contrastRatio(look.colors.foreground, fill), specifiedText) << hex(fill);
            if (variant == Variant::Light) {
                EXPECT_GT(relativeLuminance(fill), 0.5) << "a light tint: " << hex(fill);
            } else {
                EXPECT_LT(relativeLuminance(fill), 0.1) << "a dark shade: " << hex(fill);
            }
            EXPECT_EQ(look.colors.button, specified.button) << "only the focus follows";
        }
    }
}

TEST(Accent, RingFollowsItInHighContrast)
{
    const Look look = makeLook({Variant::Light, Contrast::High, Color::rgba(0xe01b24ff), false, 1});
    EXPECT_NEAR(hue(look.colors.focusRing), hue(Color::rgba(0xe01b24ff)), 8);
    EXPECT_NE(look.colors.focusRing, kLightHighContrastPalette.focusRing);
}

struct SettingsCase {
    const char* name;
    const char *variant, *contrast, *animations, *accent;
    // An empty field leaves the choice to the desktop. The accent is an optional within an
    // optional: empty outside when not set, set but empty inside for "none". Animations are stored
    // the other way round, so "off" gives true for reduced motion.
    OwnLookSettings expected;
};

// Words must match in lower case, while hex digits pass in either case and with or without the
// '#'. A wrong word, an empty value, five digits or a 'g' among them count as not set.
const SettingsCase kSettings[] = {
    {"none", nullptr, nullptr, nullptr, nullptr, {}},
    {"light", "light", nullptr, nullptr, nullptr, {Variant::Light, {}, {}, {}}},
    {"dark", "dark", nullptr, nullptr, nullptr, {Variant::Dark, {}, {}, {}}},
    {"high", nullptr, "high", nullptr, nullptr, {{}, Contrast::High, {}, {}}},
    {"normal", nullptr, "normal", nullptr, nullptr, {{}, Contrast::Normal, {}, {}}},
    {"animationsOff", nullptr, nullptr, "off", nullptr, {{}, {}, true, {}}},
    {"animationsOn", nullptr, nullptr, "on", nullptr, {{}, {}, false, {}}},
    {"accentHash", nullptr, nullptr, nullptr, "#3584e4", {{}, {}, {}, Color::rgba(0x3584e4ff)}},
    {"accentBare", nullptr, nullptr, nullptr, "E01B24", {{}, {}, {}, Color::rgba(0xe01b24ff)}},
    {"accentNone", nullptr, nullptr, nullptr, "none", {{}, {}, {}, std::optional<Color>()}},
    {"unknownWords", "blue", "max", "no", "#12345", {}},
    {"emptyValues", "", "", "", "", {}},
    {"notHex", nullptr, nullptr, nullptr, "#12345g", {}},
    {"capitalWords", "Light", "HIGH", "Off", nullptr, {}},
};

class OwnSettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(OwnSettings, AreReadOrIgnored)
{
    const SettingsCase& c = GetParam();
    EXPECT_EQ(ownLookSettings(c.variant, c.contrast, c.animations, c.accent), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Values, OwnSettings, testing::ValuesIn(kSettings), paramName<SettingsCase>);

TEST(SettleLook, TheDesktopsPreferencesUnderTheShellsOwn)
{
    platform::Appearance desktop;
    desktop.scheme = platform::ColorScheme::Light;
    desktop.highContrast = true;
    desktop.reducedMotion = true;
    // Channels run from 0 to 1: 0.2 × 255 = 51 = 0x33, and likewise 0.4 gives 0x66 and 0.6 gives
    // 0x99.
    desktop.accent = platform::Rgb{0.2, 0.4, 0.6};
    desktop.textScale = 1.25;

    const LookInputs fromDesktop = settleLook(desktop, {});
    EXPECT_EQ(fromDesktop.variant, Variant::Light);
    EXPECT_EQ(fromDesktop.contrast, Contrast::High);
    EXPECT_TRUE(fromDesktop.reducedMotion);
    EXPECT_EQ(fromDesktop.accent, Color::rgba(0x336699ff));
    EXPECT_FLOAT_EQ(fromDesktop.textScale, 1.25f);

    // Each own setting goes against the desktop's. `false` is a value that is set, unlike an empty
    // field, so it must turn the desktop's reduced motion off.
    const LookInputs own =
        settleLook(desktop, {Variant::Dark, Contrast::Normal, false, std::optional<Color>()});
    EXPECT_EQ(own.variant, Variant::Dark);
    EXPECT_EQ(own.contrast, Contrast::Normal);
    EXPECT_FALSE(own.reducedMotion);
    EXPECT_FALSE(own.accent) << "LARK_ACCENT=none takes the desktop's accent away";
    EXPECT_FLOAT_EQ(own.textScale, 1.25f) << "the text scale is the desktop's alone";

    EXPECT_EQ(settleLook({}, {}), LookInputs{}) << "no portal: dark and nothing else";
}

// The client's window, laid out, recorded in a chosen look.
struct Drawn {
    // The look and the framebuffer size go in before layout(), whose result is the minimum size
    // for that look. A test that changes the scale or the look later calls layout() again.
    explicit Drawn(const LookInputs& inputs)
    {
        const WindowTree tree = makeWindowTree();
        scene.setContent(tree.root);
        scene.setLook(inputs);
        scene.setFramebuffer(900, 600);
        minSize = scene.layout();
    }
    std::vector<FillCommand> fills(SteadyClock::time_point now)
    {
        scene.record(list, now);
        std::vector<FillCommand> out;
        for (const auto& cmd : list.commands)
            if (const auto* f = std::get_if<FillCommand>(&cmd))
                out.push_back(*f);
        return out;
    }
    // Members are initialised in the order declared, so the shaper and the requests must stand
    // before the scene built from them.
    std::shared_ptr<TextShaper> text = std::make_shared<TextShaper>();
    std::shared_ptr<FrameRequests> requests = std::make_shared<FrameRequests>();
    Scene scene{text, requests};
    DrawList list;
    Size minSize;
};

TEST(HighContrastDrawing, OutlinesEveryButtonAndRingsTheFocusedOneInWholePixels)
{
    for (const float scale : {1.0f, 1.5f}) {
        Drawn w({Variant::Dark, Contrast::High, std::nullopt, false, 1});
        w.scene.setScale(scale);
        w.scene.layout();
        w.scene.tabPressed(false);  // Refresh
        const auto fills = w.fills(SteadyClock::now());
        const Palette& p = kDarkHighContrastPalette;
        int outlines = 0, rings = 0;
        // An edge is a whole fill in the edge's colour with a smaller fill drawn next on top of
        // it, so the loop looks at neighbouring fills. `i + 1 <` keeps it from reading past the
        // end, also when there are no fills.
        for (std::size_t i = 0; i + 1 < fills.size(); ++i) {
            const FillCommand& edge = fills[i];
            const FillCommand& inside = fills[i + 1];
            const bool within = inside.rect.x0 > edge.rect.x0 && inside.rect.x1 < edge.rect.x1 &&
                                inside.rect.y0 > edge.rect.y0 && inside.rect.y1 < edge.rect.y1;
            if ((edge.color != p.outline && edge.color != p.focusRing) || !within)
                continue;  // the separator, in the outline's colour, has nothing inside
            const int width = inside.rect.x0 - edge.rect.x0;
            EXPECT_EQ(inside.rect.y0 - edge.rect.y0, width);
            EXPECT_EQ(edge.rect.x1 - inside.rect.x1, width);
            EXPECT_EQ(edge.rect.y1 - inside.rect.y1, width);
            if (edge.color == p.focusRing) {
                ++rings;
                // Scale 1.5 gives 2 × 1.5 = 3 pixels for the ring. The outline's 1.5 goes to 2, as
                // lround rounds halves away from zero.
                EXPECT_EQ(width, static_cast<int>(std::lround(2 * scale))) << "2 units in whole pixels";
                EXPECT_EQ(inside.color, p.focus);
            } else {
                ++outlines;
                EXPECT_EQ(width, static_cast<int>(std::lround(scale)));
            }
        }
        // The ring takes the place of the focused button's outline, so one ring and six outlines
        // make seven buttons.
        EXPECT_EQ(rings, 1) << "scale " << scale;
        EXPECT_EQ(outlines, 6) << "the three flat Download buttons too, scale " << scale;
    }
}

TEST(ReducedMotion, TapEffectStandsStillAtFullWidthUntilItEnds)
{
    Drawn w({Variant::Dark, Contrast::Normal, std::nullopt, true, 1});
    auto& about = *w.scene.buttons()[2];
    const auto t0 = SteadyClock::now();
    // Times are passed in, so the test steps through the effect without waiting.
    w.scene.startTapEffect(about, t0);
    std::optional<FillCommand> first;
    for (auto at : {0ms, 16ms, 150ms, 299ms}) {
        // record() returns when it next wants to draw. A time fixed at the effect's end, whichever
        // moment is asked, means no frames in between.
        const auto next = [&] { return w.scene.record(w.list, t0 + at); }();
        ASSERT_TRUE(next);
        EXPECT_EQ(*next, t0 + kTapEffectDuration) << "nothing to draw before its end";
        std::optional<FillCommand> band;
        for (const auto& cmd : w.list.commands)
            if (const auto* f = std::get_if<FillCommand>(&cmd); f && f->color.a != 255)
                band = *f;
        ASSERT_TRUE(band) << at.count() << " ms";
        EXPECT_EQ(band->rect, snapRect(about.rect, 1)) << "the whole button, at once";
        // `first` moves on with each round, so a band is compared with the one before it, which
        // makes all four equal.
        if (first) {
            EXPECT_EQ(band->color, first->color) << "no fade";
        }
        first = band;
    }
    // The end itself no longer belongs to the effect: at that moment no further frame is wanted.
    EXPECT_FALSE(w.scene.record(w.list, t0 + kTapEffectDuration));
}

TEST(TextScale, GrowsTheTextAndTheMinimumSize)
{
    Drawn normal({Variant::Dark, Contrast::Normal, std::nullopt, false, 1});
    Drawn large({Variant::Dark, Contrast::Normal, std::nullopt, false, 1.25f});
    EXPECT_GT(large.minSize.width, normal.minSize.width * 1.15f);
    EXPECT_GT(large.minSize.height, normal.minSize.height);
    // The size without scaling is 14: 14 × 1.25 = 17.5.
    EXPECT_FLOAT_EQ(large.scene.metrics().textSize, 17.5f);

    // Live: back to 1 and the sizes are the specified ones again.
    large.scene.setLook({Variant::Dark, Contrast::Normal, std::nullopt, false, 1});
    // Getting the first sizes back shows that the scale is applied to the specified sizes and not
    // on top of the last scale.
    const Size back = large.scene.layout();
    EXPECT_FLOAT_EQ(back.width, normal.minSize.width);
    EXPECT_FLOAT_EQ(back.height, normal.minSize.height);
}

}  // namespace
}  // namespace lark::detail
