// Text: shaping and measuring with HarfBuzz (any thread), rasterising glyphs
// with FreeType (the drawing thread). Sizes are in units; shaping is done
// without hinting, so a text's width in units is the same at every scale.
#pragma once

#include "text/fonts.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

struct hb_font_t;
struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace lark::detail {

struct ShapedGlyph {
    std::uint32_t glyph = 0;  // glyph index in the face
    float x = 0;              // pen position from the run's origin, units
    float y = 0;              // offset from the baseline, units (down is positive)
};

struct ShapedRun {
    std::vector<ShapedGlyph> glyphs;
    float width = 0;  // sum of advances, units
};

struct LineMetrics {
    float ascent = 0;   // rounded to a 64th of a unit
    float descent = 0;  // rounded to a 64th of a unit, positive
    float height() const { return ascent + descent; }
};

// Shapes text in the embedded faces. Immutable after construction, so any
// thread may use it at the same time.
class TextShaper {
public:
    TextShaper();
    ~TextShaper();
    TextShaper(const TextShaper&) = delete;
    TextShaper& operator=(const TextShaper&) = delete;

    ShapedRun shape(std::string_view utf8, FontStyle style, float size) const;
    float measure(std::string_view utf8, FontStyle style, float size) const
    {
        return shape(utf8, style, size).width;
    }
    // The regular face's line metrics at `size`: the line height is its
    // ascent plus descent.
    LineMetrics lineMetrics(float size) const;

private:
    hb_font_t* fonts_[2] = {nullptr, nullptr};
    unsigned upem_[2] = {1000, 1000};
};

// A glyph's coverage bitmap, 8 bits a pixel, and where it sits relative to
// the pen position on the baseline (left: to the right, top: up).
struct GlyphBitmap {
    int width = 0, height = 0;
    int left = 0, top = 0;
    std::vector<std::uint8_t> coverage;
};

// Rasterises glyphs of the embedded faces at a pixel size. One thread only.
class GlyphRasterizer {
public:
    GlyphRasterizer();
    ~GlyphRasterizer();
    GlyphRasterizer(const GlyphRasterizer&) = delete;
    GlyphRasterizer& operator=(const GlyphRasterizer&) = delete;

    GlyphBitmap render(FontStyle style, std::uint32_t glyph, float pixelSize);

private:
    FT_LibraryRec_* library_ = nullptr;
    FT_FaceRec_* faces_[2] = {nullptr, nullptr};
    float sizes_[2] = {0, 0};
};

}  // namespace lark::detail
