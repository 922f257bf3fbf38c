// Text at a large scale: at LARK_SCALE=10 every caption and label is drawn
// where the layout puts it and with its own glyphs, as at scale 1 but ten
// times larger.
#include "brimlark_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace layout;
using e2e::Image;
using e2e::Rect;

namespace {

constexpr int kScale = 10;
// The window is shortened to this (pixels at scale 10): all that is drawn
// lies above it, and captures of it stay small.
constexpr int kShortHeight = 1700;

// A stretch of the window that holds one text and, around it, only the
// colour behind it; scale-1 pixels. Text that changes from one run to the
// next (the clock's digits) is only checked for where its ink lies.
struct TextArea {
    std::string what;
    Rect area;
    uint32_t behind;
    bool sameText = true;
};

// The first column of `area` after its first ink that starts `gap` columns
// without ink; the area's end when there is none.
int columnAfterInk(const Image& image, Rect area, uint32_t behind, int gap)
{
    int empty = 0;
    bool inked = false;
    for (int x = area.x; x < area.right(); ++x) {
        const bool ink = !e2e::inkBounds(image, {x, area.y, 1, area.height}, behind).empty();
        inked = inked || ink;
        empty = ink ? 0 : empty + 1;
        if (inked && empty == gap)
            return x - gap + 1;
    }
    return area.right();
}

// The texts of the scale-1 frame: seven captions, three names and the clock,
// whose "Time:" ends at the first gap of three empty columns.
std::vector<TextArea> textAreas(const Found& found, const Image& small)
{
    std::vector<TextArea> out;
    const char* captions[] = {"Refresh", "Update All", "About", "Settings"};
    for (std::size_t i = 0; i < 4; ++i) {
        const Rect& fill = found.toolbar[i];  // inside its rounded corners
        out.push_back({captions[i], {fill.x + 6, kToolbarTop + 6, fill.width - 12, kRowHeight - 12},
                       kButtonFill});
    }
    const Rect clock{found.clock.x + 2, kToolbarTop, found.clock.width - 4, kRowHeight};
    const int split = columnAfterInk(small, clock, kBackground, 3);
    out.push_back({"clock's \"Time:\"", {clock.x, clock.y, split - clock.x, clock.height},
                   kBackground});
    out.push_back({"clock's digits", {split, clock.y, clock.right() - split, clock.height},
                   kBackground, false});
    const char* names[] = {"AtlasLoot", "Bartender4", "Deadly Boss Mods"};
    for (std::size_t row = 0; row < 3; ++row) {
        const int top = kRowTops[row];
        out.push_back({names[row], {0, top, kWidth / 2, kRowHeight}, kBackground});
        out.push_back({"Download " + std::to_string(row + 1),
                       {kWidth / 2, top, kContentRight - kWidth / 2, kRowHeight}, kBackground});
    }
    return out;
}

Rect scaled(const Rect& r)
{
    return {r.x * kScale, r.y * kScale, r.width * kScale, r.height * kScale};
}

// How much of a pixel the text covers, from its green channel between the
// colour behind and the text colour.
double coverage(uint32_t rgb, uint32_t behind)
{
    const auto green = [](uint32_t c) { return static_cast<double>((c >> 8) & 0xff); };
    const double c = (green(rgb) - green(behind)) / (green(kCaption) - green(behind));
    return std::clamp(c, 0.0, 1.0);
}

// The text's coverage summed from the top-left corner of a scale-10 area,
// so that any rectangle's sum takes four look-ups.
class CoverageSums {
public:
    CoverageSums(const Image& image, Rect area, uint32_t behind)
        : width_(area.width), sums_(static_cast<std::size_t>((area.width + 1) * (area.height + 1)))
    {
        for (int y = 0; y < area.height; ++y) {
            double row = 0;
            for (int x = 0; x < area.width; ++x) {
                const int ix = area.x + x, iy = area.y + y;
                row += image.contains(ix, iy) ? coverage(image.at(ix, iy), behind) : 0;
                at(x + 1, y + 1) = at(x + 1, y) + row;
            }
        }
    }
    // The mean coverage of the square of `side` at (x, y) of the area.
    double mean(int x, int y, int side) const
    {
        return (at(x + side, y + side) - at(x, y + side) - at(x + side, y) + at(x, y)) /
               (side * side);
    }

private:
    double& at(int x, int y) { return sums_[static_cast<std::size_t>(y * (width_ + 1) + x)]; }
    double at(int x, int y) const { return sums_[static_cast<std::size_t>(y * (width_ + 1) + x)]; }

    int width_;
    std::vector<double> sums_;
};

// How far the large text's shape is from the small one's: the difference
// of coverage in cells of 2x2 scale-1 pixels, over the small text's
// coverage, at the best alignment within a pixel: over the whole text, and
// in its worst stretch of 12 pixels (about two glyphs) aligned on its own,
// since each glyph's origin is rounded to a whole pixel at either scale.
struct ShapeDifference {
    double whole = 0;
    double worstStretch = 0;
};

ShapeDifference shapeDifference(const Image& small, const Image& large, const TextArea& t)
{
    constexpr int kCell = 2, kStretch = 6;  // cells
    const int columns = t.area.width / kCell, rows = t.area.height / kCell;
    const CoverageSums want(small, t.area, t.behind);
    // A margin of one scale-1 pixel around the large text for the alignment.
    const int margin = kScale, side = kCell * kScale;
    const CoverageSums got(large,
                           {t.area.x * kScale - margin, t.area.y * kScale - margin,
                            t.area.width * kScale + 2 * margin, t.area.height * kScale + 2 * margin},
                           t.behind);

    const auto stretches = static_cast<std::size_t>((columns + kStretch - 1) / kStretch);
    std::vector<double> stretchBest(stretches, 1e9), stretchInk(stretches);
    double wholeBest = 1e9;
    for (int dy = -margin; dy <= margin; dy += 2) {
        for (int dx = -margin; dx <= margin; dx += 2) {
            std::vector<double> difference(stretches), ink(stretches);
            for (int row = 0; row < rows; ++row) {
                for (int column = 0; column < columns; ++column) {
                    const double w = want.mean(column * kCell, row * kCell, kCell);
                    const double g = got.mean(margin + dx + column * side, margin + dy + row * side, side);
                    const auto stretch = static_cast<std::size_t>(column / kStretch);
                    difference[stretch] += std::abs(g - w);
                    ink[stretch] += w;
                }
            }
            double allDifference = 0, allInk = 0;
            for (std::size_t i = 0; i < stretches; ++i) {
                allDifference += difference[i];
                allInk += ink[i];
                if (ink[i] > 0)
                    stretchBest[i] = std::min(stretchBest[i], difference[i] / ink[i]);
                stretchInk[i] = ink[i];
            }
            if (allInk > 0)
                wholeBest = std::min(wholeBest, allDifference / allInk);
        }
    }
    ShapeDifference result{wholeBest, 0};
    for (std::size_t i = 0; i < stretches; ++i) {
        if (stretchInk[i] > 3)  // some ink, not an edge's faint pixels alone
            result.worstStretch = std::max(result.worstStretch, stretchBest[i]);
    }
    return result;
}

}  // namespace

using LargeScaleTest = BrimlarkTest;

TEST_F(LargeScaleTest, EveryTextAtScaleTenIsTheScaleOneTextTenTimesLarger)
{
    // The reference: scale 1.
    ASSERT_NO_FATAL_FAILURE(launch());
    const Image small = firstFrame_;
    const std::vector<TextArea> texts = textAreas(found_, small);
    for (const auto& t : texts) {
        ASSERT_FALSE(e2e::inkBounds(small, t.area, t.behind).empty())
            << t.what << " has no ink at scale 1; captured image: " << saveImage(small, "scale 1");
    }
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd("", ""));
    for (const auto& problem : session().finish())
        ADD_FAILURE() << "scale 1: " << problem;

    // Scale 10, on a screen as wide as the window, shortened.
    auto o = options();
    o.env["LARK_SCALE"] = "10";
    o.server.width = kWidth * kScale;
    o.server.height = kShortHeight;
    ASSERT_NO_FATAL_FAILURE(startWithWindow(o, "Brimlark "));
    x().resize(window(), kWidth * kScale, kShortHeight);
    const auto shown = waitForPixels(
        [&](const Image& image) {
            if (image.width() != kWidth * kScale || image.height() != kShortHeight)
                return false;
            if (e2e::runsOf(image, kFillScanY * kScale, kButtonFill).size() != 4)
                return false;
            return std::all_of(texts.begin(), texts.end(), [&](const TextArea& t) {
                return !e2e::inkBounds(image, scaled(t.area), t.behind).empty();
            });
        },
        kPixelDeadline);
    ASSERT_TRUE(imageCheck(shown.met, shown.last, "a frame at scale 10 with every text inked"));
    const Image& large = shown.last;

    for (const auto& t : texts) {
        // Where: the ink's edges ten times those at scale 1, give or take
        // 1.5 pixels there for anti-aliasing and hinting; the changing
        // digits' only from top to bottom.
        const Rect a = e2e::inkBounds(small, t.area, t.behind);
        const Rect b = e2e::inkBounds(large, scaled(t.area), t.behind);
        std::vector<std::pair<int, int>> edges = {{a.y * kScale, b.y}, {a.bottom() * kScale, b.bottom()}};
        if (t.sameText)
            edges.insert(edges.end(), {{a.x * kScale, b.x}, {a.right() * kScale, b.right()}});
        bool placed = true;
        for (const auto& [want, got] : edges)
            placed = placed && std::abs(want - got) <= 15;
        EXPECT_TRUE(imageCheck(placed, large, t.what + " ink where the layout puts it"))
            << "scale 1 ink " << a.x << "," << a.y << " " << a.width << "x" << a.height
            << " times 10; scale 10 ink " << b.x << "," << b.y << " " << b.width << "x" << b.height;
        if (!t.sameText)
            continue;
        // What: the same glyphs. Drawn right, the worst stretch differs by
        // 0.27 at most; glyphs read from overwritten texels by 0.5 or more.
        const ShapeDifference difference = shapeDifference(small, large, t);
        EXPECT_TRUE(imageCheck(difference.worstStretch < 0.4, large,
                               t.what + " drawn with its own glyphs"))
            << "shape difference " << difference.whole << " over the text, "
            << difference.worstStretch << " in its worst stretch";
    }
    expectCleanEnd("", "");
}
