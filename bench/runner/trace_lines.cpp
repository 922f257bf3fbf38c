/*
 * Picks the shell's frame lines out of a text and turns them into numbers, and separately groups
 * event times into frames. traceFrames cuts the text at newlines and hands each piece to
 * parseTraceLine, which refuses a line as soon as one part does not fit.
 */
#include "trace_lines.h"

#include <cstdlib>
#include <string>

namespace bench {

namespace {

// The number `text` holds entirely; nullopt for anything else.
std::optional<double> number(std::string_view text)
{
    if (text.empty() || text.size() > 30)
        return std::nullopt;
    // strtod needs a terminating null, which a string_view does not promise, hence the copy.
    const std::string copy(text);
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);
    // The whole text must be consumed: "12x" stops after 12 and is refused.
    if (end != copy.c_str() + copy.size())
        return std::nullopt;
    return v;
}

}  // namespace

std::optional<TraceFrame> parseTraceLine(std::string_view line)
{
    constexpr std::string_view kPrefix = "lark: frame ";
    if (line.substr(0, kPrefix.size()) != kPrefix)
        return std::nullopt;
    line.remove_prefix(kPrefix.size());
    std::optional<double> frame, layout, latency;
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        const std::string_view word = line.substr(0, space);
        // Without the npos case, npos + 1 would wrap to 0 and the loop would read the same word
        // forever. Two spaces in a row give an empty word, which is refused below.
        line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        if (!frame) {
            frame = number(word);
            if (!frame)
                return std::nullopt;
            continue;
        }
        const std::size_t eq = word.find('=');
        if (eq == std::string_view::npos || eq == 0)
            return std::nullopt;  // not a field: some other line
        // Fields are found by name; those the runner does not read may hold
        // anything, and new ones may come.
        const std::string_view key = word.substr(0, eq), value = word.substr(eq + 1);
        if (key == "layout") {
            layout = number(value);
            if (!layout)
                return std::nullopt;
        } else if (key == "request-to-present") {
            // At least one character must precede the unit, so "3.2ms" gives 3.2 and a bare "ms"
            // is refused.
            if (value.size() < 3 || value.substr(value.size() - 2) != "ms")
                return std::nullopt;
            latency = number(value.substr(0, value.size() - 2));
            if (!latency)
                return std::nullopt;
        }
    }
    // All three values must have been found; a frame number such as 12.5 fails because it
    // truncates to 12.
    if (!frame || *frame < 0 || *frame != static_cast<double>(static_cast<unsigned long>(*frame)) ||
        !layout || (*layout != 0 && *layout != 1) || !latency)
        return std::nullopt;
    return TraceFrame{static_cast<unsigned long>(*frame), *layout == 1, *latency};
}

std::vector<TraceFrame> traceFrames(const std::string& text)
{
    std::vector<TraceFrame> frames;
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        if (auto f = parseTraceLine(std::string_view(text).substr(start, nl - start)))
            frames.push_back(*f);
        start = nl + 1;
    }
    return frames;
}

std::vector<double> coalesceFrames(const std::vector<double>& times, double gap)
{
    std::vector<double> frames;
    double previous = 0;
    for (double t : times) {
        if (frames.empty() || t - previous > gap)
            frames.push_back(t);
        // The gap runs from the previous event, not from the frame's start: with a gap of 0.004,
        // times 0, 0.003, 0.006 and 0.020 give frames at 0 and 0.020.
        previous = t;
    }
    return frames;
}

}  // namespace bench
