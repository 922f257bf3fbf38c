// Draws a DrawList with OpenGL 2.1. Made, used and destroyed on the drawing
// thread with the window's context current.
#pragma once

#include "draw_list.h"
#include "text.h"

#include <cstdint>
#include <map>
#include <tuple>

namespace lark::detail {

class GlRenderer {
public:
    GlRenderer();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    void draw(const DrawList& list);

private:
    struct AtlasEntry {
        int x = 0, y = 0;  // in the atlas
        int width = 0, height = 0;
        int left = 0, top = 0;
    };
    using GlyphKey = std::tuple<int, std::uint32_t, int>;  // style, glyph, size in 64ths

    void fill(const FillCommand& cmd, int viewportHeight);
    void text(const TextCommand& cmd);
    const AtlasEntry& glyph(FontStyle style, std::uint32_t glyph, float pixelSize);
    void resetAtlas();

    GlyphRasterizer rasterizer_;
    std::map<GlyphKey, AtlasEntry> glyphs_;
    unsigned atlas_ = 0;
    int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
    unsigned atlasGeneration_ = 0;  // counts resets, which move every glyph
    unsigned roundedProgram_ = 0;
    int rectUniform_ = -1, radiusUniform_ = -1;
};

}  // namespace lark::detail
