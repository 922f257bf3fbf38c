// The shell's look as data: metrics in units and colour roles for the light
// and dark variants, each in the specified contrast and in high contrast.
// Widgets ask for a role, never for a raw colour; the look is made from its
// inputs (variant, contrast, accent colour, reduced motion), so a new input
// never touches a widget.
#pragma once

#include "draw/color.h"

#include "lark/lark.h"

#include <cstdint>
#include <optional>

namespace lark::detail {

// Nothing drawn: the role's alpha is 0.
inline constexpr Color kNoColor = Color::rgba(0);

struct Metrics {
    float gap = 4;                 // between neighbouring children of a box
    float inset = 4;               // of the window content from each window edge
    float textSize = 14;           // labels and button captions, times the desktop's text scale
    float innerMargin = 8;         // inside labels and buttons, on each side
    float minButtonTextHeight = 20;  // a button's text area is at least this high
    float separatorThickness = 1;
    float cornerRadius = 5;        // of button backgrounds
};

// The text size of the specified look.
inline constexpr float kTextSize = 14;

enum class Variant { Light, Dark };
enum class Contrast { Normal, High };

enum class ColorRole {
    Background,   // the window
    Foreground,   // text of labels and captions
    Button,       // standard button background
    Hover,        // button background while the pointer is over it
    Focus,        // button background while it has the keyboard focus
    Separator,
    TapEffect,    // the tap effect at its start; its alpha falls to 0
    Outline,      // every button's edge (high contrast; none otherwise)
    FocusRing,    // the keyboard focus's ring (high contrast; none otherwise)
};

struct Palette {
    Color background, foreground, button, hover, focus, separator, tapEffect;
    Color outline = kNoColor;
    Color focusRing = kNoColor;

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

// High contrast: black on white and white on black; every text at least 7:1
// against what lies behind it (tap effect included), every button edged by
// an outline of the text colour, the separator too, and the keyboard focus
// a blue ring that stands at least 3:1 against the outline and fill it
// covers and against the fill and background beside it.
inline constexpr Palette kLightHighContrastPalette{
    Color::rgba(0xffffffff), Color::rgba(0x000000ff), Color::rgba(0xe8e8e8ff),
    Color::rgba(0xcfcfcfff), Color::rgba(0xdbe6fbff), Color::rgba(0x000000ff),
    Color::rgba(0x00000019), Color::rgba(0x000000ff), Color::rgba(0x1c5fc8ff)};

inline constexpr Palette kDarkHighContrastPalette{
    Color::rgba(0x000000ff), Color::rgba(0xffffffff), Color::rgba(0x1c1c1cff),
    Color::rgba(0x3a3a3aff), Color::rgba(0x0a2445ff), Color::rgba(0xffffffff),
    Color::rgba(0xffffff19), Color::rgba(0xffffffff), Color::rgba(0x3d8ef0ff)};

const Palette& palette(Variant variant, Contrast contrast = Contrast::Normal);

// What the look is made from: the desktop's preferences and the shell's own
// settings, settled.
struct LookInputs {
    Variant variant = Variant::Dark;
    Contrast contrast = Contrast::Normal;
    std::optional<Color> accent;  // the focus colour's hue; none: the palette's
    bool reducedMotion = false;   // no movement: the tap effect stands still
    float textScale = 1;          // the text size's factor

    friend bool operator==(const LookInputs&, const LookInputs&) = default;
};

// How the window is drawn: its colours and the widths of the high-contrast
// edges (units; 0 where the look has none).
struct Look {
    Palette colors;
    float outlineWidth = 0;     // every button's outline
    float focusRingWidth = 0;   // the keyboard focus's ring, over the outline
    bool stillTapEffect = false;
};

// The look for `inputs` (its text scale goes to the metrics, not here).
// Without an accent and in normal contrast it is the specified one.
Look makeLook(const LookInputs& inputs);

// WCAG 2's relative luminance of an opaque sRGB colour, 0 to 1, and the
// contrast ratio of two, 1 to 21.
double relativeLuminance(Color c);
double contrastRatio(Color a, Color b);
// `top` blended over the opaque `below` at top's alpha.
Color over(Color top, Color below);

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
