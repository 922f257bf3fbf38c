#include "plan.h"

#include <optional>
#include <random>

namespace soak {

namespace {

// The shortest walk of the focus from `from` (none: nullopt) to `to` on the
// ring of buttons: Tabs forward (positive) or Shift+Tabs back (negative).
int walk(std::optional<int> from, int to)
{
    const int n = layout::kTargetCount;
    if (!from)
        return to + 1 <= n - to ? to + 1 : -(n - to);  // Tab lands on the first, Shift+Tab on the last
    const int forward = (to - *from + n) % n;
    return forward <= n / 2 ? forward : forward - n;
}

}  // namespace

std::vector<Action> makePlan(int count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> button(0, layout::kTargetCount - 1);
    std::bernoulli_distribution byKey(0.5);
    std::vector<Action> plan;
    plan.reserve(static_cast<std::size_t>(count));
    std::optional<int> focus;
    for (int i = 0; i < count; ++i) {
        Action a;
        const int target = button(random);
        a.target = static_cast<layout::Target>(target);
        a.byKey = byKey(random);
        if (a.byKey) {
            a.tabs = walk(focus, target);
            focus = target;
        }
        plan.push_back(a);
    }
    return plan;
}

void addLines(Lines& lines, const Action& action)
{
    if (layout::isToolbar(action.target)) {
        lines.err += layout::tapLine(action.target);
        ++lines.errLines;
    } else {
        lines.out += layout::tapLine(action.target);
        ++lines.outLines;
    }
}

}  // namespace soak
