// Where the glyph atlas puts each entry, and when and at what size it begins
// again: shelves filled left to right, top to bottom, with a texel of space
// right of and below each entry. Bookkeeping only, no GL, so that it can be
// tested without a display; the renderer (drawing thread) owns the texture.
//
//   event                               what happens
//   entry fits in the space left        placed; nothing else changes
//   full, with entries of earlier       begin again at the same size: the
//   frames                              earlier frames' entries go
//   full of this frame's entries only   begin again at twice the size: this
//                                       frame alone needs more room
//   entry larger than an empty atlas    begin again at the smallest power of
//                                       two that holds it
//   entry larger than maxSize allows    never placed
#pragma once

#include <optional>

namespace lark::detail {

// The top-left texel of a placed entry.
struct AtlasSpot {
    int x = 0;
    int y = 0;
    friend bool operator==(const AtlasSpot&, const AtlasSpot&) = default;
};

class AtlasPacker {
public:
    // An empty square atlas of `size` texels a side that may grow to
    // `maxSize` (both powers of two in practice; size <= maxSize). Every
    // restart places a reserved square of `reserved` texels at the origin
    // first (0 for none).
    AtlasPacker(int size, int maxSize, int reserved = 0);

    int size() const { return size_; }
    int maxSize() const { return maxSize_; }

    // Places a width x height entry in the space left; nullopt when it does
    // not fit there. An empty entry (zero width or height) takes no space
    // and is always at the origin.
    std::optional<AtlasSpot> place(int width, int height);

    // The size at which to begin again so that a width x height entry fits
    // (see the table above); nullopt when no size up to maxSize holds it.
    std::optional<int> restartSize(int width, int height) const;
    // Empties the atlas at `size`: every earlier entry is gone and its texels
    // may be overwritten.
    void restart(int size);
    // A new frame begins: what the atlas holds now is earlier frames'.
    void beginFrame() { earlierEntries_ = entries_; }

private:
    // Whether an empty atlas of `size` holds a width x height entry.
    bool emptyHolds(int size, int width, int height) const;

    int size_;
    int maxSize_;
    int reserved_;
    int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
    int entries_ = 0;         // placed since the last restart, the reserved square aside
    int earlierEntries_ = 0;  // of those, placed before this frame began
};

}  // namespace lark::detail
