// How a window answered a key or a click, from the changes the runner saw
// after it: when the pixels first differed, and how fast an animation ran.
#pragma once

#include "frame_match.h"

#include <optional>
#include <vector>

namespace bench {

// A damage notification after the input, as the matcher needs it.
struct SeenChange {
    double ms = 0;  // when it reached the runner, after the input was sent
    // It was read while a capture waited for its reply: `ms` is only an
    // upper bound.
    bool duringCapture = false;
    // The window captured right after it, or null where a later change came
    // in before the capture could be asked for (that capture shows both).
    const Image* image = nullptr;
};

struct Response {
    double ms = 0;
    bool upperBound = false;  // the change was read during a capture
    int unchangedBefore = 0;  // changes before it whose captures equalled `before`
};

// The first change whose pixels differ from `before`. A capture shows every
// change since the previous capture, so when it first differs the answer is
// the earliest of those changes: the one that came first after the last
// capture that still equalled `before`. nullopt when no capture differs.
std::optional<Response> firstDifferingChange(const Image& before, const std::vector<SeenChange>& changes);

// Frames a second of an animation whose frames were seen at `times` (seconds,
// ascending): the intervals between the first and the last frame over the
// time they span; 0 for fewer than two frames.
double frameRate(const std::vector<double>& times);

}  // namespace bench
