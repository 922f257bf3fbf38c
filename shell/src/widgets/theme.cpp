#include "widgets/theme.h"

namespace lark::detail {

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
    }
    return foreground;
}

const Palette& palette(Variant variant)
{
    return variant == Variant::Light ? kLightPalette : kDarkPalette;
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
