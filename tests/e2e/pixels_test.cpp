// What the first frame shows at scale 1: flat areas only, never exact glyph
// pixels (text is anti-aliased).
#include "brimlark_fixture.h"

using namespace layout;
using e2e::Rect;

using PixelsTest = BrimlarkTest;

// Each area is x, y, width, height, and every pixel in it must be the background colour. A failure
// names the area through its label, so a new entry needs a label of its own.
TEST_F(PixelsTest, EmptyPlacesShowTheBackground)
{
    // A fatal assertion inside launch() only leaves launch(); the wrapper ends the test here,
    // before firstFrame_ and found_ are read.
    ASSERT_NO_FATAL_FAILURE(launch());
    // The literal bands cover rows 40 to 43, 45 to 48, 85 to 88 and 125 to 128. Row 44, between
    // the first two, is left out because the separator is drawn there. These numbers don't follow
    // the layout constants, so a change of row height or spacing has to be made here by hand as
    // well.
    const struct {
        const char* what;
        Rect area;
    } kEmpty[] = {
        {"top inset", {0, 0, kWidth, kInset}},
        {"left inset", {0, 0, kInset, kHeight}},
        {"right inset", {kContentRight, 0, kWidth - kContentRight, kHeight}},
        {"gap under the toolbar", {0, 40, kWidth, 4}},
        {"gap under the separator", {0, 45, kWidth, 4}},
        {"gap between rows 1 and 2", {0, 85, kWidth, 4}},
        {"gap between rows 2 and 3", {0, 125, kWidth, 4}},
        {"below the last row", {0, kDrawnBottom, kWidth, kHeight - kDrawnBottom}},
        {"toolbar between the clock and About", {found_.clock.right() - 20, kToolbarTop, 20, kRowHeight}},
    };
    // EXPECT rather than ASSERT, so one wrong area doesn't hide the others.
    for (const auto& e : kEmpty)
        EXPECT_TRUE(areaIs(firstFrame_, e.area, kBackground, e.what));
}

TEST_F(PixelsTest, SeparatorIsOneBlackRowAcrossTheContent)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    // The colour must match over the whole content width, so a gap anywhere in the line fails.
    EXPECT_TRUE(areaIs(firstFrame_, {kInset, kSeparatorY, kContentRight - kInset, 1}, kSeparator,
                       "separator"));
    EXPECT_TRUE(areaIs(firstFrame_, {0, kSeparatorY, kInset, 1}, kBackground, "left of the separator"));
    EXPECT_TRUE(areaIs(firstFrame_, {kContentRight, kSeparatorY, kWidth - kContentRight, 1},
                       kBackground, "right of the separator"));
    // With the row below, this fixes the thickness: a line two pixels high would colour one of
    // these neighbours.
    EXPECT_TRUE(areaIs(firstFrame_, {0, kSeparatorY - 1, kWidth, 1}, kBackground, "above the separator"));
    EXPECT_TRUE(areaIs(firstFrame_, {0, kSeparatorY + 1, kWidth, 1}, kBackground, "below the separator"));
}

TEST_F(PixelsTest, ToolbarHasFourRoundedFillsSpacedFourApart)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const auto& image = firstFrame_;
    // The scan row lies above the captions, so no glyph splits a fill into several runs.
    const auto runs = e2e::runsOf(image, kFillScanY, kButtonFill);
    // Fatal, since runs[0] to runs[3] are indexed below.
    ASSERT_TRUE(imageCheck(runs.size() == 4, image, "four toolbar fills"))
        << "found " << runs.size() << " runs of " << e2e::hexColour(kButtonFill) << " at y "
        << kFillScanY;
    EXPECT_EQ(runs[0].begin, kInset) << "Refresh starts at the inset";
    // A run's end is one past its last pixel, so the difference is the number of columns between:
    // an end of 80 and a begin of 84 leave columns 80 to 83.
    EXPECT_EQ(runs[1].begin - runs[0].end, 4) << "Refresh to Update All";
    EXPECT_EQ(runs[3].begin - runs[2].end, 4) << "About to Settings";
    EXPECT_EQ(runs[3].end, kContentRight) << "Settings ends at the right inset";
    EXPECT_GT(runs[2].begin - runs[1].end, 100) << "room for the clock between the groups";

    for (const auto& run : runs) {
        const std::string at = "fill at x " + std::to_string(run.begin);
        // Straight edges all round, between the corner arcs of radius 5.
        EXPECT_TRUE(areaIs(image, {run.begin, kToolbarTop + 6, 1, kRowHeight - 12}, kButtonFill,
                           at + ", left edge"));
        EXPECT_TRUE(areaIs(image, {run.end - 1, kToolbarTop + 6, 1, kRowHeight - 12}, kButtonFill,
                           at + ", right edge"));
        // Five columns are left out at each end for the arcs: a fill from 4 to 84 is checked from
        // 9 to 78.
        EXPECT_TRUE(areaIs(image, {run.begin + 5, kToolbarTop, run.end - run.begin - 10, 1},
                           kButtonFill, at + ", top edge"));
        EXPECT_TRUE(areaIs(image, {run.begin + 5, kToolbarTop + kRowHeight - 1, run.end - run.begin - 10, 1},
                           kButtonFill, at + ", bottom edge"));
        // Rounded: the outermost corner pixels are not fully covered.
        const int right = run.end - 1;
        const int bottom = kToolbarTop + kRowHeight - 1;
        for (const auto& [cx, cy] : {std::pair{run.begin, kToolbarTop}, std::pair{right, kToolbarTop},
                                     std::pair{run.begin, bottom}, std::pair{right, bottom}}) {
            // Only inequality is asked for, as an anti-aliased corner has no fixed colour; a
            // square corner would have the full fill and fail.
            EXPECT_TRUE(imageCheck(image.at(cx, cy) != kButtonFill, image, at + ", rounded corner"))
                << "corner pixel (" << cx << ", " << cy << ") is the full fill colour";
        }
    }
}

TEST_F(PixelsTest, FirstRowLabelInkSitsInItsRowFromTheLeft)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    // Everything between the separator and the second row, left half.
    const Rect area{0, kSeparatorY + 1, kWidth / 2, kRowTops[1] - kSeparatorY - 1};
    // The area is taller than the row, so ink spilling above or below it is still found and fails
    // the row check; the left half keeps the Download caption out of the bounds.
    const Rect ink = e2e::inkBounds(firstFrame_, area, kBackground);
    // Fatal, because the bounds of no ink would make the position checks meaningless.
    ASSERT_TRUE(imageCheck(!ink.empty(), firstFrame_, "first row label has ink"));
    EXPECT_TRUE(imageCheck(ink.y >= kRowTops[0] && ink.bottom() <= kRowTops[0] + kRowHeight,
                           firstFrame_, "label ink within its row"))
        << "ink rows " << ink.y << ".." << ink.bottom();
    // The few pixels of play allow for the first glyph's own side space and its soft edge.
    EXPECT_TRUE(imageCheck(ink.x >= kLabelLeft - 1 && ink.x <= kLabelLeft + 3, firstFrame_,
                           "label ink starts near x 12"))
        << "ink starts at x " << ink.x;
    EXPECT_LT(ink.right(), 200) << "\"AtlasLoot\" is short";
}

TEST_F(PixelsTest, DownloadButtonsAreFlat)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    for (size_t row = 0; row < 3; ++row) {
        const Rect ink = found_.downloadInk[row];
        const int top = kRowTops[row];
        const std::string at = "row " + std::to_string(row + 1);
        // right() is one past the ink, so the last inked column may be 860 to 887.
        EXPECT_TRUE(imageCheck(ink.right() <= 888 && ink.right() > 860, firstFrame_,
                               at + " Download caption ends a little left of x 888"))
            << "ink ends at x " << ink.right();
        // Strict on both sides: at least one clear row must remain above and below, which also
        // keeps the last two areas of this loop from being empty.
        EXPECT_TRUE(imageCheck(ink.y > top && ink.bottom() < top + kRowHeight, firstFrame_,
                               at + " Download caption inside its row"));
        // No fill around the caption, anywhere a button of the row could be.
        EXPECT_TRUE(areaIs(firstFrame_, {ink.x - 40, top, 40, kRowHeight}, kBackground,
                           at + ", left of the caption"));
        EXPECT_TRUE(areaIs(firstFrame_, {ink.right(), top, kWidth - ink.right(), kRowHeight},
                           kBackground, at + ", right of the caption"));
        EXPECT_TRUE(areaIs(firstFrame_, {ink.x, top, ink.width, ink.y - top}, kBackground,
                           at + ", above the caption"));
        // The height is what remains of the row: with a row from 89 to 124 and ink.bottom() at
        // 114, it is 11, rows 114 to 124.
        EXPECT_TRUE(areaIs(firstFrame_, {ink.x, ink.bottom(), ink.width, top + kRowHeight - ink.bottom()},
                           kBackground, at + ", below the caption"));
    }
}
