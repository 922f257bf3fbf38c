// The shell's look as data: metrics in units and colour roles for the light
// and dark variants. Widgets ask for a role, never for a raw colour.
#pragma once

#include "lark/lark.h"

#include <cstdint>

namespace lark::detail {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;

    // From 0xRRGGBBAA.
    static constexpr Color rgba(std::uint32_t v)
    {
        return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    }
    friend bool operator==(const Color&, const Color&) = default;
};

struct Metrics {
    float gap = 4;                 // between neighbouring children of a box
    float inset = 4;               // of the window content from each window edge
    float textSize = 14;           // labels and button captions
    float innerMargin = 8;         // inside labels and buttons, on each side
    float minButtonTextHeight = 20;  // a button's text area is at least this high
    float separatorThickness = 1;
    float cornerRadius = 5;        // of button backgrounds
};

enum class Variant { Light, Dark };

enum class ColorRole {
    Background,   // the window
    Foreground,   // text of labels and captions
    Button,       // standard button background
    Hover,        // button background while the pointer is over it
    Focus,        // button background while it has the keyboard focus
    Separator,
    TapEffect,    // the tap effect at its start; its alpha falls to 0
};

struct Palette {
    Color background, foreground, button, hover, focus, separator, tapEffect;

    Color operator[](ColorRole role) const;
};

inline constexpr Palette kLightPalette{
    Color::rgba(0xffffffff), Color::rgba(0x565656ff), Color::rgba(0xf5f5f5ff),
    Color::rgba(0xe7e7e7ff), Color::rgba(0xcddff7ff), Color::rgba(0xe3e3e3ff),
    Color::rgba(0x00000019)};

inline constexpr Palette kDarkPalette{
    Color::rgba(0x171718ff), Color::rgba(0xf3f3f3ff), Color::rgba(0x28292eff),
    Color::rgba(0x34353aff), Color::rgba(0x213450ff), Color::rgba(0x000000ff),
    Color::rgba(0xffffff66)};

const Palette& palette(Variant variant);

// How a button is drawn at the moment.
struct ButtonState {
    bool hovered = false;
    bool focused = false;
};

// The role of a button's background, or nothing for no background: focus
// wins over hover, hover over the importance's own look.
enum class Fill { None, Button, Hover, Focus };
Fill buttonFill(Importance importance, ButtonState state);

}  // namespace lark::detail
