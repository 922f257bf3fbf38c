#include "widgets/theme.h"

#include <algorithm>
#include <cmath>

namespace lark::detail {
namespace {

// High contrast's edges, units: a button's outline, and the focus ring,
// which is thick enough to see at a glance and drawn in whole pixels.
constexpr float kOutlineWidth = 1;
constexpr float kFocusRingWidth = 2;

// What an accent must keep: the text's contrast on the focus fill made from
// it (that of the specified focus fill, which it replaces; 7:1 in high
// contrast), and the ring's against what it covers and borders.
constexpr double kHighContrastText = 7;
constexpr double kRingContrast = 3;

// `a` moved towards `b` by t (0: a, 1: b), alpha kept from a.
Color mix(Color a, Color b, double t)
{
    const auto channel = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(std::lround(x + (y - x) * t));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), a.a};
}

// The first colour from `from` towards `towards` (in steps of a 32nd) that
// `good` accepts; nullopt when none does.
template <typename Good>
std::optional<Color> firstAlong(Color from, Color towards, Good good)
{
    for (int step = 0; step <= 32; ++step) {
        const Color c = mix(from, towards, step / 32.0);
        if (good(c))
            return c;
    }
    return std::nullopt;
}

// The focus fill made from `accent`: a light tint of it in light, a dark
// shade in dark, as close to the accent as keeps the text's contrast on it
// at `minContrast` or more.
Color accentFill(Color accent, const Palette& p, Variant variant, double minContrast)
{
    const Color far = variant == Variant::Light ? Color::rgba(0xffffffff) : Color::rgba(0x000000ff);
    // The specified fills hold about a quarter of their hue.
    const Color start = mix(far, accent, 0.25);
    const auto fill = firstAlong(start, far, [&](Color c) {
        return contrastRatio(p.foreground, c) >= minContrast;
    });
    return fill ? *fill : p.focus;
}

// The focus ring made from `accent`: the accent itself, darkened or lightened
// as little as it takes to stand 3:1 against everything it covers and
// borders; the palette's ring when no shade of it does.
Color accentRing(Color accent, const Palette& p)
{
    const auto good = [&](Color c) {
        for (Color other : {p.outline, p.button, p.focus, p.background}) {
            if (contrastRatio(c, other) < kRingContrast)
                return false;
        }
        return true;
    };
    for (Color towards : {Color::rgba(0x000000ff), Color::rgba(0xffffffff)}) {
        if (auto ring = firstAlong(accent, towards, good))
            return *ring;
    }
    return p.focusRing;
}

// One sRGB channel to linear light.
double linear(std::uint8_t channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

Color Palette::operator[](ColorRole role) const
{
    switch (role) {
    case ColorRole::Background: return background;
    case ColorRole::Foreground: return foreground;
    case ColorRole::Button: return button;
    case ColorRole::Hover: return hover;
    case ColorRole::Focus: return focus;
    case ColorRole::Separator: return separator;
    case ColorRole::TapEffect: return tapEffect;
    case ColorRole::Outline: return outline;
    case ColorRole::FocusRing: return focusRing;
    }
    return foreground;
}

const Palette& palette(Variant variant, Contrast contrast)
{
    if (contrast == Contrast::High)
        return variant == Variant::Light ? kLightHighContrastPalette : kDarkHighContrastPalette;
    return variant == Variant::Light ? kLightPalette : kDarkPalette;
}

Look makeLook(const LookInputs& inputs)
{
    Look look;
    look.colors = palette(inputs.variant, inputs.contrast);
    look.stillTapEffect = inputs.reducedMotion;
    const bool high = inputs.contrast == Contrast::High;
    if (high) {
        look.outlineWidth = kOutlineWidth;
        look.focusRingWidth = kFocusRingWidth;
    }
    if (inputs.accent) {
        const Color accent{inputs.accent->r, inputs.accent->g, inputs.accent->b, 255};
        const Palette& specified = look.colors;
        const double textContrast =
            high ? kHighContrastText : contrastRatio(specified.foreground, specified.focus);
        look.colors.focus = accentFill(accent, specified, inputs.variant, textContrast);
        if (high)
            look.colors.focusRing = accentRing(accent, look.colors);
    }
    return look;
}

double relativeLuminance(Color c)
{
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrastRatio(Color a, Color b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color over(Color top, Color below)
{
    Color out = mix(below, top, top.a / 255.0);
    out.a = 255;
    return out;
}

Fill buttonFill(Importance importance, ButtonState state)
{
    if (state.focused)
        return Fill::Focus;
    if (state.hovered)
        return Fill::Hover;
    return importance == Importance::Standard ? Fill::Button : Fill::None;
}

}  // namespace lark::detail
