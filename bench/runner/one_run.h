// One run of a program under the runner's X server, measured from outside:
// start-up, memory and idle cost, or (with the frame trace on) the clock's
// latency.
#pragma once

#include "idle_account.h"
#include "window_watch.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct RunSetup {
    std::string program;  // path of the program to start
    std::string display;  // e.g. ":5"
    // Environment changes on top of the runner's defaults (a value sets,
    // nullopt removes), e.g. a session bus for the accessibility rounds.
    std::map<std::string, std::optional<std::string>> env;
};

struct RunFigures {
    bool ok = false;
    std::string problem;  // why the figures are missing, when !ok

    // From just before the program is started to the arrival of the damage
    // event of its first complete frame.
    double startupMs = 0;
    int startupFrame = 0;       // that frame's place among the window's changes, from 1
    bool startupUpperBound = false;  // the event was read during a capture
    long rssKb = 0;             // VmRSS, 3 s after that frame
    long pssKb = 0;             // Pss, at the same time
    // Over the idle window that follows.
    double cpuMsPerSecond = 0;    // run time of all threads
    double wakeupsPerSecond = 0;  // voluntary context switches of all threads
    double framesPerSecond = 0;   // damage events, coalesced per frame
    IdleTotals idle;

    // Trace runs: request-to-present of the clock frames, and the frame
    // counts of the damage events and of the trace over the same window.
    std::vector<double> clockLatencyMs;
    int damageFrames = 0;
    int tracedFrames = 0;

    std::string exitStatus;  // after SIGTERM; "exit 0" when it ended cleanly
};

// Start-up, memory 3 s after the first complete frame, then 10 s idle.
RunFigures measureStartupAndIdle(WindowWatch& watch, const RunSetup& setup);

// With LARK_TRACE=1: the clock frames over 10 s after start-up.
RunFigures measureClockLatency(WindowWatch& watch, const RunSetup& setup);

}  // namespace bench
