// The glyph atlas's packing and its restart rules, without GL.
#include "draw/atlas_packer.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace lark::detail {
namespace {

constexpr int kReserved = 3;  // the renderer's solid block

// A placed entry, for overlap checks.
struct Box {
    int x, y, width, height;
};

TEST(AtlasPacker, FillsShelvesLeftToRightThenDownWithATexelBetween)
{
    AtlasPacker packer(512, 4096, kReserved);
    // The reserved block holds (0, 0) to (2, 2); the first entry follows a
    // texel to its right, on the same shelf.
    const std::vector<AtlasSpot> expected = {
        {4, 0}, {105, 0}, {206, 0}, {307, 0}, {408, 0},  // 408 + 100 + 1 = 509 <= 512
        {0, 101}, {101, 101}};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(packer.place(100, 100), expected[i]) << "entry " << i;
    // A shorter entry sits on the current shelf; the shelf keeps its height.
    EXPECT_EQ(packer.place(50, 10), (AtlasSpot{202, 101}));
    EXPECT_EQ(packer.place(300, 20), (AtlasSpot{0, 202}));
}

TEST(AtlasPacker, FullAtlasRefusesOnlyWhatDoesNotFit)
{
    AtlasPacker packer(512, 512, kReserved);
    int placed = 0;
    while (packer.place(100, 100))
        ++placed;
    EXPECT_EQ(placed, 5 * 5);  // five shelves of five
    // The refusal changed nothing: what still fits at the end of the last
    // shelf goes there, and what is low enough on a shelf below it.
    EXPECT_EQ(packer.place(6, 100), (AtlasSpot{505, 404}));
    EXPECT_FALSE(packer.place(1, 100));
    EXPECT_EQ(packer.place(1, 6), (AtlasSpot{0, 505}));
}

TEST(AtlasPacker, EmptyEntriesTakeNoSpace)
{
    AtlasPacker packer(512, 512, kReserved);
    EXPECT_EQ(packer.place(0, 30), (AtlasSpot{0, 0}));
    EXPECT_EQ(packer.place(30, 0), (AtlasSpot{0, 0}));
    EXPECT_EQ(packer.place(10, 10), (AtlasSpot{4, 0}));
}

TEST(AtlasPacker, EntriesNeverOverlapAndStayInside)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> side(1, 90);
    AtlasPacker packer(512, 512, kReserved);
    std::vector<Box> boxes = {{0, 0, kReserved, kReserved}};
    int refusals = 0;
    while (refusals < 50) {
        const int w = side(random), h = side(random);
        const auto spot = packer.place(w, h);
        if (!spot) {
            ++refusals;
            continue;
        }
        const Box box{spot->x, spot->y, w, h};
        ASSERT_GE(box.x, 0);
        ASSERT_GE(box.y, 0);
        ASSERT_LE(box.x + w + 1, 512) << "entry " << boxes.size();
        ASSERT_LE(box.y + h + 1, 512) << "entry " << boxes.size();
        for (const Box& other : boxes) {
            // Each entry with its spacing texel right and below is disjoint.
            const bool apart = box.x >= other.x + other.width + 1 ||
                               other.x >= box.x + box.width + 1 ||
                               box.y >= other.y + other.height + 1 ||
                               other.y >= box.y + box.height + 1;
            ASSERT_TRUE(apart) << "entry " << boxes.size() << " at " << box.x << "," << box.y
                               << " " << w << "x" << h << " overlaps one at " << other.x << ","
                               << other.y;
        }
        boxes.push_back(box);
    }
    EXPECT_GT(boxes.size(), 40u);
}

TEST(AtlasPacker, RestartEmptiesAndKeepsTheReservedBlock)
{
    AtlasPacker packer(512, 4096, kReserved);
    while (packer.place(200, 200)) {
    }
    packer.restart(1024);
    EXPECT_EQ(packer.size(), 1024);
    EXPECT_EQ(packer.place(200, 200), (AtlasSpot{4, 0}));
    packer.restart(512);
    EXPECT_EQ(packer.size(), 512) << "a restart may also shrink";
    EXPECT_EQ(packer.place(10, 10), (AtlasSpot{4, 0}));
}

struct RestartCase {
    const char* name;
    int size, maxSize;
    bool earlierFrames;    // the atlas holds entries of earlier frames
    int width, height;     // the entry that did not fit
    std::optional<int> expected;
};

// Shows the case by its name in failure messages.
void PrintTo(const RestartCase& c, std::ostream* os)
{
    *os << c.name;
}

class AtlasRestartTest : public testing::TestWithParam<RestartCase> {};

TEST_P(AtlasRestartTest, Size)
{
    const RestartCase& c = GetParam();
    AtlasPacker packer(c.size, c.maxSize, kReserved);
    if (c.earlierFrames)
        packer.place(20, 20);
    packer.beginFrame();
    packer.place(20, 20);
    EXPECT_EQ(packer.restartSize(c.width, c.height), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AtlasRestartTest,
    testing::Values(
        // Full, with entries of earlier frames: begin again at the same size.
        RestartCase{"EarlierFramesGo", 512, 4096, true, 20, 20, 512},
        // Full of this frame's entries: twice the size.
        RestartCase{"ThisFrameAloneDoubles", 512, 4096, false, 20, 20, 1024},
        RestartCase{"AtTheLimitStaysThere", 4096, 4096, false, 20, 20, 4096},
        // Larger than an empty atlas: the smallest power of two that holds it.
        RestartCase{"GlyphOf512Grows", 512, 4096, true, 512, 300, 1024},
        RestartCase{"TallestBesideTheReservedBlock", 512, 4096, true, 100, 511, 512},
        RestartCase{"OneTexelTooTall", 512, 4096, true, 100, 512, 1024},
        RestartCase{"WideGlyphGoesBelowTheReservedBlock", 512, 4096, true, 508, 507, 512},
        RestartCase{"WideGlyphOneTexelTooTall", 512, 4096, true, 508, 508, 1024},
        RestartCase{"HugeGlyph", 512, 16384, true, 1500, 1800, 2048},
        RestartCase{"HugeGlyphInAFullFrame", 512, 16384, false, 1500, 1800, 2048},
        RestartCase{"LimitNotAPowerOfTwo", 512, 3000, true, 2500, 2500, 3000},
        RestartCase{"LargerThanTheLimit", 512, 4096, true, 4096, 10, std::nullopt},
        RestartCase{"SmallLimit", 512, 512, true, 600, 10, std::nullopt}),
    [](const testing::TestParamInfo<RestartCase>& c) { return c.param.name; });

// The renderer's use of the packer: glyphs cached until the atlas begins
// again, one frame a call.
class Atlas {
public:
    Atlas() : packer_(512, 8192, kReserved) {}

    // Places every glyph of a frame (id, side in texels) the way the
    // renderer does; returns the number of restarts during the frame.
    int frame(const std::vector<std::pair<int, int>>& glyphs)
    {
        packer_.beginFrame();
        int restarts = 0;
        for (const auto& [id, side] : glyphs) {
            if (cached_.contains(id))
                continue;
            if (!packer_.place(side, side)) {
                const auto size = packer_.restartSize(side, side);
                EXPECT_TRUE(size) << "glyph " << id;
                packer_.restart(*size);
                cached_.clear();
                ++restarts;
                EXPECT_TRUE(packer_.place(side, side)) << "glyph " << id << " after a restart";
            }
            cached_.insert({id, side});
        }
        return restarts;
    }
    int size() const { return packer_.size(); }

private:
    AtlasPacker packer_;
    std::map<int, int> cached_;
};

// A frame's glyphs: `count` different ones from `first` on, each `side` texels square.
std::vector<std::pair<int, int>> glyphs(int first, int count, int side)
{
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(first + i, side);
    return out;
}

TEST(AtlasGrowth, AFrameThatDoesNotFitGrowsUntilItDoesThenStaysPut)
{
    // About the window's glyphs at scale 10: sixty of up to 150 texels.
    Atlas atlas;
    const auto window = glyphs(0, 60, 150);
    EXPECT_EQ(atlas.frame(window), 2);  // to 1024, then 2048: no restart at the same size
    EXPECT_EQ(atlas.size(), 2048);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(atlas.frame(window), 0) << "frame " << i + 2;
    EXPECT_EQ(atlas.size(), 2048);
}

TEST(AtlasGrowth, NewGlyphsAtUsualScalesNeverGrowTheAtlas)
{
    // Frames at scale 1 that each bring new glyphs (a clock, text that
    // changes): stale ones are dropped, the atlas stays 512 a side.
    Atlas atlas;
    int restarts = 0;
    for (int f = 0; f < 200; ++f)
        restarts += atlas.frame(glyphs(f * 20, 60, 20));
    EXPECT_GT(restarts, 0);
    EXPECT_EQ(atlas.size(), 512);
}

TEST(AtlasGrowth, AfterAScaleChangeOldGlyphsGoBeforeTheAtlasGrows)
{
    Atlas atlas;
    EXPECT_EQ(atlas.frame(glyphs(0, 60, 20)), 0);
    // Ten times larger: first the small glyphs make room, then the atlas
    // doubles until the frame fits.
    EXPECT_EQ(atlas.frame(glyphs(1000, 60, 150)), 3);
    EXPECT_EQ(atlas.size(), 2048);
    EXPECT_EQ(atlas.frame(glyphs(1000, 60, 150)), 0);
}

TEST(AtlasGrowth, OneHugeGlyphGrowsAtOnce)
{
    Atlas atlas;
    EXPECT_EQ(atlas.frame({{1, 20}, {2, 700}, {3, 20}}), 1);
    EXPECT_EQ(atlas.size(), 1024);
}

}  // namespace
}  // namespace lark::detail
