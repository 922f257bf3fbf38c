// The soak's script of actions: a seeded, pseudo-random mix of pointer taps
// and Space presses over the seven buttons, the keys that walk the focus to
// each Space's button, and the lines the client must write for them.
#pragma once

#include "layout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace soak {

struct Action {
    layout::Target target;
    bool byKey = false;  // Space on the focused button; else a pointer tap
    // For a Space: Tab presses (positive) or Shift+Tab presses (negative)
    // that bring the focus to `target` first.
    int tabs = 0;
};

// `count` actions drawn from `seed`; each button is as likely as any other,
// and a pointer tap as likely as a Space. The focus starts on no button and
// only the Tabs of the plan move it (pointer taps never focus).
std::vector<Action> makePlan(int count, std::uint32_t seed);

// The lines `actions` write: Download lines to standard output, toolbar
// lines to standard error, each in the order of the actions.
struct Lines {
    std::string out;
    std::string err;
    int outLines = 0;
    int errLines = 0;
};
void addLines(Lines& lines, const Action& action);

}  // namespace soak
