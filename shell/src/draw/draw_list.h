// What a frame draws, in whole pixels: the widgets record it, the GL renderer
// draws it, and tests read it without a display.
#pragma once

#include "text/fonts.h"
#include "widgets/theme.h"

#include <cstdint>
#include <variant>
#include <vector>

namespace lark::detail {

// Pixels [x0, x1) by [y0, y1), y down from the window's top-left corner.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A filled rectangle; corners rounded when radius > 0 (pixels).
struct FillCommand {
    PixelRect rect;
    Color color;
    float radius = 0;
};

struct PlacedGlyph {
    std::uint32_t glyph = 0;
    int x = 0;  // pen position on the baseline, whole pixels
    int y = 0;
};

struct TextCommand {
    FontStyle style = FontStyle::Regular;
    float pixelSize = 0;  // text size times the scale
    Color color;
    std::vector<PlacedGlyph> glyphs;
};

using DrawCommand = std::variant<FillCommand, TextCommand>;

struct DrawList {
    int width = 0, height = 0;  // framebuffer pixels
    Color clear;                // the window background
    std::vector<DrawCommand> commands;

    void reset(int w, int h, Color background)
    {
        width = w;
        height = h;
        clear = background;
        commands.clear();
    }
};

}  // namespace lark::detail
