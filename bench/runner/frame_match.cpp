/*
 * Compares captured images pixel by pixel to tell when a window was completely drawn. clockRegion
 * diffs earlier frames against the last one and grows the difference over nearby ink;
 * firstCompleteFrame takes such a region, ignores what differs inside it and asks only for enough
 * ink there. Both take the pixel at (0, 0) as the background, so that corner must show plain
 * background for the ink counts to mean anything.
 */
#include "frame_match.h"

#include <algorithm>

namespace bench {

Region Region::united(const Region& other) const
{
    if (empty())
        return other;
    if (other.empty())
        return *this;
    return {std::min(x0, other.x0), std::min(y0, other.y0), std::max(x1, other.x1),
            std::max(y1, other.y1)};
}

namespace {

// Bounds of the pixels of `area` (clipped to width x height) where `marked`
// holds; empty when none.
template <class Marked>
Region boundsWhere(Region area, int width, int height, Marked marked)
{
    area = {std::max(area.x0, 0), std::max(area.y0, 0), std::min(area.x1, width),
            std::min(area.y1, height)};
    // Starts inside out, low edges at the far side and high edges at the near side, so that the
    // first marked pixel sets all four. In a 10 x 10 area r starts as {10, 10, 0, 0}, and a lone
    // mark at (3, 4) makes it {3, 4, 4, 5}.
    Region r{area.x1, area.y1, area.x0, area.y0};
    for (int y = area.y0; y < area.y1; ++y) {
        for (int x = area.x0; x < area.x1; ++x) {
            if (!marked(x, y))
                continue;
            r.x0 = std::min(r.x0, x);
            r.y0 = std::min(r.y0, y);
            r.x1 = std::max(r.x1, x + 1);
            r.y1 = std::max(r.y1, y + 1);
        }
    }
    return r.empty() ? Region{} : r;
}

// Bounds of the ink inside `area` (clipped to the image); empty when none.
Region inkBounds(const Image& image, Region area, std::uint32_t background)
{
    return boundsWhere(area, image.width, image.height,
                       [&](int x, int y) { return image.at(x, y) != background; });
}

}  // namespace

Region diffBounds(const Image& a, const Image& b)
{
    if (!a.sameSize(b))
        return {0, 0, std::max(a.width, b.width), std::max(a.height, b.height)};
    return boundsWhere({0, 0, a.width, a.height}, a.width, a.height,
                       [&](int x, int y) { return a.at(x, y) != b.at(x, y); });
}

Region growOverInk(const Image& image, Region seed, std::uint32_t background, int gap)
{
    if (seed.empty())
        return seed;
    for (;;) {
        const Region around{seed.x0 - gap, seed.y0 - gap, seed.x1 + gap, seed.y1 + gap};
        // Only the bands beside each edge count, not the corners: text grows
        // along its line and over its own height, not diagonally into
        // neighbouring widgets.
        const Region across{around.x0, seed.y0, around.x1, seed.y1};
        const Region along{seed.x0, around.y0, seed.x1, around.y1};
        const Region grown =
            seed.united(inkBounds(image, across, background)).united(inkBounds(image, along, background));
        // The union never shrinks the seed and ink is clipped to the image, so the loop must end.
        // With gap 3, a seed whose x1 is 10 takes in ink at x = 12, which moves x1 to 13 and
        // brings ink at x = 15 within reach of the next pass.
        if (grown == seed)
            return seed;
        seed = grown;
    }
}

long inkCount(const Image& image, const Region& region, std::uint32_t background)
{
    long n = 0;
    for (int y = std::max(region.y0, 0); y < std::min(region.y1, image.height); ++y) {
        for (int x = std::max(region.x0, 0); x < std::min(region.x1, image.width); ++x)
            n += image.at(x, y) != background ? 1 : 0;
    }
    return n;
}

bool sameOutside(const Image& a, const Image& b, const Region& region)
{
    if (!a.sameSize(b))
        return false;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (!region.contains(x, y) && a.at(x, y) != b.at(x, y))
                return false;
        }
    }
    return true;
}

Region clockRegion(const std::vector<const Image*>& frames, int gap)
{
    // The background is read from pixel (0, 0) further down, which an image without pixels does
    // not have.
    if (frames.empty() || frames.back()->pixels.empty())
        return {};
    const Image& last = *frames.back();
    // Runs from the second to last frame down to index 0, and not at all for a single frame. Going
    // forwards would meet the start-up frames first, whose differences can cover far more than the
    // clock.
    for (std::size_t i = frames.size() - 1; i-- > 0;) {
        const Region changed = diffBounds(*frames[i], last);
        if (!changed.empty())
            return growOverInk(last, changed, last.at(0, 0), gap);
    }
    return {};
}

std::optional<std::size_t> firstCompleteFrame(const std::vector<const Image*>& frames,
                                              const Image& reference, const Region& clock)
{
    if (reference.pixels.empty())
        return std::nullopt;
    const std::uint32_t background = reference.at(0, 0);
    const long referenceInk = inkCount(reference, clock, background);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Image& frame = *frames[i];
        // Doubling the count avoids rounding the half: of 101 reference ink pixels, 51 are enough
        // and 50 are not. With an empty clock region both counts are 0 and the pixels alone
        // decide.
        if (sameOutside(frame, reference, clock) &&
            2 * inkCount(frame, clock, background) >= referenceInk)
            return i;
    }
    return std::nullopt;
}

}  // namespace bench
