/*
 * Turns the shell's four environment settings and the desktop's preferences into the inputs for
 * the window's look. Each recognised value fills an optional, and an unrecognised one leaves it
 * empty, so a misspelt setting acts like an unset one. settleLook() then starts from the desktop's
 * values and overwrites those whose optional is filled.
 */
#include "window/look_settings.h"

#include "settings.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace lark::detail {
namespace {

// The value of one hex digit; -1 for anything else.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "#rrggbb" or "rrggbb" as an opaque colour; nullopt for anything else.
std::optional<Color> hexColor(std::string_view text)
{
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.size() != 6)
        return std::nullopt;
    std::uint8_t channels[3] = {};
    for (int i = 0; i < 3; ++i) {
        const int high = hexDigit(text[static_cast<std::size_t>(2 * i)]);
        const int low = hexDigit(text[static_cast<std::size_t>(2 * i + 1)]);
        // A second '#' fails here: "##12345" is six characters once the first is gone, but '#' is
        // no digit. "#1e90ff" gives 30, 144, 255.
        if (high < 0 || low < 0)
            return std::nullopt;
        channels[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Color{channels[0], channels[1], channels[2], 255};
}

// An sRGB component in [0, 1] as a byte.
std::uint8_t byte(double component)
{
    // Rounds to nearest, so 0.5 (127.5) becomes 128. The component must be in range already: the
    // cast would wrap a larger result, not clamp it.
    return static_cast<std::uint8_t>(std::lround(component * 255));
}

bool is(const char* value, const char* word)
{
    // std::getenv() gives null for an unset variable, which strcmp() must not receive. The match
    // is exact, case included.
    return value && std::strcmp(value, word) == 0;
}

}  // namespace

OwnLookSettings ownLookSettings(const char* variant, const char* contrast, const char* animations,
                                const char* accent)
{
    OwnLookSettings own;
    if (is(variant, "light"))
        own.variant = Variant::Light;
    else if (is(variant, "dark"))
        own.variant = Variant::Dark;
    if (is(contrast, "high"))
        own.contrast = Contrast::High;
    else if (is(contrast, "normal"))
        own.contrast = Contrast::Normal;
    if (is(animations, "off"))
        own.reducedMotion = true;
    else if (is(animations, "on"))
        own.reducedMotion = false;
    // Fills the outer optional with an empty inner one: "no accent" is a choice that overrides the
    // desktop, unlike an unset outer optional.
    if (is(accent, "none"))
        own.accent = std::optional<Color>();
    else if (accent)
        if (const auto color = hexColor(accent))
            own.accent = color;
    return own;
}

OwnLookSettings ownLookSettingsFromEnvironment()
{
    return ownLookSettings(std::getenv(kVariantSetting), std::getenv(kContrastSetting),
                           std::getenv(kAnimationsSetting), std::getenv(kAccentSetting));
}

LookInputs settleLook(const platform::Appearance& desktop, const OwnLookSettings& own)
{
    LookInputs inputs;
    // A scheme other than Light, including no preference, gives the dark look.
    inputs.variant = desktop.scheme == platform::ColorScheme::Light ? Variant::Light : Variant::Dark;
    inputs.contrast = desktop.highContrast ? Contrast::High : Contrast::Normal;
    inputs.reducedMotion = desktop.reducedMotion;
    if (desktop.accent)
        inputs.accent = Color{byte(desktop.accent->red), byte(desktop.accent->green),
                              byte(desktop.accent->blue), 255};
    inputs.textScale = static_cast<float>(desktop.textScale);
    if (own.variant)
        inputs.variant = *own.variant;
    if (own.contrast)
        inputs.contrast = *own.contrast;
    if (own.reducedMotion)
        inputs.reducedMotion = *own.reducedMotion;
    // Copies the inner optional, so "none" also clears an accent the desktop has just supplied.
    if (own.accent)
        inputs.accent = *own.accent;
    return inputs;
}

}  // namespace lark::detail
