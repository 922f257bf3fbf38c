// One run under a headless sway of its own: sway with no window, or sway
// with one client's window, idle; what sway and the client spend meanwhile,
// measured from outside through /proc.
#pragma once

#include "sway_tree.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace bench {

struct WaylandSetup {
    std::string program;  // the client to start; empty for sway alone
    // Environment changes for the client on top of the runner's defaults (a
    // value sets, nullopt removes).
    std::map<std::string, std::optional<std::string>> env;
    double scale = 1;  // the output's
    int outputWidth = 1280, outputHeight = 1024;  // in layout coordinates
    // From the window's arrival in sway's tree (or sway's start, alone) to
    // the idle window: start-up's frames and a few ticks are over by then.
    std::chrono::milliseconds settle{3000};
    std::chrono::milliseconds idleFor{10000};
};

struct WaylandFigures {
    bool ok = false;
    std::string problem;  // why the figures are missing, when !ok

    double seconds = 0;      // the idle window's length
    double loadAverage = 0;  // the machine's over the last minute, at its start
    // sway over the idle window: all its threads' time on a CPU (schedstat,
    // in ns), their voluntary context switches, and utime + stime of its
    // stat file (counted in clock ticks: a check, too coarse to read alone).
    double swayCpuMsPerSecond = 0;
    double swayWakeupsPerSecond = 0;
    double swayStatMsPerSecond = 0;
    // The client's threads over the same window; zero for sway alone.
    double clientCpuMsPerSecond = 0;
    double clientWakeupsPerSecond = 0;
    int clientThreads = 0;
    SwayView view;  // the client's window as sway's tree has it

    std::string clientExit;  // after SIGTERM; empty for sway alone
    std::string swayExit;
};

// Starts sway, the client (where there is one) and waits for its window,
// settles, then samples both every 250 ms over the idle window, which
// opens half-way between two seconds of the wall clock so that a clock
// that ticks on the second does so exactly idleFor / 1 s times inside it.
WaylandFigures measureWaylandRun(const WaylandSetup& setup);

// Starts the client under a sway of its own, waits for its window and ends
// both, measuring nothing: the file cache then holds the client's
// libraries.
void warmUpWayland(const WaylandSetup& setup);

}  // namespace bench
