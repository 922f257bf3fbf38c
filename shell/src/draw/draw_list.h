// What a frame draws, in whole pixels: the widgets record it, the GL renderer
// draws it, and tests read it without a display. Each widget's commands form
// a group with the pixels they may touch, so that two frames can be compared
// widget by widget (draw/damage.h) and a frame drawn only where it changed.
#pragma once

#include "text/fonts.h"
#include "draw/color.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace lark::detail {

// Pixels [x0, x1) by [y0, y1), y down from the window's top-left corner.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    long area() const { return empty() ? 0 : static_cast<long>(width()) * height(); }
    bool intersects(const PixelRect& o) const
    {
        return !empty() && !o.empty() && x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
    }
    // The smallest rect holding both; an empty one adds nothing.
    PixelRect united(const PixelRect& o) const
    {
        if (empty())
            return o;
        if (o.empty())
            return *this;
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    PixelRect intersected(const PixelRect& o) const
    {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    // The same pixels with rows counted from the bottom up, as GL and the
    // window systems' GL presentation count them, in a frame `height` high.
    PixelRect fromBottom(int height) const { return {x0, height - y1, x1, height - y0}; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A filled rectangle; corners rounded when radius > 0 (pixels).
struct FillCommand {
    PixelRect rect;
    Color color;
    float radius = 0;
    friend bool operator==(const FillCommand&, const FillCommand&) = default;
};

struct PlacedGlyph {
    std::uint32_t glyph = 0;
    int x = 0;  // pen position on the baseline, whole pixels
    int y = 0;
    friend bool operator==(const PlacedGlyph&, const PlacedGlyph&) = default;
};

struct TextCommand {
    FontStyle style = FontStyle::Regular;
    float pixelSize = 0;  // text size times the scale
    Color color;
    std::vector<PlacedGlyph> glyphs;
    friend bool operator==(const TextCommand&, const TextCommand&) = default;
};

using DrawCommand = std::variant<FillCommand, TextCommand>;

// One widget's commands, commands[begin, end), and the pixels they may touch.
struct DrawGroup {
    PixelRect bounds;
    std::size_t begin = 0, end = 0;
};

struct DrawList {
    int width = 0, height = 0;  // framebuffer pixels
    // The window's size in the window system's coordinates, in which the
    // compositor shows the frame: the framebuffer's on X11, the pixels over
    // the compositor's scale on Wayland.
    int surfaceWidth = 0, surfaceHeight = 0;
    float scale = 1;            // pixels per unit
    Color clear;                // the window background
    std::vector<DrawCommand> commands;
    std::vector<DrawGroup> groups;  // in drawing order; every command is in one

    void reset(int w, int h, int surfaceW, int surfaceH, float pixelsPerUnit, Color background)
    {
        width = w;
        height = h;
        surfaceWidth = surfaceW;
        surfaceHeight = surfaceH;
        scale = pixelsPerUnit;
        clear = background;
        commands.clear();
        groups.clear();
    }
    // Starts a group: the commands added until the next one belong to it.
    void beginGroup(PixelRect bounds) { groups.push_back({bounds, commands.size(), commands.size()}); }
    // Ends the group begun last.
    void endGroup() { groups.back().end = commands.size(); }
    PixelRect whole() const { return {0, 0, width, height}; }
};

}  // namespace lark::detail
