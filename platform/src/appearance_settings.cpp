/*
 * Maps each followed setting to its portal key and value type, keeps the latest fitting value of
 * each, and derives the Appearance from them on request. An incoming signal's names can be
 * resolved with settingAt(), and take() then stores the value under the setting's index. Nothing
 * derived is cached: appearance() works from the kept values at each call, so the order in which
 * they arrived does not matter.
 */
#include "appearance_settings.h"

namespace platform {
namespace {

struct KeyInfo {
    SettingKey key;
    std::size_t type;  // the SettingValue alternative the key takes
};

constexpr std::size_t kUint = 0;
constexpr std::size_t kBool = 1;
constexpr std::size_t kDouble = 2;
constexpr std::size_t kRgb = 3;
// Ties the numbers above to the order of the alternatives in SettingValue; reordering the variant
// stops the build instead of making fits() accept wrong types.
static_assert(SettingValue(std::uint32_t{}).index() == kUint && SettingValue(false).index() == kBool &&
              SettingValue(0.0).index() == kDouble && SettingValue(Rgb{}).index() == kRgb);

constexpr const char* kAppearance = "org.freedesktop.appearance";

// By Setting, in its order.
constexpr std::array<KeyInfo, kSettingCount> kKeys = {{
    {{kAppearance, "color-scheme"}, kUint},
    {{kAppearance, "contrast"}, kUint},
    {{kAppearance, "reduced-motion"}, kUint},
    {{kAppearance, "accent-color"}, kRgb},
    {{"org.gnome.desktop.a11y.interface", "high-contrast"}, kBool},
    {{"org.gnome.desktop.interface", "enable-animations"}, kBool},
    {{"org.gnome.desktop.interface", "text-scaling-factor"}, kDouble},
}};
// A table with too few rows would still compile, its last entries filled with null pointers, so
// checking the last one catches a missing row.
static_assert(kKeys.back().key.nameSpace != nullptr, "a key for every Setting");

const KeyInfo& infoOf(Setting setting)
{
    // The enumerator is the index, so the rows must stay in the order of Setting.
    return kKeys[static_cast<std::size_t>(setting)];
}

// Whether `c` is a colour component: in [0, 1], and so not NaN.
bool isComponent(double c)
{
    return c >= 0.0 && c <= 1.0;
}

}  // namespace

const SettingKey& keyOf(Setting setting)
{
    return infoOf(setting).key;
}

std::optional<Setting> settingAt(std::string_view nameSpace, std::string_view key)
{
    for (const Setting setting : kSettings) {
        const SettingKey& k = keyOf(setting);
        if (nameSpace == k.nameSpace && key == k.key)
            return setting;
    }
    return std::nullopt;
}

bool fits(Setting setting, const SettingValue& value)
{
    return value.index() == infoOf(setting).type;
}

bool AppearanceSettings::take(Setting setting, const SettingValue& value)
{
    if (!fits(setting, value))
        return false;
    values_[static_cast<std::size_t>(setting)] = value;
    return true;
}

template <typename T>
std::optional<T> AppearanceSettings::kept(Setting setting) const
{
    const auto& value = values_[static_cast<std::size_t>(setting)];
    // Null both when nothing has been kept yet and when the kept value is of another type.
    if (const T* held = value ? std::get_if<T>(&*value) : nullptr)
        return *held;
    return std::nullopt;
}

Appearance AppearanceSettings::appearance() const
{
    Appearance a;
    const auto scheme = kept<std::uint32_t>(Setting::ColorScheme);
    // No value and 1 both give Dark; 0, 2 or any other number gives Light.
    a.scheme = scheme && *scheme != 1 ? ColorScheme::Light : ColorScheme::Dark;

    // The standard key where the portal has it, GNOME's where only that is.
    if (const auto contrast = kept<std::uint32_t>(Setting::Contrast))
        a.highContrast = *contrast == 1;
    else if (const auto high = kept<bool>(Setting::HighContrast))
        a.highContrast = *high;
    // A standard value wins even when it says no: 0 here leaves motion on although animations are
    // disabled. The fallback key has the opposite sense, hence the negation.
    if (const auto reduced = kept<std::uint32_t>(Setting::ReducedMotion))
        a.reducedMotion = *reduced == 1;
    else if (const auto animations = kept<bool>(Setting::EnableAnimations))
        a.reducedMotion = !*animations;

    const auto accent = kept<Rgb>(Setting::AccentColor);
    // One component out of range drops the whole colour, so (0.2, 0.5, -1.0) leaves the accent at
    // its default.
    if (accent && isComponent(accent->red) && isComponent(accent->green) &&
        isComponent(accent->blue))
        a.accent = accent;

    const auto factor = kept<double>(Setting::TextScalingFactor);
    // A factor outside the limits is ignored, not clamped, and the default scale stays; NaN fails
    // both comparisons.
    if (factor && *factor >= kMinTextScale && *factor <= kMaxTextScale)
        a.textScale = *factor;
    return a;
}

}  // namespace platform
