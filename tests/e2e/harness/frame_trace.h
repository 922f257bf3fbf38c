// The shell's frame trace (LARK_TRACE) as the tests read it from the
// program's standard error: "lark: frame <n> ... damage=<what>", where what
// is "whole" or the damaged rectangles, "WxH+X+Y" each, comma-separated.
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct TraceFrame {
    unsigned long number = 0;
    std::string damage;
    bool whole() const { return damage == "whole"; }
};

// The frame lines among the complete lines of `err`.
std::vector<TraceFrame> traceFrames(const std::string& err);

// The number of the last frame in `err`; 0 before the first.
unsigned long lastTraceFrame(const std::string& err);

}  // namespace e2e
