// The shell's frame trace (LARK_TRACE) as the runner reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// "lark: frame <n> layout=<0|1> ... request-to-present=<ms>ms", where "..."
// stands for the shell's other fields (name=value each, in any order, the
// timings among them), which the runner does not need.
struct TraceFrame {
    unsigned long number = 0;
    bool layout = false;
    double requestToPresentMs = 0;
};

// One line without its newline; nullopt for any other line.
std::optional<TraceFrame> parseTraceLine(std::string_view line);

// The frame lines among the complete lines of `text` (a trailing line without
// its newline is left out: it may still be arriving).
std::vector<TraceFrame> traceFrames(const std::string& text);

// Damage events closer together than this belong to one frame.
constexpr double kFrameGapSeconds = 0.004;

// Groups event times (seconds, ascending) into frames: an event more than
// `gap` seconds after the previous one starts a new frame. Returns each
// frame's first time.
std::vector<double> coalesceFrames(const std::vector<double>& times, double gap);

}  // namespace bench
