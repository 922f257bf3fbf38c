// Damage: which pixels changed from one frame to the next, and which ones a
// back buffer of a given age must have repainted. Pure bookkeeping, no GL,
// tested without a display; the drawing thread owns every instance.
//
// A frame's damage comes from comparing its draw list with the last one,
// widget by widget: a widget whose commands or bounds changed damages where
// it was and where it is; a change of the window's size, scale or
// background, or of the widgets themselves, damages the whole window (so does
// a new size of the window in the window system's coordinates, which a frame
// of the same pixels shows otherwise). Whatever changes the
// whole look (a variant switch, a scale change, a resize) thus damages it
// all, and an expose asks for the whole window on its own.
#pragma once

#include "draw/draw_list.h"

#include <deque>
#include <vector>

namespace lark::detail {

// A set of pixels as a few rectangles. Adding a rectangle merges it with one
// it overlaps, or with one so near that their bounding box is hardly larger
// than the two (neighbouring buttons), so that a frame has few rectangles
// to scissor and present; never more than kMaxRects.
class Region {
public:
    static constexpr std::size_t kMaxRects = 8;

    Region() = default;
    explicit Region(PixelRect rect) { add(rect); }

    void add(PixelRect rect);
    void add(const Region& other);
    // The part inside `rect`.
    Region clippedTo(const PixelRect& rect) const;

    const std::vector<PixelRect>& rects() const { return rects_; }
    bool empty() const { return rects_.empty(); }
    long area() const;
    PixelRect bounds() const;
    // Whether the region is all of `rect`.
    bool covers(const PixelRect& rect) const;

private:
    std::vector<PixelRect> rects_;  // disjoint
};

// Where `after` differs from `before`, within `after`'s window.
Region damageBetween(const DrawList& before, const DrawList& after);

// The damage of the frames presented last, so that a frame drawn into a
// back buffer holding an older frame repaints what changed since then.
class DamageHistory {
public:
    // How many frames back it remembers; an older buffer is repainted whole.
    static constexpr int kFrames = 4;

    // What a frame whose own damage is `current` must repaint in a back
    // buffer that holds the frame presented `age` frames ago (1: the last
    // one; 0: unknown content), within `whole`.
    Region repaintFor(int age, const Region& current, const PixelRect& whole) const;
    // Notes the damage of a frame just presented.
    void presented(const Region& damage);
    // Forgets everything: the next buffers count as unknown.
    void clear() { recent_.clear(); }

private:
    std::deque<Region> recent_;  // newest first
};

}  // namespace lark::detail
