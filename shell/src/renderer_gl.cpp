#include "renderer_gl.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <vector>

namespace lark::detail {
namespace {

constexpr int kAtlasSize = 1024;

// Rounded rectangles: coverage of the pixel centre against the rounded
// outline, from the distance to the rectangle shrunk by the radius.
constexpr const char* kRoundedVertex = R"(
#version 120
void main()
{
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
}
)";

constexpr const char* kRoundedFragment = R"(
#version 120
uniform vec4 rect;     // x0, y0, x1, y1 in window pixels, y up
uniform float radius;  // pixels
void main()
{
    vec2 p = gl_FragCoord.xy;
    vec2 inner = clamp(p, rect.xy + radius, rect.zw - radius);
    float outside = length(p - inner) - radius;
    float coverage = clamp(0.5 - outside, 0.0, 1.0);
    gl_FragColor = vec4(gl_Color.rgb, gl_Color.a * coverage);
}
)";

GLuint compile(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

void setColor(Color c)
{
    glColor4ub(c.r, c.g, c.b, c.a);
}

void quad(int x0, int y0, int x1, int y1)
{
    const GLint v[] = {x0, y0, x1, y0, x1, y1, x0, y1};
    glVertexPointer(2, GL_INT, 0, v);
    glDrawArrays(GL_QUADS, 0, 4);
}

}  // namespace

GlRenderer::GlRenderer()
{
    const GLuint vs = compile(GL_VERTEX_SHADER, kRoundedVertex);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, kRoundedFragment);
    roundedProgram_ = glCreateProgram();
    glAttachShader(roundedProgram_, vs);
    glAttachShader(roundedProgram_, fs);
    glLinkProgram(roundedProgram_);
    glDeleteShader(vs);
    glDeleteShader(fs);
    rectUniform_ = glGetUniformLocation(roundedProgram_, "rect");
    radiusUniform_ = glGetUniformLocation(roundedProgram_, "radius");

    glGenTextures(1, &atlas_);
    resetAtlas();

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_DITHER);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

GlRenderer::~GlRenderer()
{
    glDeleteTextures(1, &atlas_);
    glDeleteProgram(roundedProgram_);
}

void GlRenderer::resetAtlas()
{
    glBindTexture(GL_TEXTURE_2D, atlas_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const std::vector<unsigned char> zeros(static_cast<size_t>(kAtlasSize) * kAtlasSize, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, kAtlasSize, kAtlasSize, 0, GL_ALPHA,
                 GL_UNSIGNED_BYTE, zeros.data());
    glyphs_.clear();
    shelfX_ = shelfY_ = shelfHeight_ = 0;
    ++atlasGeneration_;
}

const GlRenderer::AtlasEntry& GlRenderer::glyph(FontStyle style, std::uint32_t id, float pixelSize)
{
    const GlyphKey key{static_cast<int>(style), id, static_cast<int>(pixelSize * 64)};
    if (auto it = glyphs_.find(key); it != glyphs_.end())
        return it->second;

    const GlyphBitmap bitmap = rasterizer_.render(style, id, pixelSize);
    // Shelf packing with a pixel of space around each glyph.
    if (shelfX_ + bitmap.width + 1 > kAtlasSize) {
        shelfX_ = 0;
        shelfY_ += shelfHeight_ + 1;
        shelfHeight_ = 0;
    }
    if (shelfY_ + bitmap.height + 1 > kAtlasSize)
        resetAtlas();  // full: start again with what the frame needs
    AtlasEntry entry{shelfX_, shelfY_, bitmap.width, bitmap.height, bitmap.left, bitmap.top};
    if (bitmap.width > 0 && bitmap.height > 0) {
        glBindTexture(GL_TEXTURE_2D, atlas_);
        glTexSubImage2D(GL_TEXTURE_2D, 0, entry.x, entry.y, bitmap.width, bitmap.height,
                        GL_ALPHA, GL_UNSIGNED_BYTE, bitmap.coverage.data());
    }
    shelfX_ += bitmap.width + 1;
    shelfHeight_ = std::max(shelfHeight_, bitmap.height);
    return glyphs_.emplace(key, entry).first->second;
}

void GlRenderer::fill(const FillCommand& cmd, int viewportHeight)
{
    const PixelRect& r = cmd.rect;
    if (r.width() <= 0 || r.height() <= 0)
        return;
    setColor(cmd.color);
    if (cmd.radius <= 0) {
        quad(r.x0, r.y0, r.x1, r.y1);
        return;
    }
    glUseProgram(roundedProgram_);
    const float radius = std::min(cmd.radius, static_cast<float>(std::min(r.width(), r.height())) / 2);
    glUniform4f(rectUniform_, static_cast<float>(r.x0), static_cast<float>(viewportHeight - r.y1),
                static_cast<float>(r.x1), static_cast<float>(viewportHeight - r.y0));
    glUniform1f(radiusUniform_, radius);
    quad(r.x0, r.y0, r.x1, r.y1);
    glUseProgram(0);
}

void GlRenderer::text(const TextCommand& cmd)
{
    std::vector<GLint> vertices;
    std::vector<GLfloat> texcoords;
    vertices.reserve(cmd.glyphs.size() * 8);
    texcoords.reserve(cmd.glyphs.size() * 8);
    const float texel = 1.0f / kAtlasSize;
    const unsigned generation = atlasGeneration_;
    for (const PlacedGlyph& g : cmd.glyphs) {
        const AtlasEntry& e = glyph(cmd.style, g.glyph, cmd.pixelSize);
        if (e.width == 0 || e.height == 0)
            continue;
        const GLint x0 = g.x + e.left, y0 = g.y - e.top;
        const GLint x1 = x0 + e.width, y1 = y0 + e.height;
        const GLfloat u0 = static_cast<float>(e.x) * texel, v0 = static_cast<float>(e.y) * texel;
        const GLfloat u1 = static_cast<float>(e.x + e.width) * texel;
        const GLfloat v1 = static_cast<float>(e.y + e.height) * texel;
        vertices.insert(vertices.end(), {x0, y0, x1, y0, x1, y1, x0, y1});
        texcoords.insert(texcoords.end(), {u0, v0, u1, v0, u1, v1, u0, v1});
    }
    if (generation != atlasGeneration_) {
        text(cmd);  // the atlas was full and began again: place the run anew
        return;
    }
    if (vertices.empty())
        return;
    setColor(cmd.color);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, atlas_);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_INT, 0, vertices.data());
    glTexCoordPointer(2, GL_FLOAT, 0, texcoords.data());
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(vertices.size() / 2));
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
}

void GlRenderer::draw(const DrawList& list)
{
    glViewport(0, 0, list.width, list.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, list.width, list.height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    const Color bg = list.clear;
    glClearColor(bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, bg.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    for (const DrawCommand& cmd : list.commands) {
        if (const auto* f = std::get_if<FillCommand>(&cmd))
            fill(*f, list.height);
        else
            text(std::get<TextCommand>(cmd));
    }
}

}  // namespace lark::detail
