/*
 * Turns a capture into button rectangles, and those into points to click or to sample. find()
 * comes first, since clickPoint() and backgroundPoint() work on the Found it returns. A Target
 * doubles as an index: its first four values select toolbar entries, and the later ones, less 4,
 * select rows.
 */
#include "layout.h"

namespace layout {

using e2e::Image;
using e2e::Point;
using e2e::Rect;

namespace {

constexpr std::array<const char*, 4> kToolbarCaptions = {"Refresh", "Update All", "About",
                                                         "Settings"};
constexpr std::array<const char*, 3> kAddons = {"AtlasLoot", "Bartender4", "Deadly Boss Mods"};

// The right part of a row, where only its Download caption has ink.
Rect downloadArea(int row)
{
    // Starts at x 450 and is 446 wide, so it ends at the exclusive edge 896 and leaves out the
    // right inset.
    return {kWidth / 2, kRowTops[row], kContentRight - kWidth / 2, kRowHeight};
}

}  // namespace

bool isToolbar(Target target)
{
    return static_cast<int>(target) < 4;
}

int rowOf(Target target)
{
    return static_cast<int>(target) - 4;
}

std::string tapLine(Target target)
{
    if (isToolbar(target))
        return std::string(kToolbarCaptions[static_cast<size_t>(target)]) + "\n";
    return std::string("Downloading ") + kAddons[static_cast<size_t>(rowOf(target))] + "...\n";
}

std::string name(Target target)
{
    if (isToolbar(target))
        return kToolbarCaptions[static_cast<size_t>(target)];
    return "Download " + std::to_string(rowOf(target) + 1);
}

std::optional<Found> find(const Image& image, const Palette& palette)
{
    if (image.width() < kWidth || image.height() < kHeight)
        return std::nullopt;
    // The scan runs above the captions, whose ink would otherwise split one fill into several runs
    // and spoil the count.
    const auto runs = e2e::runsOf(image, kFillScanY, palette.buttonFill);
    if (runs.size() != 4)
        return std::nullopt;
    Found found;
    for (size_t i = 0; i < 4; ++i)
        found.toolbar[i] = {runs[i].begin, kToolbarTop, runs[i].end - runs[i].begin, kRowHeight};
    for (int row = 0; row < 3; ++row) {
        const Rect ink = e2e::inkBounds(image, downloadArea(row), palette.background);
        if (ink.empty())
            return std::nullopt;
        found.downloadInk[static_cast<size_t>(row)] = ink;
    }
    const int clockLeft = found.toolbar[1].right();
    found.clock = {clockLeft, kToolbarTop, found.toolbar[2].x - clockLeft, kRowHeight};
    return found;
}

Point clickPoint(const Found& found, Target target)
{
    // For a Download button this is the middle of the caption's ink, not of the whole button.
    const Rect r = isToolbar(target) ? found.toolbar[static_cast<size_t>(target)]
                                     : found.downloadInk[static_cast<size_t>(rowOf(target))];
    return {r.x + r.width / 2, r.y + r.height / 2};
}

Point backgroundPoint(const Found& found, Target target)
{
    const Point centre = clickPoint(found, target);
    if (isToolbar(target))
        return {centre.x, kFillScanY};
    // Six pixels into the row, the same depth as the toolbar's scan line (10 - 4); Download 2
    // gives y 95.
    return {centre.x, kRowTops[static_cast<size_t>(rowOf(target))] + 6};
}

}  // namespace layout
