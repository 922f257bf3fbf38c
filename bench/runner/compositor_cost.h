// The compositor's cost of a window, read net of the compositor's own idle
// floor: what it spends with the window open beyond what it spends alone.
#pragma once

#include "statistics.h"

namespace bench {

// Per round, the compositor's CPU per tick of the window's clock, net of
// its floor: (its CPU with the window open - its CPU with no window in the
// same round, both in ms per s) / the window's ticks per second; in ms. The
// rounds pair by their place; a round that lacks either figure has none,
// and with no ticks no round has one. A negative difference is kept: the
// floor moves from run to run, and a window that costs less than that
// movement shows as it was measured.
PerRound netPerTick(const PerRound& withWindow, const PerRound& alone, double ticksPerSecond);

}  // namespace bench
