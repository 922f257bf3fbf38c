// The client at the compositor's scale under sway: the window keeps its size
// in layout coordinates, and its pixels are those of scale 1 enlarged, drawn
// at the output's own resolution (crisp edges, no compositor scaling).
#include "wayland_fixture.h"

#include <cmath>
#include <sstream>

using namespace e2e;

namespace {

// Tells whether `image` has one colour in the square of `radius` around (x, y).
bool flatAround(const Image& image, int x, int y, int radius)
{
    const uint32_t rgb = image.at(x, y);
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            if (!image.contains(x + dx, y + dy) || image.at(x + dx, y + dy) != rgb)
                return false;
        }
    }
    return true;
}

// Finds where `scaled` differs from `one` enlarged by `scale`, looked at only where
// `one` is flat (away from edges and glyphs, which are drawn anew at every
// scale) and outside `skip` (the clock, which ticks); the first such pixel
// and how many there are, or empty.
std::string enlargementMismatch(const Image& one, const Image& scaled, double scale, Rect skip)
{
    int count = 0;
    std::ostringstream first;
    for (int y = 0; y < scaled.height(); ++y) {
        for (int x = 0; x < scaled.width(); ++x) {
            const int x1 = static_cast<int>(x / scale);
            const int y1 = static_cast<int>(y / scale);
            if (x1 >= skip.x && x1 < skip.right() && y1 >= skip.y && y1 < skip.bottom())
                continue;
            if (!one.contains(x1, y1) || !flatAround(one, x1, y1, 2) ||
                scaled.at(x, y) == one.at(x1, y1))
                continue;
            if (count++ == 0)
                first << "(" << x << ", " << y << ") is " << hexColour(scaled.at(x, y))
                      << ", scale 1's (" << x1 << ", " << y1 << ") " << hexColour(one.at(x1, y1));
        }
    }
    if (count == 0)
        return {};
    return first.str() + ", and " + std::to_string(count - 1) + " more";
}

// Finds where a line across edges drawn at this scale shows a colour other than
// the two it separates, as a scaled or blurred image would: the toolbar's
// row above the captions (button fills and background) and a column through
// the separator (separator and background). Empty when crisp.
std::string blurredEdge(const Image& scaled, double scale)
{
    const int row = static_cast<int>(std::lround(layout::kFillScanY * scale));
    for (int x = 0; x < scaled.width(); ++x) {
        const uint32_t rgb = scaled.at(x, row);
        if (rgb != layout::kBackground && rgb != layout::kButtonFill)
            return "toolbar row " + std::to_string(row) + " at x " + std::to_string(x) + ": " +
                   hexColour(rgb);
    }
    const int column = scaled.width() / 2;
    const int top = static_cast<int>((layout::kSeparatorY - 3) * scale);
    const int bottom = static_cast<int>((layout::kSeparatorY + 4) * scale);
    for (int y = top; y < bottom; ++y) {
        const uint32_t rgb = scaled.at(column, y);
        if (rgb != layout::kBackground && rgb != layout::kSeparator)
            return "separator column at y " + std::to_string(y) + ": " + hexColour(rgb);
    }
    return {};
}

}  // namespace

class SwayScaleTest : public WaylandTest, public testing::WithParamInterface<double> {};

TEST_P(SwayScaleTest, ScaleOneEnlargedAndCrisp)
{
    const double scale = GetParam();
    ASSERT_NO_FATAL_FAILURE(launchOnSway(1));
    const Image one = captureWindow();
    const Rect clock = found_.clock;
    client_.reset();
    compositor_.reset();

    ASSERT_NO_FATAL_FAILURE(launchOnSway(scale));
    EXPECT_EQ(window_.content.width, layout::kWidth);
    EXPECT_EQ(window_.content.height, layout::kHeight);
    std::string mismatch = "no capture";
    const auto scaled = waitForWindowPixels([&](const Image& image) {
        mismatch = enlargementMismatch(one, image, scale, clock);
        if (mismatch.empty())
            mismatch = blurredEdge(image, scale);
        return mismatch.empty();
    });
    EXPECT_TRUE(scaled) << mismatch << "; scale 1: " << saveImage(one, "scale1");
    if (scaled) {
        EXPECT_EQ(scaled->width(), std::lround(layout::kWidth * scale));
        EXPECT_EQ(scaled->height(), std::lround(layout::kHeight * scale));
    }
    expectCleanEnd("", "");
}

INSTANTIATE_TEST_SUITE_P(Scales, SwayScaleTest, testing::Values(1.5, 2.0),
                         [](const testing::TestParamInfo<double>& scale) {
                             return scale.param == 2.0 ? std::string("scale2")
                                                       : std::string("scale1_5");
                         });
