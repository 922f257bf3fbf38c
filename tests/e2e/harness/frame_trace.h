// The shell's frame trace (LARK_TRACE) as the tests read it from the
// program's standard error: "lark: frame <n> ... damage=<what>", where what
// is "whole" or the damaged rectangles, "WxH+X+Y" each, comma-separated.
#pragma once

#include "image.h"
#include "process.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct TraceFrame {
    unsigned long number = 0;
    std::string damage;
    bool whole() const { return damage == "whole"; }
    // The damaged rectangles, in frame pixels; none for a whole frame.
    std::vector<Rect> rects() const;
};

// The frame lines among the complete lines of `err`.
std::vector<TraceFrame> traceFrames(const std::string& err);

// The number of the last frame in `err`; 0 before the first.
unsigned long lastTraceFrame(const std::string& err);

// Waits until `program` has traced a frame numbered after `after` for which
// `wanted` holds; that frame, or nullopt at the deadline.
std::optional<TraceFrame> waitForTraceFrame(testsupport::Process& program, unsigned long after,
                                            const std::function<bool(const TraceFrame&)>& wanted,
                                            std::chrono::milliseconds deadline);

}  // namespace e2e
