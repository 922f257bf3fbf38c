/*
 * Places the children of a row or column in two passes over the same items. boxArrange first calls
 * boxMinSize for the length the non-spacers and their gaps take, then hands what remains to the
 * spacers while walking a position along the axis. Both must count gaps alike, or the spacers
 * would no longer fill the area exactly. Neither keeps state between calls.
 */
#include "widgets/layout.h"

#include <algorithm>

namespace lark::detail {
namespace {

float along(Axis axis, Size s)
{
    return axis == Axis::Horizontal ? s.width : s.height;
}

float across(Axis axis, Size s)
{
    return axis == Axis::Horizontal ? s.height : s.width;
}

}  // namespace

Size boxMinSize(Axis axis, std::span<const BoxItem> items, float gap)
{
    float length = 0;
    float breadth = 0;
    int counted = 0;
    for (const BoxItem& item : items) {
        if (!item.visible || item.spacer)
            continue;
        if (counted++ > 0)
            length += gap;
        length += along(axis, item.min);
        breadth = std::max(breadth, across(axis, item.min));
    }
    return axis == Axis::Horizontal ? Size{length, breadth} : Size{breadth, length};
}

std::vector<Rect> boxArrange(Axis axis, std::span<const BoxItem> items, Rect area, float gap)
{
    const Size need = boxMinSize(axis, items, gap);
    const float extent = axis == Axis::Horizontal ? area.width : area.height;
    const float breadth = axis == Axis::Horizontal ? area.height : area.width;
    const auto spacers = std::count_if(items.begin(), items.end(),
                                       [](const BoxItem& i) { return i.visible && i.spacer; });
    // Clamped at zero: in too small an area spacers vanish, while the other children keep their
    // minimum and run past the end.
    const float leftover = std::max(0.0f, extent - along(axis, need));
    const float share = spacers > 0 ? leftover / static_cast<float>(spacers) : 0.0f;

    // One rect per item, so indices match the input even for skipped invisible children.
    std::vector<Rect> rects(items.size(), Rect{area.x, area.y, 0, 0});
    float pos = 0;
    bool gapDue = false;  // a non-spacer was placed and wants a gap before the next one
    for (size_t i = 0; i < items.size(); ++i) {
        const BoxItem& item = items[i];
        if (!item.visible)
            continue;
        float length = share;
        if (!item.spacer) {
            // A gap waits until the next non-spacer, so it falls after any spacer between.
            // Minimums 20 and 30 around a spacer, gap 4, extent 100: the spacer gets 46 at 20, the
            // last child starts at 70.
            if (gapDue)
                pos += gap;
            length = along(axis, item.min);
        }
        if (axis == Axis::Horizontal)
            rects[i] = Rect{area.x + pos, area.y, length, breadth};
        else
            rects[i] = Rect{area.x, area.y + pos, breadth, length};
        pos += length;
        if (!item.spacer)
            gapDue = true;
    }
    return rects;
}

}  // namespace lark::detail
