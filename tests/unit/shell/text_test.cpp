/*
 * Checks the line metrics, text widths and glyph bitmaps that TextShaper and GlyphRasterizer
 * produce. The tests share one shaper; the last one also passes a shaped glyph's index on to a
 * rasterizer of its own.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace lark::detail {
namespace {

// Built on the first call and kept until the program ends, so the order of the tests does not
// matter.
const TextShaper& shaper()
{
    static const TextShaper instance;
    return instance;
}

TEST(Text, LineHeightAtSize14)
{
    const LineMetrics line = shaper().lineMetrics(14);
    // 19.078125 is 1221/64, which lies on the same grid of 64ths that the ascent and descent are
    // held to.
    EXPECT_FLOAT_EQ(line.height(), 19.078125f);
    // Ascent and descent each land on a 64th of a unit.
    EXPECT_FLOAT_EQ(line.ascent * 64, std::round(line.ascent * 64));
    EXPECT_FLOAT_EQ(line.descent * 64, std::round(line.descent * 64));
}

TEST(Text, DigitsHaveOneWidthInBothFaces)
{
    for (FontStyle style : {FontStyle::Regular, FontStyle::Bold}) {
        const float zero = shaper().measure("0", style, 14);
        for (char d = '1'; d <= '9'; ++d)
            EXPECT_FLOAT_EQ(shaper().measure(std::string(1, d), style, 14), zero) << d;
    }
    // So every time text is as wide as any other.
    const float width = shaper().measure("Time: 12:00:00", FontStyle::Regular, 14);
    for (const char* t : {"Time: 01:11:11", "Time: 08:48:59", "Time: 11:59:59"})
        EXPECT_FLOAT_EQ(shaper().measure(t, FontStyle::Regular, 14), width) << t;
}

TEST(Text, WidthScalesWithSizeAndKeepsSpaces)
{
    const float at14 = shaper().measure("Deadly Boss Mods", FontStyle::Regular, 14);
    EXPECT_FLOAT_EQ(shaper().measure("Deadly Boss Mods", FontStyle::Regular, 28), 2 * at14);
    // The two strings differ only in their spaces, so the spaces must add width of their own.
    EXPECT_GT(at14, shaper().measure("DeadlyBossMods", FontStyle::Regular, 14));
    EXPECT_GT(shaper().measure("Download", FontStyle::Bold, 14),
              shaper().measure("Download", FontStyle::Regular, 14));
    EXPECT_FLOAT_EQ(shaper().measure("", FontStyle::Regular, 14), 0);
}

TEST(Text, GlyphsRasteriseAtEveryScale)
{
    GlyphRasterizer rasterizer;
    const ShapedRun run = shaper().shape("A", FontStyle::Bold, 14);
    ASSERT_EQ(run.glyphs.size(), 1u);
    int lastHeight = 0;
    // The sizes are 14, 21, 22.4 and 28. Even the small step from 21 to 22.4 must give a taller
    // bitmap, and starting from 0 rules out an empty first one.
    for (float scale : {1.0f, 1.5f, 1.6f, 2.0f}) {
        const GlyphBitmap bitmap = rasterizer.render(FontStyle::Bold, run.glyphs[0].glyph, 14 * scale);
        EXPECT_GT(bitmap.height, lastHeight) << scale;
        // One coverage entry per pixel, with no padding at the ends of rows.
        EXPECT_EQ(bitmap.coverage.size(), static_cast<size_t>(bitmap.width * bitmap.height));
        lastHeight = bitmap.height;
    }
}

}  // namespace
}  // namespace lark::detail
