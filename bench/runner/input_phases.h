// The input phases of a run, after its idle window: Tab presses timed to
// changed pixels, and a click on Refresh whose frames are counted. Each
// input goes out right after a clock frame was seen, so that no tick of the
// clock lands in what is measured.
#pragma once

#include "one_run.h"
#include "process.h"
#include "x_input.h"

namespace bench {

// Presses Tab setup.tabs times and adds the results to `out`.
void measureTabs(WindowWatch& watch, XInput& input, const RunSetup& setup, RunFigures& out);

// Clicks Refresh, counts the frames until the window is still again, and
// checks that the program wrote "Refresh" for it.
void measureTap(WindowWatch& watch, XInput& input, testsupport::Process& program, const RunSetup& setup,
                RunFigures& out);

}  // namespace bench
