/*
 * Shapes text into positioned glyphs with HarfBuzz and renders single glyphs to coverage bitmaps
 * with FreeType. Both classes open the same embedded faces, so a glyph id produced by shape()
 * names the same glyph in render(). Shaping works in unhinted font units and scales at the end,
 * whereas rendering takes the final pixel size. Each class keeps one font object per style, found
 * through index().
 */
#include "text/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cmath>
#include <stdexcept>

namespace lark::detail {
namespace {

int index(FontStyle style)
{
    return style == FontStyle::Bold ? 1 : 0;
}

// Rounds a length to the nearest 64th of a unit.
float to64th(double v)
{
    return static_cast<float>(std::round(v * 64.0) / 64.0);
}

}  // namespace

TextShaper::TextShaper()
{
    for (FontStyle style : {FontStyle::Regular, FontStyle::Bold}) {
        const auto data = fontData(style);
        // Read-only mode makes HarfBuzz use the bytes in place, which works because the embedded
        // data outlives the font.
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data.data()),
                                         static_cast<unsigned>(data.size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* face = hb_face_create(blob, 0);
        // HarfBuzz objects are reference counted: the face keeps the blob and the font keeps the
        // face, so these calls only give up the local references.
        hb_blob_destroy(blob);
        const int i = index(style);
        upem_[i] = hb_face_get_upem(face);
        fonts_[i] = hb_font_create(face);
        hb_face_destroy(face);
        // Positions in font units: exact, unhinted, the same at every scale.
        hb_font_set_scale(fonts_[i], static_cast<int>(upem_[i]), static_cast<int>(upem_[i]));
        hb_font_make_immutable(fonts_[i]);
    }
}

TextShaper::~TextShaper()
{
    for (hb_font_t* font : fonts_)
        hb_font_destroy(font);
}

ShapedRun TextShaper::shape(std::string_view utf8, FontStyle style, float size) const
{
    const int i = index(style);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, utf8.data(), static_cast<int>(utf8.size()), 0,
                       static_cast<int>(utf8.size()));
    // Sets direction and script from the text itself; hb_shape needs a direction.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(fonts_[i], buffer, nullptr, 0);

    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    // At size 16 with 2048 units per em, an advance of 1024 units becomes 8.
    const double perUnit = static_cast<double>(size) / upem_[i];

    ShapedRun run;
    run.glyphs.reserve(count);
    double pen = 0;  // font units
    for (unsigned g = 0; g < count; ++g) {
        // After shaping, codepoint holds a glyph id, not a character. HarfBuzz's y points up, so
        // the offset is negated for a y that points down.
        run.glyphs.push_back({info[g].codepoint,
                              static_cast<float>((pen + pos[g].x_offset) * perUnit),
                              static_cast<float>(-pos[g].y_offset * perUnit)});
        // Summing in font units and scaling afterwards keeps rounding errors from building up
        // along the run.
        pen += pos[g].x_advance;
    }
    run.width = static_cast<float>(pen * perUnit);
    hb_buffer_destroy(buffer);
    return run;
}

LineMetrics TextShaper::lineMetrics(float size) const
{
    // The regular face sets the line for both styles, so bold text does not shift the baseline.
    // The descender is normally negative and is returned as a positive depth.
    hb_font_extents_t extents{};
    hb_font_get_h_extents(fonts_[0], &extents);
    const double perUnit = static_cast<double>(size) / upem_[0];
    return {to64th(extents.ascender * perUnit), to64th(-extents.descender * perUnit)};
}

GlyphRasterizer::GlyphRasterizer()
{
    if (FT_Init_FreeType(&library_) != 0)
        throw std::runtime_error("FreeType cannot start");
    for (FontStyle style : {FontStyle::Regular, FontStyle::Bold}) {
        const auto data = fontData(style);
        if (FT_New_Memory_Face(library_, data.data(), static_cast<FT_Long>(data.size()), 0,
                               &faces_[index(style)]) != 0)
            throw std::runtime_error("embedded font is unreadable");
    }
}

GlyphRasterizer::~GlyphRasterizer()
{
    // Faces go before the library, because FT_Done_FreeType also discards those still open and
    // their handles would then dangle.
    for (FT_Face face : faces_) {
        if (face)
            FT_Done_Face(face);
    }
    if (library_)
        FT_Done_FreeType(library_);
}

GlyphBitmap GlyphRasterizer::render(FontStyle style, std::uint32_t glyph, float pixelSize)
{
    const int i = index(style);
    FT_Face face = faces_[i];
    if (sizes_[i] != pixelSize) {
        // FreeType takes sizes in 64ths of a point; at 72 dpi a point is a pixel, so 13.5 pixels
        // is passed as 864. The last size set is remembered per face to skip repeated calls.
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(pixelSize * 64.0f)), 72, 72);
        sizes_[i] = pixelSize;
    }
    GlyphBitmap out;
    // Light hinting snaps only vertically: stems stay crisp at any scale and
    // horizontal metrics keep the shaper's unhinted advances.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LIGHT) != 0)
        return out;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    out.width = static_cast<int>(bitmap.width);
    out.height = static_cast<int>(bitmap.rows);
    out.left = face->glyph->bitmap_left;
    out.top = face->glyph->bitmap_top;
    out.coverage.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    // Rows are copied one by one since the pitch may exceed the width. The copy is needed because
    // the face's glyph slot is reused by the next load.
    for (int row = 0; row < out.height; ++row) {
        const unsigned char* src = bitmap.buffer + row * bitmap.pitch;
        std::copy(src, src + out.width, out.coverage.begin() + row * out.width);
    }
    return out;
}

}  // namespace lark::detail
