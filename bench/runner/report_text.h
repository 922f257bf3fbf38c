// What the report's parts share: Markdown rows, numbers as text, and the
// figures of a run as the tables take them.
#pragma once

#include "one_run.h"
#include "statistics.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// One figure of a run; nullopt where the run does not have it.
using Figure = std::function<std::optional<double>(const RunFigures&)>;

// The figure of each run, in round order; nullopt for a failed run.
PerRound perRound(const std::vector<RunFigures>& runs, const Figure& figure);
// The median of the values present; nullopt when none is.
std::optional<double> medianOf(const PerRound& values);

// One number in a printf format; `none` when there is no number.
std::string format(const char* fmt, std::optional<double> v, const char* none = "n/a");
// One Markdown table row.
std::string row(const std::vector<std::string>& cells);
// A table's head: the titles, then the alignment row ("---" or "---:").
std::string head(const std::vector<std::string>& titles, const std::vector<bool>& rightAligned);

namespace figure {
std::optional<double> startupMs(const RunFigures& r);
std::optional<double> rssMiB(const RunFigures& r);
std::optional<double> pssMiB(const RunFigures& r);
std::optional<double> idleCpu(const RunFigures& r);        // ms per s
std::optional<double> idleWakeups(const RunFigures& r);    // per s
std::optional<double> idleFrames(const RunFigures& r);     // per s
std::optional<double> threadCount(const RunFigures& r);    // threads seen while idle
std::optional<double> tabMedianMs(const RunFigures& r);    // of the round's Tabs
std::optional<double> tapFrames(const RunFigures& r);
std::optional<double> tapFps(const RunFigures& r);
}  // namespace figure

// Every Tab of every run, pooled.
std::vector<double> allTabs(const std::vector<RunFigures>& runs);

}  // namespace bench
