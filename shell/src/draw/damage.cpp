/*
 * Works out which pixels differ between two frames and keeps them as a short list of rectangles.
 * damageBetween() compares two draw lists group by group and adds the places that changed to a
 * Region, which merges them as they come. DamageHistory joins the regions of recent frames to the
 * current one for a back buffer that is behind. For each frame, repaintFor() has to come before
 * presented(), since it expects the history to end with the previous frame.
 */
#include "draw/damage.h"

#include <algorithm>
#include <limits>

namespace lark::detail {
namespace {

// Two rectangles are merged when their bounding box is at most this much
// larger than both together: neighbours a gap apart, not a button at each
// end of the window.
constexpr long kMergeSlackPercent = 150;

// Whether `a` and `b` are better presented as their bounding box.
bool worthMerging(const PixelRect& a, const PixelRect& b)
{
    // Two 10x10 squares 10 pixels apart have a 30x10 box: 300 * 100 <= 200 * 150, so they merge;
    // 11 apart gives 31000 and they stay separate.
    return a.intersects(b) || a.united(b).area() * 100 <= (a.area() + b.area()) * kMergeSlackPercent;
}

bool contains(const PixelRect& outer, const PixelRect& inner)
{
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

// Whether two groups draw the same commands.
bool sameCommands(const DrawList& a, const DrawGroup& ga, const DrawList& b, const DrawGroup& gb)
{
    // The lengths are compared first because std::equal takes its count from `a` alone and would
    // read past the group in `b`.
    return ga.end - ga.begin == gb.end - gb.begin &&
           std::equal(a.commands.begin() + static_cast<std::ptrdiff_t>(ga.begin),
                      a.commands.begin() + static_cast<std::ptrdiff_t>(ga.end),
                      b.commands.begin() + static_cast<std::ptrdiff_t>(gb.begin));
}

}  // namespace

void Region::add(PixelRect rect)
{
    if (rect.empty())
        return;
    // Merging may make the rectangle meet others: go round until none is left.
    for (bool merged = true; merged;) {
        merged = false;
        for (auto it = rects_.begin(); it != rects_.end(); ++it) {
            if (contains(*it, rect))
                return;
            if (worthMerging(*it, rect)) {
                rect = it->united(rect);
                // The erase invalidates `it`, so the scan starts over with the grown rectangle;
                // each round removes one, so this ends.
                rects_.erase(it);
                merged = true;
                break;
            }
        }
    }
    rects_.push_back(rect);
    // Too many: join the two whose bounding box grows least, until few enough.
    while (rects_.size() > kMaxRects) {
        std::size_t bestI = 0, bestJ = 1;
        long bestGrowth = std::numeric_limits<long>::max();
        for (std::size_t i = 0; i < rects_.size(); ++i) {
            for (std::size_t j = i + 1; j < rects_.size(); ++j) {
                const long growth =
                    rects_[i].united(rects_[j]).area() - rects_[i].area() - rects_[j].area();
                if (growth < bestGrowth) {
                    bestGrowth = growth;
                    bestI = i;
                    bestJ = j;
                }
            }
        }
        const PixelRect joined = rects_[bestI].united(rects_[bestJ]);
        // bestJ is the larger index, so erasing it first leaves bestI pointing at the right
        // rectangle.
        rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(bestJ));
        rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(bestI));
        add(joined);
    }
}

void Region::add(const Region& other)
{
    for (const PixelRect& r : other.rects_)
        add(r);
}

Region Region::clippedTo(const PixelRect& rect) const
{
    Region out;
    for (const PixelRect& r : rects_)
        out.add(r.intersected(rect));
    return out;
}

long Region::area() const
{
    // A plain sum counts no pixel twice because add() keeps the rectangles disjoint.
    long sum = 0;
    for (const PixelRect& r : rects_)
        sum += r.area();
    return sum;
}

PixelRect Region::bounds() const
{
    PixelRect out;
    for (const PixelRect& r : rects_)
        out = out.united(r);
    return out;
}

bool Region::covers(const PixelRect& rect) const
{
    return std::any_of(rects_.begin(), rects_.end(),
                       [&](const PixelRect& r) { return contains(r, rect); });
}

Region damageBetween(const DrawList& before, const DrawList& after)
{
    const PixelRect whole = after.whole();
    // Groups are paired by index below, so a different count leaves no usable pairing.
    if (before.width != after.width || before.height != after.height ||
        before.surfaceWidth != after.surfaceWidth || before.surfaceHeight != after.surfaceHeight ||
        before.scale != after.scale || before.clear != after.clear ||
        before.groups.size() != after.groups.size())
        return Region(whole);
    Region damage;
    for (std::size_t i = 0; i < after.groups.size(); ++i) {
        const DrawGroup& was = before.groups[i];
        const DrawGroup& is = after.groups[i];
        if (was.bounds == is.bounds && sameCommands(before, was, after, is))
            continue;
        damage.add(was.bounds.intersected(whole));
        damage.add(is.bounds.intersected(whole));
    }
    return damage;
}

Region DamageHistory::repaintFor(int age, const Region& current, const PixelRect& whole) const
{
    // Age 1 needs only `current`, age 3 also recent_[0] and recent_[1]. With four frames
    // remembered, age 5 is the oldest that can be served in part.
    if (age < 1 || age > static_cast<int>(recent_.size()) + 1)
        return Region(whole);
    Region out = current;
    for (int i = 0; i < age - 1; ++i)
        out.add(recent_[static_cast<std::size_t>(i)]);
    return out.clippedTo(whole);
}

void DamageHistory::presented(const Region& damage)
{
    recent_.push_front(damage);
    if (recent_.size() > kFrames)
        recent_.pop_back();
}

}  // namespace lark::detail
