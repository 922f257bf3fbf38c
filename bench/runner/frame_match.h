// Captured window contents and the start-up question asked of them: which is
// the first frame that already shows the complete, settled window, apart from
// the clock, which changes on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace bench {

// A window's pixels as 0xRRGGBB, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool sameSize(const Image& other) const { return width == other.width && height == other.height; }
};

// Pixels [x0, x1) by [y0, y1).
struct Region {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    // The smallest region holding both; an empty side is ignored.
    Region united(const Region& other) const;
    friend bool operator==(const Region&, const Region&) = default;
};

// Bounds of the pixels where a and b differ; the whole of the larger image
// when their sizes differ; empty when they are equal.
Region diffBounds(const Image& a, const Image& b);

// Widens `seed` over the pixels that differ from `background` ("ink") and lie
// at most `gap` pixels beyond its edges, until no more ink is that close:
// from a few changed digits to the whole line of text they belong to.
Region growOverInk(const Image& image, Region seed, std::uint32_t background, int gap);

// The number of ink pixels of `image` inside `region`.
long inkCount(const Image& image, const Region& region, std::uint32_t background);

// True when a and b have the same size and the same pixels outside `region`.
bool sameOutside(const Image& a, const Image& b, const Region& region);

// Where the clock is, from frames in the order they were shown, the last one
// settled: what changed between the last frame and the latest earlier one
// that differs from it (the most recent tick of the clock), widened to the
// whole line of text. Empty when no frame differs from the last.
Region clockRegion(const std::vector<const Image*>& frames, int gap);

// The index of the first frame that equals `reference` outside `clock` and
// shows at least half as much ink inside it (the clock's text is there, if
// not the same time); nullopt when none does.
std::optional<std::size_t> firstCompleteFrame(const std::vector<const Image*>& frames,
                                              const Image& reference, const Region& clock);

}  // namespace bench
