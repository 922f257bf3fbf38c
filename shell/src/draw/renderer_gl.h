// Draws a DrawList with OpenGL 2.1 in one pipeline state: every fill and
// every glyph is a textured quad from one alpha atlas, modulated by its
// colour, so a frame is a single draw call and the driver compiles one
// program variant. Should the atlas have to begin again in the middle of a
// frame, the quads built so far are drawn first, so none of them ever
// samples texels that were overwritten; the atlas grows (up to the GL limit)
// when one frame alone does not fit. Made, used and destroyed on the drawing
// thread with the window's context current.
#pragma once

#include "draw/atlas_packer.h"
#include "draw/damage.h"
#include "draw/draw_list.h"
#include "text/text.h"

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace lark::detail {

// Whether the current context offers OpenGL `major`.`minor` or later.
bool glOffers(int major, int minor);

class GlRenderer {
public:
    GlRenderer();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Draws the whole list.
    void draw(const DrawList& list);
    // Draws the list inside `region` only, each of its rectangles cleared
    // and drawn again with just the groups that touch it; the rest of the
    // back buffer keeps what it holds. Inside, the pixels are those a whole
    // draw gives: the same quads blend in the same order, and the scissor
    // only drops fragments.
    void draw(const DrawList& list, const Region& region);

private:
    // Sets the viewport and projection for the list's framebuffer.
    void begin(const DrawList& list);
    // Adds the quads of list.commands[begin, end).
    void drawCommands(const DrawList& list, std::size_t begin, std::size_t end);

    // An atlas that may grow up to `maxAtlasSize` texels a side (the driver's
    // largest texture, read once).
    explicit GlRenderer(int maxAtlasSize);

    // A rectangle of the atlas and, for glyphs, where it sits against the pen.
    struct AtlasEntry {
        int x = 0, y = 0;
        int width = 0, height = 0;
        int left = 0, top = 0;
    };
    using GlyphKey = std::tuple<int, std::uint32_t, int>;  // style, glyph, size in 64ths

    // Places a coverage bitmap in the atlas, beginning the atlas again when
    // it is full; nullopt when not even the largest atlas holds it.
    std::optional<AtlasEntry> place(int width, int height, const std::uint8_t* coverage);
    const AtlasEntry* glyph(FontStyle style, std::uint32_t glyph, float pixelSize);
    const AtlasEntry* corner(float radius);
    void restartAtlas(int size);
    // Draws the quads built so far and empties the batch.
    void flush();
    // Texture coordinate of texel edge `t` in the current atlas.
    float texel(float t) const { return t * texelSize_; }

    void quad(int x0, int y0, int x1, int y1, float u0, float v0, float u1, float v1, Color c);
    void solid(int x0, int y0, int x1, int y1, Color c);
    void fill(const FillCommand& cmd);
    void text(const TextCommand& cmd);

    GlyphRasterizer rasterizer_;
    std::map<GlyphKey, AtlasEntry> glyphs_;
    std::map<int, AtlasEntry> corners_;  // by radius in 64ths of a pixel
    unsigned atlas_ = 0;
    AtlasPacker packer_;
    int textureSize_ = 0;     // the texture's allocated size; 0 before the first
    float texelSize_ = 0.0f;  // 1 / textureSize_, in texture coordinates

    // The quads built since the last draw call: the whole frame, unless the
    // atlas began again on the way.
    std::vector<std::int32_t> positions_;
    std::vector<float> texcoords_;
    std::vector<std::uint8_t> colors_;
};

}  // namespace lark::detail
