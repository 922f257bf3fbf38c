/*
 * Turns a list of fills and glyph runs into textured quads and draws them with one call. Glyph
 * bitmaps and rounded-corner masks are rendered on first use and packed into one alpha texture, so
 * text and plain fills need no texture change between them. The helpers append to shared position,
 * texture coordinate and colour arrays, which draw() clears first and hands to OpenGL last. When
 * the texture is full it is emptied and refilled, which invalidates the coordinates and entry
 * pointers obtained before.
 */
#include "renderer_gl.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace lark::detail {
namespace {

constexpr int kAtlasSize = 512;
constexpr float kTexel = 1.0f / kAtlasSize;
// A 3x3 block of full coverage at the atlas's origin: plain fills sample the
// centre of its middle texel.
constexpr float kSolidU = 1.5f * kTexel;

// Coverage of the top-left corner of a rectangle rounded at `radius`, for a
// box of ceil(radius) pixels: the pixel centre's distance to the rounded
// outline, clamped to [0, 1] over one pixel.
std::vector<std::uint8_t> cornerMask(float radius, int size)
{
    // With radius 4 and size 4, pixel (0, 0) is 4.95 from the arc's centre, so outside is 0.95 and
    // coverage 0. Pixel (0, 1) is 4.30 away, giving 0.20 and the byte 51; pixel (1, 1) is 3.54
    // away, giving 0.96 and 246.
    std::vector<std::uint8_t> mask(static_cast<size_t>(size) * static_cast<size_t>(size));
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            const float px = static_cast<float>(i) + 0.5f, py = static_cast<float>(j) + 0.5f;
            // Past the arc's centre the differences are held at 0, so pixels there count as
            // inside.
            const float dx = std::max(radius - px, 0.0f), dy = std::max(radius - py, 0.0f);
            const float outside = std::sqrt(dx * dx + dy * dy) - radius;
            const float coverage = std::clamp(0.5f - outside, 0.0f, 1.0f);
            mask[static_cast<size_t>(j * size + i)] =
                static_cast<std::uint8_t>(std::lround(coverage * 255.0f));
        }
    }
    return mask;
}

}  // namespace

GlRenderer::GlRenderer()
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // coverage rows are tightly packed
    glGenTextures(1, &atlas_);
    resetAtlas();
    atlasReset_ = false;

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_DITHER);
    // Colours are not premultiplied. Modulating with an alpha-only texture keeps the vertex colour
    // and multiplies its alpha by the coverage, which the blend function then uses as the weight
    // over what is already drawn.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
}

GlRenderer::~GlRenderer()
{
    glDeleteTextures(1, &atlas_);
}

// Empties the atlas and starts packing from its origin. The caches must go with it, since their
// entries would point at texels about to be overwritten; pointers returned by glyph() and corner()
// dangle from here on.
void GlRenderer::resetAtlas()
{
    glBindTexture(GL_TEXTURE_2D, atlas_);
    // Quads map one texel to one pixel, so nearest sampling reproduces the coverage exactly. The
    // minifying filter must be set in any case: its default wants mipmaps, which this texture does
    // not have.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Left undefined: only places that were written are ever sampled.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, kAtlasSize, kAtlasSize, 0, GL_ALPHA,
                 GL_UNSIGNED_BYTE, nullptr);
    glyphs_.clear();
    corners_.clear();
    shelfX_ = shelfY_ = shelfHeight_ = 0;
    const std::uint8_t solidBlock[9] = {255, 255, 255, 255, 255, 255, 255, 255, 255};
    // This has to be the first placement after the shelf position is zeroed, because kSolidU
    // assumes the block lies at (0, 0).
    place(3, 3, solidBlock);
    atlasReset_ = true;
}

// Reserves a spot on the current shelf and uploads the coverage there, or returns nothing when no
// room is left. It writes to whichever texture is bound, relying on the binding made by
// resetAtlas(). An entry of zero size gets a spot but no upload.
std::optional<GlRenderer::AtlasEntry> GlRenderer::place(int width, int height,
                                                        const std::uint8_t* coverage)
{
    // Shelves, with a pixel of space around each entry.
    if (shelfX_ + width + 1 > kAtlasSize) {
        // Starts a new shelf below the tallest entry of this one. At shelfX_ 500 a width of 20
        // would need 521 of 512 texels, so it moves to x 0; a shelf 14 high puts the next one 15
        // lower.
        shelfX_ = 0;
        shelfY_ += shelfHeight_ + 1;
        shelfHeight_ = 0;
    }
    if (shelfY_ + height + 1 > kAtlasSize || width + 1 > kAtlasSize)
        return std::nullopt;
    AtlasEntry entry{shelfX_, shelfY_, width, height, 0, 0};
    if (width > 0 && height > 0)
        glTexSubImage2D(GL_TEXTURE_2D, 0, entry.x, entry.y, width, height, GL_ALPHA,
                        GL_UNSIGNED_BYTE, coverage);
    shelfX_ += width + 1;
    // A taller entry may still deepen the current shelf, as nothing has been placed below it yet.
    shelfHeight_ = std::max(shelfHeight_, height);
    return entry;
}

// Looks up a glyph by style, id and size, rendering and packing it on a miss. Use the pointer
// before the next call to glyph() or corner(): either may reset the atlas and clear the map that
// owns the entry.
const GlRenderer::AtlasEntry* GlRenderer::glyph(FontStyle style, std::uint32_t id, float pixelSize)
{
    // Sizes are compared in 64ths of a pixel, so 13.5 becomes 864 and tiny float differences share
    // an entry.
    const GlyphKey key{static_cast<int>(style), id, static_cast<int>(std::lround(pixelSize * 64))};
    if (auto it = glyphs_.find(key); it != glyphs_.end())
        return &it->second;
    const GlyphBitmap bitmap = rasterizer_.render(style, id, pixelSize);
    auto entry = place(bitmap.width, bitmap.height, bitmap.coverage.data());
    if (!entry) {
        // The atlas is full: start afresh and try once more. The flag this sets tells draw() that
        // quads already built hold stale coordinates.
        resetAtlas();
        entry = place(bitmap.width, bitmap.height, bitmap.coverage.data());
        if (!entry)
            return nullptr;  // larger than the whole atlas
    }
    entry->left = bitmap.left;
    entry->top = bitmap.top;
    return &glyphs_.emplace(key, *entry).first->second;
}

// Works as glyph() does, keyed by the radius in 64ths. One mask of the top-left corner serves all
// four corners; a null result makes fill() draw square ones.
const GlRenderer::AtlasEntry* GlRenderer::corner(float radius)
{
    const int key = static_cast<int>(std::lround(radius * 64));
    if (auto it = corners_.find(key); it != corners_.end())
        return &it->second;
    const int size = static_cast<int>(std::ceil(radius));
    const std::vector<std::uint8_t> mask = cornerMask(radius, size);
    auto entry = place(size, size, mask.data());
    if (!entry) {
        resetAtlas();
        entry = place(size, size, mask.data());
        if (!entry)
            return nullptr;
    }
    return &corners_.emplace(key, *entry).first->second;
}

// Appends one quad, its vertices running top-left, top-right, bottom-right, bottom-left. The three
// arrays must grow in step, since OpenGL reads them by a common vertex index; hence the colour is
// repeated four times.
void GlRenderer::quad(int x0, int y0, int x1, int y1, float u0, float v0, float u1, float v1,
                      Color c)
{
    positions_.insert(positions_.end(), {x0, y0, x1, y0, x1, y1, x0, y1});
    texcoords_.insert(texcoords_.end(), {u0, v0, u1, v0, u1, v1, u0, v1});
    for (int i = 0; i < 4; ++i)
        colors_.insert(colors_.end(), {c.r, c.g, c.b, c.a});
}

void GlRenderer::solid(int x0, int y0, int x1, int y1, Color c)
{
    if (x1 > x0 && y1 > y0)
        quad(x0, y0, x1, y1, kSolidU, kSolidU, kSolidU, kSolidU, c);
}

void GlRenderer::fill(const FillCommand& cmd)
{
    const PixelRect& r = cmd.rect;
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // A radius cannot exceed half the shorter side: 30 on a 40 by 20 rectangle becomes 10.
    const float radius = std::min(cmd.radius, static_cast<float>(std::min(r.width(), r.height())) / 2);
    const int c = static_cast<int>(std::ceil(radius));
    // The corner boxes must fit side by side without overlap, or translucent pixels would be
    // blended twice.
    const AtlasEntry* mask = radius > 0 && 2 * c <= r.width() && 2 * c <= r.height() ? corner(radius)
                                                                                      : nullptr;
    if (!mask) {
        solid(r.x0, r.y0, r.x1, r.y1, cmd.color);
        return;
    }
    // Nine pieces: the four corners from the mask, turned by their texture
    // coordinates, and solid bands between them.
    const float u0 = static_cast<float>(mask->x) * kTexel, v0 = static_cast<float>(mask->y) * kTexel;
    const float u1 = static_cast<float>(mask->x + c) * kTexel;
    const float v1 = static_cast<float>(mask->y + c) * kTexel;
    quad(r.x0, r.y0, r.x0 + c, r.y0 + c, u0, v0, u1, v1, cmd.color);
    // Swapping u0 with u1 mirrors the mask left to right, and swapping v0 with v1 mirrors it top
    // to bottom; the last corner does both.
    quad(r.x1 - c, r.y0, r.x1, r.y0 + c, u1, v0, u0, v1, cmd.color);
    quad(r.x0, r.y1 - c, r.x0 + c, r.y1, u0, v1, u1, v0, cmd.color);
    quad(r.x1 - c, r.y1 - c, r.x1, r.y1, u1, v1, u0, v0, cmd.color);
    solid(r.x0 + c, r.y0, r.x1 - c, r.y0 + c, cmd.color);
    solid(r.x0, r.y0 + c, r.x1, r.y1 - c, cmd.color);
    solid(r.x0 + c, r.y1 - c, r.x1 - c, r.y1, cmd.color);
}

void GlRenderer::text(const TextCommand& cmd)
{
    for (const PlacedGlyph& g : cmd.glyphs) {
        const AtlasEntry* e = glyph(cmd.style, g.glyph, cmd.pixelSize);
        if (!e || e->width == 0 || e->height == 0)
            continue;
        // The glyph's y is its baseline and top counts upwards from it, while screen y grows
        // downwards: a baseline at 40 with top 12 starts at row 28.
        const int x0 = g.x + e->left, y0 = g.y - e->top;
        quad(x0, y0, x0 + e->width, y0 + e->height, static_cast<float>(e->x) * kTexel,
             static_cast<float>(e->y) * kTexel, static_cast<float>(e->x + e->width) * kTexel,
             static_cast<float>(e->y + e->height) * kTexel, cmd.color);
    }
}

void GlRenderer::draw(const DrawList& list)
{
    // Build the frame's quads; should the atlas fill up and begin again on
    // the way, entries placed earlier in the frame have moved: build again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        positions_.clear();
        texcoords_.clear();
        colors_.clear();
        atlasReset_ = false;
        for (const DrawCommand& cmd : list.commands) {
            if (const auto* f = std::get_if<FillCommand>(&cmd))
                fill(*f);
            else
                text(std::get<TextCommand>(cmd));
        }
        if (!atlasReset_)
            break;
    }

    glViewport(0, 0, list.width, list.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Puts the origin at the top left with y downwards and one unit per pixel, matching the
    // coordinates in the list.
    glOrtho(0, list.width, list.height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const Color bg = list.clear;
    glClearColor(bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, bg.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (positions_.empty())
        return;
    glVertexPointer(2, GL_INT, 0, positions_.data());
    glTexCoordPointer(2, GL_FLOAT, 0, texcoords_.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors_.data());
    // Two integers make a vertex, hence the division. Quads are blended in array order, so later
    // commands cover earlier ones. The arrays are client memory read during this call and must
    // stay unchanged until it returns.
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(positions_.size() / 2));
}

}  // namespace lark::detail
