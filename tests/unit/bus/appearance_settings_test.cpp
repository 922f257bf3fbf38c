// The rules that turn the portal's values into the Appearance: each key's
// mapping, the ranges, the GNOME keys and the standard keys' precedence, and
// values of the wrong type. No bus.
#include "appearance_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using platform::Appearance;
using platform::AppearanceSettings;
using platform::ColorScheme;
using platform::Rgb;
using platform::Setting;
using platform::SettingValue;

// NaN compares false with every number, so a range check that only looks for "below the minimum or
// above the maximum" would let it through. The NaN rows for accent and text guard against that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Taken {
    Setting setting;
    // The C++ type of the literal matters as much as its number: 1u, true and 1.0 are three
    // different types, and a setting accepts just one of them.
    SettingValue value;
    // This depends on the type alone. A value out of range is still taken, as in TextTooLarge, and
    // then maps to the default; false stands for a value of the wrong type, which leaves the
    // earlier state as it was.
    bool kept;  // whether take() accepts it
};

struct RuleCase {
    const char* name;
    // The order is part of the case: the precedence rows feed the standard key before or after
    // GNOME's, and the replacement rows need their good value first.
    std::vector<Taken> taken;  // in this order
    Appearance expected;
};

// Replacing and ignoring are easily confused. Text scale 1.25 followed by 9.0 ends at 1, because
// 9.0 is taken and falls outside [0.5, 3]; 1.5 followed by 2u stays 1.5, because an unsigned
// number is refused. Contrast 5u likewise counts as a present value meaning none, so it overrules
// high-contrast true, whereas an ill-typed contrast leaves GNOME's key in force.
const RuleCase kRuleCases[] = {
    {"NothingIsTheDefault", {}, {}},
    // The colour scheme exactly as before: only 1 is dark.
    {"Scheme0IsLight", {{Setting::ColorScheme, 0u, true}}, {.scheme = ColorScheme::Light}},
    {"Scheme1IsDark", {{Setting::ColorScheme, 1u, true}}, {}},
    {"Scheme2IsLight", {{Setting::ColorScheme, 2u, true}}, {.scheme = ColorScheme::Light}},
    {"SchemeMaxIsLight", {{Setting::ColorScheme, UINT32_MAX, true}}, {.scheme = ColorScheme::Light}},
    {"SchemeBoolIsIgnored", {{Setting::ColorScheme, false, false}}, {}},
    // contrast and reduced-motion: only 1 counts.
    {"Contrast1IsHigh", {{Setting::Contrast, 1u, true}}, {.highContrast = true}},
    {"Contrast0IsNone", {{Setting::Contrast, 0u, true}}, {}},
    {"Contrast2IsNone", {{Setting::Contrast, 2u, true}}, {}},
    {"ContrastBoolIsIgnored", {{Setting::Contrast, true, false}}, {}},
    {"ReducedMotion1IsReduced", {{Setting::ReducedMotion, 1u, true}}, {.reducedMotion = true}},
    {"ReducedMotion0IsNone", {{Setting::ReducedMotion, 0u, true}}, {}},
    {"ReducedMotion7IsNone", {{Setting::ReducedMotion, 7u, true}}, {}},
    {"ReducedMotionDoubleIsIgnored", {{Setting::ReducedMotion, 1.0, false}}, {}},
    // GNOME's keys where the standard ones are absent.
    {"GnomeHighContrast", {{Setting::HighContrast, true, true}}, {.highContrast = true}},
    {"GnomeNoHighContrast", {{Setting::HighContrast, false, true}}, {}},
    {"GnomeHighContrastUintIsIgnored", {{Setting::HighContrast, 1u, false}}, {}},
    {"GnomeAnimationsOffIsReduced", {{Setting::EnableAnimations, false, true}},
     {.reducedMotion = true}},
    {"GnomeAnimationsOn", {{Setting::EnableAnimations, true, true}}, {}},
    {"GnomeAnimationsUintIsIgnored", {{Setting::EnableAnimations, 0u, false}}, {}},
    // The standard key wins, whichever came first.
    {"ContrastNoneOverGnomeHigh",
     {{Setting::HighContrast, true, true}, {Setting::Contrast, 0u, true}}, {}},
    {"ContrastNoneBeforeGnomeHigh",
     {{Setting::Contrast, 0u, true}, {Setting::HighContrast, true, true}}, {}},
    {"ContrastHighOverGnomeNone",
     {{Setting::HighContrast, false, true}, {Setting::Contrast, 1u, true}}, {.highContrast = true}},
    {"ContrastOtherNumberOverGnomeHigh",
     {{Setting::Contrast, 5u, true}, {Setting::HighContrast, true, true}}, {}},
    {"ReducedMotionNoneOverGnomeAnimationsOff",
     {{Setting::EnableAnimations, false, true}, {Setting::ReducedMotion, 0u, true}}, {}},
    {"ReducedMotionOverGnomeAnimationsOn",
     {{Setting::ReducedMotion, 1u, true}, {Setting::EnableAnimations, true, true}},
     {.reducedMotion = true}},
    // An ill-typed standard value is no value: GNOME's still counts.
    {"IllTypedContrastLeavesGnome",
     {{Setting::Contrast, true, false}, {Setting::HighContrast, true, true}}, {.highContrast = true}},
    // The accent colour: every component in [0, 1], else none.
    {"Accent", {{Setting::AccentColor, Rgb{0.2, 0.4, 0.6}, true}}, {.accent = Rgb{0.2, 0.4, 0.6}}},
    {"AccentAtTheEdges", {{Setting::AccentColor, Rgb{0, 1, 0}, true}}, {.accent = Rgb{0, 1, 0}}},
    {"AccentAboveOne", {{Setting::AccentColor, Rgb{0.2, 1.0001, 0.6}, true}}, {}},
    {"AccentBelowZero", {{Setting::AccentColor, Rgb{-0.01, 0.4, 0.6}, true}}, {}},
    {"AccentNaN", {{Setting::AccentColor, Rgb{0.2, 0.4, kNaN}, true}}, {}},
    {"AccentInfinite", {{Setting::AccentColor, Rgb{kInf, 0.4, 0.6}, true}}, {}},
    {"AccentOutOfRangeReplacesOne",
     {{Setting::AccentColor, Rgb{0.2, 0.4, 0.6}, true}, {Setting::AccentColor, Rgb{2, 0, 0}, true}},
     {}},
    {"AccentDoubleIsIgnored",
     {{Setting::AccentColor, Rgb{0.2, 0.4, 0.6}, true}, {Setting::AccentColor, 0.5, false}},
     {.accent = Rgb{0.2, 0.4, 0.6}}},
    // Text: GNOME's factor within [0.5, 3], else 1.
    {"LargeText", {{Setting::TextScalingFactor, 1.25, true}}, {.textScale = 1.25}},
    {"TextSmallest", {{Setting::TextScalingFactor, 0.5, true}}, {.textScale = 0.5}},
    {"TextLargest", {{Setting::TextScalingFactor, 3.0, true}}, {.textScale = 3.0}},
    {"TextTooSmall", {{Setting::TextScalingFactor, 0.49, true}}, {}},
    {"TextTooLarge", {{Setting::TextScalingFactor, 3.01, true}}, {}},
    {"TextZero", {{Setting::TextScalingFactor, 0.0, true}}, {}},
    {"TextNegative", {{Setting::TextScalingFactor, -1.25, true}}, {}},
    {"TextNaN", {{Setting::TextScalingFactor, kNaN, true}}, {}},
    {"TextInfinite", {{Setting::TextScalingFactor, kInf, true}}, {}},
    {"TextOutOfRangeReplacesOne",
     {{Setting::TextScalingFactor, 1.25, true}, {Setting::TextScalingFactor, 9.0, true}}, {}},
    {"TextUintIsIgnored",
     {{Setting::TextScalingFactor, 1.5, true}, {Setting::TextScalingFactor, 2u, false}},
     {.textScale = 1.5}},
    // The keys do not touch one another.
    {"All",
     {{Setting::ColorScheme, 0u, true},
      {Setting::Contrast, 1u, true},
      {Setting::ReducedMotion, 1u, true},
      {Setting::AccentColor, Rgb{1, 0.5, 0}, true},
      {Setting::TextScalingFactor, 2.0, true}},
     {ColorScheme::Light, true, true, Rgb{1, 0.5, 0}, 2.0}},
};

void PrintTo(const RuleCase& c, std::ostream* out)
{
    *out << c.name;
}

class AppearanceRules : public testing::TestWithParam<RuleCase> {};

TEST_P(AppearanceRules, MakeTheAppearance)
{
    const RuleCase& c = GetParam();
    // A fresh object for each row, so no value from another case can decide a precedence.
    AppearanceSettings settings;
    // The Appearance is asked for only after the last value, so the intermediate states are not
    // checked here.
    for (const Taken& t : c.taken)
        EXPECT_EQ(settings.take(t.setting, t.value), t.kept);
    const Appearance got = settings.appearance();
    const Appearance& want = c.expected;
    // The fields are compared one by one so that a failure names the one that is wrong.
    EXPECT_EQ(got.scheme, want.scheme);
    EXPECT_EQ(got.highContrast, want.highContrast);
    EXPECT_EQ(got.reducedMotion, want.reducedMotion);
    EXPECT_EQ(got.accent.has_value(), want.accent.has_value());
    // If only one side has a colour, the line above has already reported it; reading an empty
    // optional would be undefined behaviour.
    if (got.accent && want.accent) {
        // Exact comparison of doubles is meant: both sides come from the same literals, so a
        // component must come through unrounded.
        EXPECT_EQ(got.accent->red, want.accent->red);
        EXPECT_EQ(got.accent->green, want.accent->green);
        EXPECT_EQ(got.accent->blue, want.accent->blue);
    }
    EXPECT_EQ(got.textScale, want.textScale);
    // Checks the type's own equality too, on which the watcher tests rely when they compare whole
    // Appearances.
    EXPECT_EQ(got, want);
}

// The row's name becomes the test's name, so it must be unique in the table and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(AppearanceSettings, AppearanceRules, testing::ValuesIn(kRuleCases),
                         [](const testing::TestParamInfo<RuleCase>& c) { return std::string(c.param.name); });

TEST(AppearanceSettings, KeysAreFoundByNamespaceAndKeyOnly)
{
    // A round trip over the whole list: each setting's namespace and key must lead back to that
    // same setting. Two settings sharing a pair would fail, since the lookup can return only one
    // of them, and an entry added to kSettings is covered without a change here.
    for (const Setting setting : platform::kSettings) {
        const auto& key = platform::keyOf(setting);
        SCOPED_TRACE(std::string(key.nameSpace) + " " + key.key);
        EXPECT_EQ(platform::settingAt(key.nameSpace, key.key), setting);
    }
    // Near misses. The first three join a known namespace to a key that belongs to another one, so
    // a lookup by key alone would wrongly find them. The next two differ by one trailing
    // character, a space in the key and a dot in the namespace, which a prefix comparison would
    // overlook. The last pair is empty on both sides.
    const std::pair<const char*, const char*> strangers[] = {
        {"org.freedesktop.appearance", "high-contrast"},
        {"org.gnome.desktop.interface", "contrast"},
        {"org.gnome.desktop.a11y.interface", "enable-animations"},
        {"org.freedesktop.appearance", "color-scheme "},
        {"org.freedesktop.appearance.", "color-scheme"},
        {"", ""},
    };
    // An unknown pair gives an empty optional, not some default setting, so a caller can tell a
    // foreign key from a known one.
    for (const auto& [nameSpace, key] : strangers)
        EXPECT_EQ(platform::settingAt(nameSpace, key), std::nullopt) << nameSpace << " " << key;
}

}  // namespace
