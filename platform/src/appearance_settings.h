// The portal keys that make the Appearance, the values they take, and the
// rules that turn them into it. Pure: no bus, no thread of its own.
#pragma once

#include "platform/appearance.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace platform {

// A setting's value as the portal sends it, in the types the followed keys
// use: u, b, d and (ddd).
using SettingValue = std::variant<std::uint32_t, bool, double, Rgb>;

// The keys followed, in the order they are asked for.
enum class Setting {
    ColorScheme,        // org.freedesktop.appearance color-scheme (u)
    Contrast,           // org.freedesktop.appearance contrast (u)
    ReducedMotion,      // org.freedesktop.appearance reduced-motion (u)
    AccentColor,        // org.freedesktop.appearance accent-color ((ddd))
    HighContrast,       // org.gnome.desktop.a11y.interface high-contrast (b)
    EnableAnimations,   // org.gnome.desktop.interface enable-animations (b)
    TextScalingFactor,  // org.gnome.desktop.interface text-scaling-factor (d)
};
inline constexpr std::size_t kSettingCount = 7;
inline constexpr std::array<Setting, kSettingCount> kSettings = {
    Setting::ColorScheme,  Setting::Contrast,         Setting::ReducedMotion,
    Setting::AccentColor,  Setting::HighContrast,     Setting::EnableAnimations,
    Setting::TextScalingFactor,
};

// Where a setting lives on the portal.
struct SettingKey {
    const char* nameSpace;
    const char* key;
};

// The namespace and key of `setting`.
const SettingKey& keyOf(Setting setting);
// The setting at `nameSpace` and `key`; nullopt for a key not followed.
std::optional<Setting> settingAt(std::string_view nameSpace, std::string_view key);
// Whether `value` has the type that `setting` takes.
bool fits(Setting setting, const SettingValue& value);

// The last value of the right type the portal gave for each setting, and the
// Appearance they make (the header of Appearance tells how). One thread at a
// time.
class AppearanceSettings {
public:
    // Keeps `value` for `setting` when it fits; false, keeping what was there,
    // when it does not.
    bool take(Setting setting, const SettingValue& value);
    Appearance appearance() const;

private:
    // The value kept for `setting` when it holds a T.
    template <typename T>
    std::optional<T> kept(Setting setting) const;

    std::array<std::optional<SettingValue>, kSettingCount> values_;
};

}  // namespace platform
