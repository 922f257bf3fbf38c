/*
 * Reads the frame trace back out of a program's stderr text. traceFrames() parses the text,
 * lastTraceFrame() gives a number to use as a mark, and waitForTraceFrame() waits for a suitable
 * frame numbered above such a mark.
 */
#include "frame_trace.h"

#include <cstdio>
#include <sstream>

namespace e2e {

std::vector<Rect> TraceFrame::rects() const
{
    std::vector<Rect> out;
    std::istringstream parts(damage);
    for (std::string part; std::getline(parts, part, ',');) {
        Rect r;
        // "8x6+10+20" is 8 wide and 6 high at (10, 20); a part without all four numbers is
        // skipped.
        if (std::sscanf(part.c_str(), "%dx%d+%d+%d", &r.width, &r.height, &r.x, &r.y) == 4)
            out.push_back(r);
    }
    return out;
}

std::vector<TraceFrame> traceFrames(const std::string& err)
{
    std::vector<TraceFrame> frames;
    // Drops a last line still being written. With no newline at all, npos + 1 wraps to 0 and
    // nothing is parsed.
    std::istringstream lines(err.substr(0, err.rfind('\n') + 1));
    for (std::string line; std::getline(lines, line);) {
        TraceFrame frame;
        if (std::sscanf(line.c_str(), "lark: frame %lu", &frame.number) != 1)
            continue;
        if (const auto at = line.find(" damage="); at != std::string::npos) {
            // Skips the 8 characters of " damage="; the value runs to the next space or the line's
            // end.
            const auto begin = at + 8;
            frame.damage = line.substr(begin, line.find(' ', begin) - begin);
        }
        frames.push_back(frame);
    }
    return frames;
}

unsigned long lastTraceFrame(const std::string& err)
{
    const auto frames = traceFrames(err);
    return frames.empty() ? 0 : frames.back().number;
}

std::optional<TraceFrame> waitForTraceFrame(testsupport::Process& program, unsigned long after,
                                            const std::function<bool(const TraceFrame&)>& wanted,
                                            std::chrono::milliseconds deadline)
{
    std::optional<TraceFrame> found;
    program.waitForErr(
        [&](const std::string& err) {
            for (const TraceFrame& f : traceFrames(err)) {
                if (f.number > after && wanted(f)) {
                    found = f;
                    return true;
                }
            }
            return false;
        },
        deadline);
    // Still empty if the deadline passed without a match.
    return found;
}

}  // namespace e2e
