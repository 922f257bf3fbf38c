// Finding the first complete frame: a toy window with a "button" and a
// "clock" line drawn into images by hand.
#include "frame_match.h"

#include <gtest/gtest.h>

namespace bench {
namespace {

constexpr std::uint32_t kBackground = 0x171718;
constexpr std::uint32_t kInk = 0xf3f3f3;
constexpr std::uint32_t kButton = 0x28292e;

// Fills [x0, x1) x [y0, y1).
void paint(Image& image, int x0, int y0, int x1, int y1, std::uint32_t color)
{
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x)
            image.pixels[static_cast<std::size_t>(y) * image.width + x] = color;
    }
}

Image blank(int width = 120, int height = 60)
{
    return {width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, kBackground)};
}

// A window with a button at x 4..30 and a clock line of five "glyphs", 3 px
// apart, from x 44; `digit` changes the shape of the last glyph, `withButton`
// leaves the button out.
Image window(int digit, bool withButton = true, bool withClock = true)
{
    Image image = blank();
    if (withButton)
        paint(image, 4, 4, 30, 20, kButton);
    if (withClock) {
        for (int g = 0; g < 4; ++g)
            paint(image, 44 + g * 8, 8, 49 + g * 8, 16, kInk);
        paint(image, 76, 8 + digit, 81, 16, kInk);
    }
    return image;
}

TEST(FrameMatch, DiffBoundsCoversExactlyTheChangedPixels)
{
    const Region r = diffBounds(window(0), window(3));
    EXPECT_EQ(r, (Region{76, 8, 81, 11}));
    EXPECT_TRUE(diffBounds(window(2), window(2)).empty());
    EXPECT_EQ(diffBounds(blank(10, 10), blank(12, 8)), (Region{0, 0, 12, 10}));
}

TEST(FrameMatch, GrowingReachesTheWholeLineButNotTheButton)
{
    const Image settled = window(0);
    const Region grown = growOverInk(settled, {76, 8, 81, 11}, kBackground, 8);
    EXPECT_EQ(grown, (Region{44, 8, 81, 16}));  // 14 empty pixels to the button: left out
    const Region wide = growOverInk(settled, {76, 8, 81, 11}, kBackground, 15);
    EXPECT_EQ(wide.x0, 4);  // a reach past those pixels takes the button in
}

TEST(FrameMatch, GrowingAnEmptySeedStaysEmpty)
{
    EXPECT_TRUE(growOverInk(window(0), {}, kBackground, 8).empty());
}

TEST(FrameMatch, ClockRegionFromTheLatestTick)
{
    const Image early = window(1, false), tick = window(4), repeat = window(0), last = window(0);
    // The frame before the last shows the same time; the one before it
    // differs in the clock only. The unsettled first frame is not looked at.
    EXPECT_EQ(clockRegion({&early, &tick, &repeat, &last}, 8), (Region{44, 8, 81, 16}));
    EXPECT_TRUE(clockRegion({&repeat, &last}, 8).empty());
    EXPECT_TRUE(clockRegion({&last}, 8).empty());
    EXPECT_TRUE(clockRegion({}, 8).empty());
}

// The frames a program may show before it settles, and which one counts.
TEST(FrameMatch, FirstCompleteFrame)
{
    const Image reference = window(0);
    const Region clock{43, 7, 82, 17};
    const Image empty = blank();
    const Image noButton = window(0, false);
    const Image noClock = window(0, true, false);
    const Image otherTime = window(5);
    const Image otherSize = blank(100, 60);
    struct Case {
        const char* name;
        std::vector<const Image*> frames;
        std::optional<std::size_t> expected;
    };
    const Case cases[] = {
        {"the first frame is complete", {&reference, &otherTime}, 0},
        {"background first", {&empty, &otherTime}, 1},
        {"the button comes later", {&noButton, &noClock, &otherTime}, 2},
        {"a clock region without its text does not count", {&noClock}, std::nullopt},
        {"a frame of another size does not count", {&otherSize, &reference}, 1},
        {"none", {&empty, &noButton}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firstCompleteFrame(c.frames, reference, clock), c.expected) << c.name;
}

}  // namespace
}  // namespace bench
