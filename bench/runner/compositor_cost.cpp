/*
 * Subtracts two per-round series place by place; the result is as long as withWindow, and rounds
 * beyond the end of alone stay without a value.
 */
#include "compositor_cost.h"

#include <algorithm>

namespace bench {

PerRound netPerTick(const PerRound& withWindow, const PerRound& alone, double ticksPerSecond)
{
    PerRound out(withWindow.size());
    if (ticksPerSecond <= 0)
        return out;
    for (std::size_t i = 0; i < std::min(withWindow.size(), alone.size()); ++i) {
        if (withWindow[i] && alone[i])
            out[i] = (*withWindow[i] - *alone[i]) / ticksPerSecond;
    }
    return out;
}

}  // namespace bench
