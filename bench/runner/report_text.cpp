/*
 * Takes single figures from runs, gathers them per round and turns numbers into Markdown table
 * text. perRound applies one of the functions in `figure` to each run, medianOf drops the gaps,
 * and format prints the result or a substitute text. A missing value travels through these steps
 * as nullopt, so a failed run never counts as zero.
 */
#include "report_text.h"

#include <cstdio>

namespace bench {

PerRound perRound(const std::vector<RunFigures>& runs, const Figure& figure)
{
    PerRound out;
    // A failed run keeps its place, so index i still means the same round when two lists are
    // compared.
    for (const RunFigures& r : runs)
        out.push_back(r.ok ? figure(r) : std::nullopt);
    return out;
}

std::optional<double> medianOf(const PerRound& values)
{
    std::vector<double> present;
    for (const auto& v : values) {
        if (v)
            present.push_back(*v);
    }
    if (present.empty())
        return std::nullopt;
    return median(present);
}

std::string format(const char* fmt, std::optional<double> v, const char* none)
{
    if (!v)
        return none;
    // fmt must consume exactly one double; text beyond 63 characters is cut off.
    char s[64];
    std::snprintf(s, sizeof s, fmt, *v);
    return s;
}

std::string row(const std::vector<std::string>& cells)
{
    std::string line = "|";
    for (const std::string& c : cells)
        line += " " + c + " |";
    return line + "\n";
}

std::string head(const std::vector<std::string>& titles, const std::vector<bool>& rightAligned)
{
    std::vector<std::string> rule;
    // A column without an alignment flag falls back to "---".
    for (std::size_t i = 0; i < titles.size(); ++i)
        rule.push_back(i < rightAligned.size() && rightAligned[i] ? "---:" : "---");
    return row(titles) + row(rule);
}

namespace figure {

std::optional<double> startupMs(const RunFigures& r)
{
    return r.startupMs;
}

std::optional<double> rssMiB(const RunFigures& r)
{
    return static_cast<double>(r.rssKb) / 1024;
}

std::optional<double> pssMiB(const RunFigures& r)
{
    return static_cast<double>(r.pssKb) / 1024;
}

std::optional<double> idleCpu(const RunFigures& r)
{
    return r.cpuMsPerSecond;
}

std::optional<double> idleWakeups(const RunFigures& r)
{
    return r.wakeupsPerSecond;
}

std::optional<double> idleFrames(const RunFigures& r)
{
    return r.framesPerSecond;
}

std::optional<double> threadCount(const RunFigures& r)
{
    int n = 0;
    // One entry can stand for several threads, so entries of 1 and 4 give 5.
    for (const ThreadRates& t : r.threads)
        n += t.threads;
    return n;
}

std::optional<double> tabMedianMs(const RunFigures& r)
{
    if (r.tabMs.empty())
        return std::nullopt;
    return median(r.tabMs);
}

std::optional<double> tapFrames(const RunFigures& r)
{
    if (!r.tapped)
        return std::nullopt;
    return r.tapFrames;
}

std::optional<double> tapFps(const RunFigures& r)
{
    // A rate needs the interval between at least two frames.
    if (!r.tapped || r.tapFrames < 2)
        return std::nullopt;
    return r.tapFps;
}

}  // namespace figure

std::vector<double> allTabs(const std::vector<RunFigures>& runs)
{
    std::vector<double> all;
    for (const RunFigures& r : runs) {
        if (r.ok)
            all.insert(all.end(), r.tabMs.begin(), r.tabMs.end());
    }
    return all;
}

}  // namespace bench
