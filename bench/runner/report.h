// The runner's result as Markdown: the summary table against the targets,
// the figures of every round and what each figure counts.
#pragma once

#include "machine.h"
#include "one_run.h"

#include <string>
#include <vector>

namespace bench {

struct ReportInput {
    Machine machine;
    std::string gl;  // renderer and version
    int rounds = 0;
    std::vector<RunFigures> client;    // start-up and idle rounds
    std::vector<RunFigures> baseline;  // the same, interleaved with the client's
    std::vector<RunFigures> traced;    // the client's clock-latency rounds
    // With --a11y: the client on a session bus with the accessibility bus,
    // accessibility off and on; empty without it.
    std::vector<RunFigures> a11yOff;
    std::vector<RunFigures> a11yOn;
};

std::string markdownReport(const ReportInput& input);

}  // namespace bench
