/*
 * Packs entries with one cursor on the current shelf: place() moves it on, and restart() sends it
 * back to the origin. After a nullopt from place(), restartSize() only works out a size; nothing
 * is emptied until restart() is called with it.
 */
#include "draw/atlas_packer.h"

#include <algorithm>

namespace lark::detail {

AtlasPacker::AtlasPacker(int size, int maxSize, int reserved)
    : size_(size), maxSize_(std::max(size, maxSize)), reserved_(reserved)
{
    restart(size);
}

std::optional<AtlasSpot> AtlasPacker::place(int width, int height)
{
    if (width <= 0 || height <= 0)
        return AtlasSpot{};
    // A texel of space right of and below each entry keeps neighbours out
    // of each other's edge samples.
    int x = shelfX_, y = shelfY_, shelfHeight = shelfHeight_;
    if (x + width + 1 > size_) {
        x = 0;
        y += shelfHeight + 1;
        shelfHeight = 0;
    }
    if (width + 1 > size_ || y + height + 1 > size_)
        return std::nullopt;  // nothing changes: a smaller entry may still fit
    shelfX_ = x + width + 1;
    shelfY_ = y;
    shelfHeight_ = std::max(shelfHeight, height);
    ++entries_;
    return AtlasSpot{x, y};
}

bool AtlasPacker::emptyHolds(int size, int width, int height) const
{
    // The trial packer places the reserved square too. With none reserved, a side of 64 holds an
    // entry of at most 63, because of the spacing.
    AtlasPacker empty(size, size, reserved_);
    return empty.place(width, height).has_value();
}

std::optional<int> AtlasPacker::restartSize(int width, int height) const
{
    for (int size = earlierEntries_ > 0 ? size_ : 2 * size_;; size *= 2) {
        const int capped = std::min(size, maxSize_);
        if (emptyHolds(capped, width, height))
            return capped;
        if (capped == maxSize_)
            return std::nullopt;
    }
}

void AtlasPacker::restart(int size)
{
    size_ = std::clamp(size, 1, maxSize_);
    shelfX_ = shelfY_ = shelfHeight_ = 0;
    if (reserved_ > 0)
        place(reserved_, reserved_);
    // Zeroed after place(), which counted the reserved square; otherwise restartSize() could take
    // it for an earlier frame's entry and not double.
    entries_ = earlierEntries_ = 0;
}

}  // namespace lark::detail
