// One run of a program under the runner's X server, measured from outside:
// start-up, memory, idle cost and, for a window with buttons, how fast Tab
// shows and what a click draws; or (with the frame trace on) the clock's
// latency.
#pragma once

#include "idle_account.h"
#include "thread_rates.h"
#include "window_watch.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct RunSetup {
    std::string program;  // path of the program to start
    std::string display;  // e.g. ":5"
    // Environment changes on top of the runner's defaults (a value sets,
    // nullopt removes): the scale, a toolkit's settings, a session bus.
    std::map<std::string, std::optional<std::string>> env;
    int scale = 1;  // the window's scale: distances in its pixels grow with it
    std::chrono::milliseconds idleFor{10000};
    int tabs = 0;      // Tab presses to time; 0 for a window without buttons
    bool tap = false;  // click Refresh and count the frames that follow
    // Where the pointer waits, on the screen but off the window.
    int parkX = 0, parkY = 0;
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
    std::vector<ThreadRates> threads;  // the same per thread name

    // Tab to changed pixels: from sending each Tab to the damage event of
    // the first capture that differs from the window before it.
    std::vector<double> tabMs;
    int tabsMissed = 0;      // pressed, but no capture differed in time
    int tabsUpperBound = 0;  // timed by an event read during a capture
    std::string tabProblem;  // why fewer Tabs were pressed than asked for
    // A click on Refresh: the frames from the click until the window is
    // still again, and their rate.
    bool tapped = false;
    int tapFrames = 0;
    double tapSpanMs = 0;  // first to last of those frames
    double tapFps = 0;
    std::string tapProblem;

    // Trace runs: request-to-present of the clock frames, and the frame
    // counts of the damage events and of the trace over the same window.
    std::vector<double> clockLatencyMs;
    int damageFrames = 0;
    int tracedFrames = 0;

    std::string exitStatus;  // after SIGTERM; "exit 0" when it ended cleanly
};

// Start-up, memory 3 s after the first complete frame, then `idleFor` idle,
// then the Tab presses and the click the setup asks for.
RunFigures measureRun(WindowWatch& watch, const RunSetup& setup);

// Starts the program, waits for its window's first change and ends it,
// measuring nothing: the file cache holds its libraries afterwards, and a
// toolkit finds on the X server what it leaves there for the next program
// (GTK 3 stores the GL visuals it probed on the root window).
void warmUp(WindowWatch& watch, const RunSetup& setup);

// With LARK_TRACE=1: the clock frames over `idleFor` after start-up.
RunFigures measureClockLatency(WindowWatch& watch, const RunSetup& setup);

}  // namespace bench
