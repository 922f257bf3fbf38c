// Box layout: measure (minimum size up the tree), then arrange (positions
// down). One implementation serves rows and columns, parameterised by axis.
#pragma once

#include "widgets/geometry.h"

#include <span>
#include <vector>

namespace lark::detail {

enum class Axis { Horizontal, Vertical };

// What a box knows of one child.
struct BoxItem {
    Size min;              // the child's minimum size
    bool spacer = false;   // expands along the box, no minimum, never drawn
    bool visible = true;   // invisible children take no part at all
};

// The box's minimum size: the non-spacer children's minimum extents along the
// axis plus one gap between each two of them, by the largest minimum extent
// across.
Size boxMinSize(Axis axis, std::span<const BoxItem> items, float gap);

// Each child's rect inside `area`, in order (invisible children get an empty
// rect at the area's origin). Children go from the start, a gap after each
// non-spacer that another non-spacer follows; each gets its minimum extent
// along the axis and the full extent across. The space left over is shared
// equally by the spacers; without a spacer it stays empty after the last
// child.
std::vector<Rect> boxArrange(Axis axis, std::span<const BoxItem> items, Rect area, float gap);

}  // namespace lark::detail
