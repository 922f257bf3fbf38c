#include "draw/renderer_gl.h"

#include "draw/trace.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lark::detail {

bool glOffers(int major, int minor)
{
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int haveMajor = 0, haveMinor = 0;
    if (!version || std::sscanf(version, "%d.%d", &haveMajor, &haveMinor) != 2)
        return false;
    return haveMajor > major || (haveMajor == major && haveMinor >= minor);
}
namespace {

// The atlas's size at start: enough for every glyph of the window at the
// usual scales, so that it grows only at large ones.
constexpr int kAtlasSize = 512;
// A square of full coverage at the atlas's origin, kept through every
// restart: plain fills sample the centre of its middle texel.
constexpr int kSolidBlock = 3;
constexpr float kSolidCentre = 1.5f;

// The side of the largest texture the driver takes.
int maxTextureSize()
{
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return std::max(static_cast<int>(size), 64);  // GL 2.1 promises at least 64
}

// Coverage of the top-left corner of a rectangle rounded at `radius`, for a
// box of ceil(radius) pixels: the pixel centre's distance to the rounded
// outline, clamped to [0, 1] over one pixel.
std::vector<std::uint8_t> cornerMask(float radius, int size)
{
    std::vector<std::uint8_t> mask(static_cast<size_t>(size) * static_cast<size_t>(size));
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            const float px = static_cast<float>(i) + 0.5f, py = static_cast<float>(j) + 0.5f;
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

GlRenderer::GlRenderer() : GlRenderer(maxTextureSize()) {}

GlRenderer::GlRenderer(int maxAtlasSize)
    : packer_(std::min(kAtlasSize, maxAtlasSize), maxAtlasSize, kSolidBlock)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // coverage rows are tightly packed
    glGenTextures(1, &atlas_);
    glBindTexture(GL_TEXTURE_2D, atlas_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    restartAtlas(packer_.size());

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_DITHER);
    glEnable(GL_BLEND);
    // Colours blend over what is there; the frame's alpha stays the opaque
    // background's, so that a compositor that blends the window's buffer
    // shows the same pixels (anti-aliased edges would be darker otherwise).
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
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

void GlRenderer::restartAtlas(int size)
{
    // Quads built so far sample the atlas as it is: draw them before any of
    // its texels change.
    flush();
    packer_.restart(size);
    if (packer_.size() != textureSize_) {
        textureSize_ = packer_.size();
        // Left undefined: only places that were written are ever sampled.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, textureSize_, textureSize_, 0, GL_ALPHA,
                     GL_UNSIGNED_BYTE, nullptr);
        texelSize_ = 1.0f / static_cast<float>(textureSize_);
        trace("glyph atlas: %dx%d", textureSize_, textureSize_);
    }
    glyphs_.clear();
    corners_.clear();
    const std::vector<std::uint8_t> solid(kSolidBlock * kSolidBlock, 255);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSolidBlock, kSolidBlock, GL_ALPHA, GL_UNSIGNED_BYTE,
                    solid.data());
}

std::optional<GlRenderer::AtlasEntry> GlRenderer::place(int width, int height,
                                                        const std::uint8_t* coverage)
{
    auto spot = packer_.place(width, height);
    if (!spot) {
        const auto size = packer_.restartSize(width, height);
        if (!size)
            return std::nullopt;
        restartAtlas(*size);
        spot = packer_.place(width, height);
        if (!spot)
            return std::nullopt;
    }
    if (width > 0 && height > 0)
        glTexSubImage2D(GL_TEXTURE_2D, 0, spot->x, spot->y, width, height, GL_ALPHA,
                        GL_UNSIGNED_BYTE, coverage);
    return AtlasEntry{spot->x, spot->y, width, height, 0, 0};
}

const GlRenderer::AtlasEntry* GlRenderer::glyph(FontStyle style, std::uint32_t id, float pixelSize)
{
    const GlyphKey key{static_cast<int>(style), id, static_cast<int>(std::lround(pixelSize * 64))};
    if (auto it = glyphs_.find(key); it != glyphs_.end())
        return &it->second;
    const GlyphBitmap bitmap = rasterizer_.render(style, id, pixelSize);
    auto entry = place(bitmap.width, bitmap.height, bitmap.coverage.data());
    if (!entry) {
        trace("glyph %u at %.1fpx (%dx%d) is larger than the largest atlas (%d)", id,
              static_cast<double>(pixelSize), bitmap.width, bitmap.height, packer_.maxSize());
        return nullptr;
    }
    entry->left = bitmap.left;
    entry->top = bitmap.top;
    return &glyphs_.emplace(key, *entry).first->second;
}

const GlRenderer::AtlasEntry* GlRenderer::corner(float radius)
{
    const int key = static_cast<int>(std::lround(radius * 64));
    if (auto it = corners_.find(key); it != corners_.end())
        return &it->second;
    const int size = static_cast<int>(std::ceil(radius));
    const std::vector<std::uint8_t> mask = cornerMask(radius, size);
    const auto entry = place(size, size, mask.data());
    if (!entry)
        return nullptr;  // drawn square instead
    return &corners_.emplace(key, *entry).first->second;
}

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
    if (x1 > x0 && y1 > y0) {
        const float centre = texel(kSolidCentre);
        quad(x0, y0, x1, y1, centre, centre, centre, centre, c);
    }
}

void GlRenderer::fill(const FillCommand& cmd)
{
    const PixelRect& r = cmd.rect;
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const float radius = std::min(cmd.radius, static_cast<float>(std::min(r.width(), r.height())) / 2);
    const int c = static_cast<int>(std::ceil(radius));
    const AtlasEntry* mask = radius > 0 && 2 * c <= r.width() && 2 * c <= r.height() ? corner(radius)
                                                                                      : nullptr;
    if (!mask) {
        solid(r.x0, r.y0, r.x1, r.y1, cmd.color);
        return;
    }
    // Nine pieces: the four corners from the mask, turned by their texture
    // coordinates, and solid bands between them.
    const float u0 = texel(static_cast<float>(mask->x)), v0 = texel(static_cast<float>(mask->y));
    const float u1 = texel(static_cast<float>(mask->x + c));
    const float v1 = texel(static_cast<float>(mask->y + c));
    quad(r.x0, r.y0, r.x0 + c, r.y0 + c, u0, v0, u1, v1, cmd.color);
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
        const int x0 = g.x + e->left, y0 = g.y - e->top;
        quad(x0, y0, x0 + e->width, y0 + e->height, texel(static_cast<float>(e->x)),
             texel(static_cast<float>(e->y)), texel(static_cast<float>(e->x + e->width)),
             texel(static_cast<float>(e->y + e->height)), cmd.color);
    }
}

void GlRenderer::flush()
{
    if (!positions_.empty()) {
        glVertexPointer(2, GL_INT, 0, positions_.data());
        glTexCoordPointer(2, GL_FLOAT, 0, texcoords_.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors_.data());
        glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(positions_.size() / 2));
    }
    positions_.clear();
    texcoords_.clear();
    colors_.clear();
}

void GlRenderer::begin(const DrawList& list)
{
    glViewport(0, 0, list.width, list.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, list.width, list.height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const Color bg = list.clear;
    glClearColor(bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, bg.a / 255.0f);
    // One batch per rectangle, drawn at its end; the atlas beginning again on
    // the way draws what was built before it (see restartAtlas).
    packer_.beginFrame();
}

void GlRenderer::drawCommands(const DrawList& list, std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i < end; ++i) {
        const DrawCommand& cmd = list.commands[i];
        if (const auto* f = std::get_if<FillCommand>(&cmd))
            fill(*f);
        else
            text(std::get<TextCommand>(cmd));
    }
}

void GlRenderer::draw(const DrawList& list)
{
    begin(list);
    glClear(GL_COLOR_BUFFER_BIT);
    drawCommands(list, 0, list.commands.size());
    flush();
}

void GlRenderer::draw(const DrawList& list, const Region& region)
{
    if (region.covers(list.whole())) {
        draw(list);
        return;
    }
    begin(list);
    glEnable(GL_SCISSOR_TEST);
    for (const PixelRect& r : region.rects()) {
        // GL counts rows from the bottom. The background goes in as a quad
        // of the one pipeline: a clear inside a scissor would have the
        // driver build (and, for a software one, compile) a pipeline of its
        // own for it.
        const PixelRect up = r.fromBottom(list.height);
        glScissor(up.x0, up.y0, up.width(), up.height());
        solid(r.x0, r.y0, r.x1, r.y1, list.clear);
        for (const DrawGroup& group : list.groups) {
            if (group.bounds.intersects(r))
                drawCommands(list, group.begin, group.end);
        }
        flush();
    }
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace lark::detail
