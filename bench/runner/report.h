// The runner's result as Markdown: the targets, a table per scale of the
// programs side by side, the wake-ups per thread, the figures of every round
// and what each figure counts.
#pragma once

#include "contenders.h"
#include "machine.h"
#include "one_run.h"

#include <array>
#include <string>
#include <vector>

namespace bench {

struct ReportInput {
    Machine machine;
    std::string gl;      // renderer and version
    std::string screen;  // the X server's screen, e.g. "2560x1600x24"
    int rounds = 0;
    int tabs = 0;              // Tab presses per run
    double idleSeconds = 0;    // the idle window of each run
    // runs[contender][scale]: one per round, in round order; empty for a
    // program that was not built.
    std::array<std::array<std::vector<RunFigures>, kScales.size()>, kContenders.size()> runs;
    // Brimlark's clock-latency rounds per scale.
    std::array<std::vector<RunFigures>, kScales.size()> traced;
    // With --a11y: Brimlark at scale 1 on a session bus with the
    // accessibility bus, accessibility off and on; empty without it.
    std::vector<RunFigures> a11yOff;
    std::vector<RunFigures> a11yOn;
};

std::string markdownReport(const ReportInput& input);

// The report's later parts (report_rounds.cpp).
std::string threadSection(const ReportInput& in);
std::string roundsSection(const ReportInput& in);
std::string tracedSection(const ReportInput& in);
std::string accessibilitySection(const ReportInput& in);

}  // namespace bench
