// The tap effect: a band in the tap-effect colour over the tapped button's
// background, centred, at the button's full height, that widens while it
// fades, and is gone afterwards. Shapes only, never timing.
#include "look_fixture.h"

#include "pixel_wait.h"

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace layout;
using namespace std::chrono_literals;
using e2e::Image;
using e2e::Rect;
using look::channel;
using look::colourDistance;

namespace {

// How far the band's colour may be from the one its width implies.
constexpr int kColourTolerance = 6;
// How far apart the band's left and right margins may be (both edges round).
constexpr int kCentreTolerance = 2;

// The tap effect as one frame shows it over a button: columns [left, right).
struct Band {
    int left = 0;
    int right = 0;
    uint32_t rgb = 0;
};

// A button as the effect is drawn over it.
struct Stage {
    Rect button;     // the button's rectangle
    uint32_t under;  // its background where the effect is drawn
    Image before;    // the window without the effect, in the same state
};

// `top` at `alpha` (0..1) over `bottom`.
uint32_t blend(uint32_t top, uint32_t bottom, double alpha)
{
    uint32_t out = 0;
    for (const int shift : {16, 8, 0}) {
        const int under = channel(bottom, shift);
        const double c = under + (channel(top, shift) - under) * alpha;
        out |= static_cast<uint32_t>(std::lround(c)) << shift;
    }
    return out;
}

// A pixel position as "(x, y)".
std::string at(int x, int y)
{
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Finds the effect in `now` and checks its shape against `stage`; returns
// why `now` does not show a well-formed band, or "" when it does.
std::string bandMismatch(const Image& now, const Stage& stage, const Palette& palette, Band& band)
{
    const Rect b = stage.button;
    const Image& before = stage.before;
    // Above the caption, below the corner arcs: the background is flat here.
    const int y0 = b.y + 6;
    band = {};
    for (int x = b.x; x < b.right(); ++x) {
        if (now.at(x, y0) == before.at(x, y0))
            continue;
        if (band.right == 0)
            band.left = x;
        band.right = x + 1;
    }
    if (band.right == 0)
        return "no band in row " + std::to_string(y0);
    band.rgb = now.at(band.left, y0);
    for (int x = band.left; x < band.right; ++x) {
        if (now.at(x, y0) != band.rgb)
            return "the band in row " + std::to_string(y0) + " is not one colour: " +
                   e2e::hexColour(band.rgb) + " at " + at(band.left, y0) + ", " +
                   e2e::hexColour(now.at(x, y0)) + " at " + at(x, y0);
    }
    const int width = band.right - band.left;
    const int leftMargin = band.left - b.x;
    const int rightMargin = b.right() - band.right;
    if (std::abs(leftMargin - rightMargin) > kCentreTolerance)
        return "the band is not centred: margins " + std::to_string(leftMargin) + " and " +
               std::to_string(rightMargin);

    // Full height with square corners, and nothing else changed around it.
    for (int y = b.y - 1; y < b.bottom() + 1; ++y) {
        for (int x = b.x - 2; x < b.right() + 2; ++x) {
            const bool inBand = x >= band.left && x < band.right && y >= b.y && y < b.bottom();
            if (!inBand && now.at(x, y) != before.at(x, y))
                return "pixel " + at(x, y) + " outside the band changed from " +
                       e2e::hexColour(before.at(x, y)) + " to " + e2e::hexColour(now.at(x, y));
            // Caption ink and arcs of the background are drawn over or under
            // the band; only the flat background has the band's own colour.
            if (inBand && before.at(x, y) == stage.under && now.at(x, y) != band.rgb)
                return "pixel " + at(x, y) + " in the band is " + e2e::hexColour(now.at(x, y)) +
                       ", expected the band's " + e2e::hexColour(band.rgb);
        }
    }

    // Width and alpha move together: alpha = start * (1 - width / full width).
    const double grown = static_cast<double>(width) / b.width;
    const double alpha = std::round(palette.tapAlpha * (1 - grown)) / 255.0;
    const uint32_t expected = blend(palette.tapEffect, stage.under, alpha);
    if (colourDistance(band.rgb, expected) > kColourTolerance)
        return "the band " + std::to_string(width) + " of " + std::to_string(b.width) +
               " wide is " + e2e::hexColour(band.rgb) + ", expected about " +
               e2e::hexColour(expected) + " (" + e2e::hexColour(palette.tapEffect) + " at alpha " +
               std::to_string(alpha) + " over " + e2e::hexColour(stage.under) + ")";
    return "";
}

struct TapCase {
    const char* name;
    const Palette* palette;
    Target target;
    bool pointerStays;  // hovered during the effect; else the pointer leaves at once
};

// Shows the case by its name in failure messages.
void PrintTo(const TapCase& c, std::ostream* os)
{
    *os << c.name;
}

}  // namespace

class TapEffectTest : public LookTest, public testing::WithParamInterface<TapCase> {
protected:
    // Hovers the case's button and returns the hovered frame; its rectangle
    // goes to `button`: a toolbar fill as found, a Download button's from
    // its hover fill (it has no background otherwise).
    Image hoverAndMeasure(Rect& button)
    {
        const TapCase& c = GetParam();
        moveTo(c.target);
        const auto p = backgroundPoint(found_, c.target);
        const auto shown = waitForPixels(
            [&](const Image& image) { return image.at(p.x, p.y) == c.palette->hoverFill; },
            kPixelDeadline);
        EXPECT_TRUE(imageCheck(shown.met, shown.last, name(c.target) + " hovered"));
        if (isToolbar(c.target)) {
            button = found_.toolbar[static_cast<size_t>(c.target)];
            return shown.last;
        }
        button = {};
        for (const auto& run : e2e::runsOf(shown.last, p.y, c.palette->hoverFill)) {
            if (run.begin <= p.x && p.x < run.end)
                button = {run.begin, kRowTops[static_cast<size_t>(rowOf(c.target))],
                          run.end - run.begin, kRowHeight};
        }
        EXPECT_EQ(button.right(), kContentRight) << "a Download button ends at the content's edge";
        return shown.last;
    }
};

TEST_P(TapEffectTest, CentredBandWidensFadesAndEnds)
{
    const TapCase& c = GetParam();
    const Palette& palette = *c.palette;
    const bool light = c.palette == &kLightPalette;
    ASSERT_NO_FATAL_FAILURE(launch(light ? withPortal({"--value", "0"}) : options(), palette));

    Rect button;
    const Image hovered = hoverAndMeasure(button);
    ASSERT_FALSE(button.empty()) << "no hover fill around " << name(c.target);
    const Stage hoveredStage{button, palette.hoverFill, hovered};
    const Stage restStage{button, isToolbar(c.target) ? palette.buttonFill : palette.background,
                          firstFrame_};
    // The first stage is the one the button ends in; while the pointer
    // leaves, the effect may show over the hover fill as well.
    std::vector<Stage> stages = {hoveredStage};
    if (!c.pointerStays)
        stages = {restStage, hoveredStage};
    const Rect around{button.x - 2, button.y - 1, button.width + 4, button.height + 2};

    const auto p = clickPoint(c.target);
    x().click(window(), p.x, p.y, 1);
    if (!c.pointerStays)
        parkPointer();

    const std::string line = tapLine(c.target);
    const auto written = [&] {
        return (isToolbar(c.target) ? app().err() : app().out()).find(line) != std::string::npos;
    };
    // Every capture shows the button without the effect or a well-formed
    // band; the band never narrows; at the end the button is as before.
    int bands = 0;
    int narrowest = button.width;
    int widest = 0;
    bool ended = false;
    std::string bad;
    const auto watched = e2e::waitForPixelsIn(
        x(), window(), stages.front().before, around,
        [&](const Image& now) {
            for (const Stage& stage : stages) {
                if (e2e::sameArea(now, stage.before, around)) {
                    ended = bands > 0 && &stage == &stages.front();
                    return ended && written();
                }
            }
            std::string why;
            for (const Stage& stage : stages) {
                Band band;
                const std::string mismatch = bandMismatch(now, stage, palette, band);
                if (mismatch.empty()) {
                    const int width = band.right - band.left;
                    if (width < widest - 1) {
                        bad = "the band narrowed from " + std::to_string(widest) + " to " +
                              std::to_string(width) + " pixels";
                        return true;
                    }
                    ++bands;
                    narrowest = std::min(narrowest, width);
                    widest = std::max(widest, width);
                    return false;
                }
                why += (why.empty() ? "" : "; or over its hover fill: ") + mismatch;
            }
            bad = why;
            return true;
        },
        kOutputDeadline, 5ms);
    const std::string what = "tap effect on " + name(c.target);
    ASSERT_TRUE(imageCheck(bad.empty(), watched.last, what)) << bad;
    ASSERT_TRUE(imageCheck(bands > 0, watched.last, what)) << "no frame showed the effect";
    EXPECT_LT(narrowest, button.width) << "the band was never narrower than the button";
    EXPECT_TRUE(written()) << "no \"" << line << "\" after the tap";
    EXPECT_TRUE(imageCheck(ended, watched.last, name(c.target) + " as before the tap"));
    if (c.pointerStays) {
        parkPointer();
        const auto left = waitForPixels(
            [&](const Image& now) { return e2e::sameArea(now, firstFrame_, around); },
            kPixelDeadline);
        EXPECT_TRUE(imageCheck(left.met, left.last, name(c.target) + " at rest"));
    }
    if (isToolbar(c.target))
        expectCleanEnd("", line);
    else
        expectCleanEnd(line, "");
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, TapEffectTest,
    testing::Values(
        TapCase{"DarkDownload", &kDarkPalette, Target::Download2, false},
        TapCase{"DarkDownloadHovered", &kDarkPalette, Target::Download1, true},
        TapCase{"DarkToolbarButton", &kDarkPalette, Target::About, false},
        TapCase{"LightDownload", &kLightPalette, Target::Download3, false},
        TapCase{"LightToolbarButton", &kLightPalette, Target::UpdateAll, false}),
    [](const testing::TestParamInfo<TapCase>& c) { return c.param.name; });
