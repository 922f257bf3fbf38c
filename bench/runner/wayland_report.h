// The Wayland rounds' result as Markdown: sway's cost per clock tick of
// each window net of its own floor, as ratios and side by side per scale,
// the clients' own idle cost, every round, and what each figure counts.
#pragma once

#include "machine.h"
#include "wayland_programs.h"
#include "wayland_run.h"

#include <array>
#include <string>
#include <vector>

namespace bench {

struct WaylandReportInput {
    Machine machine;
    std::string sway;          // its version
    int outputWidth = 0;       // in layout coordinates
    int outputHeight = 0;
    int rounds = 0;
    double idleSeconds = 0;    // each run's idle window
    double settleSeconds = 0;  // from the window's arrival to that window
    double loadAtStart = 0;    // the machine's load average over a minute
    double loadAtEnd = 0;
    // The client of each program ("" for sway alone and for one left out).
    std::array<std::string, kWaylandPrograms.size()> paths;
    std::array<bool, kWaylandPrograms.size()> included{};
    // runs[program][scale]: one per round, in round order.
    std::array<std::array<std::vector<WaylandFigures>, kWaylandScales.size()>, kWaylandPrograms.size()> runs;
};

std::string waylandMarkdownReport(const WaylandReportInput& input);

}  // namespace bench
