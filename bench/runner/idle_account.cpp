#include "idle_account.h"

#include <algorithm>

namespace bench {

void IdleAccount::start(const std::vector<TaskSample>& sample)
{
    threads_.clear();
    lastTids_.clear();
    for (const TaskSample& t : sample) {
        threads_[t.tid] = {t, t, false};
        lastTids_.push_back(t.tid);
    }
}

void IdleAccount::add(const std::vector<TaskSample>& sample)
{
    lastTids_.clear();
    for (const TaskSample& t : sample) {
        auto it = threads_.find(t.tid);
        if (it == threads_.end())
            threads_[t.tid] = {TaskSample{t.tid, 0, 0}, t, true};
        else
            it->second.last = t;
        lastTids_.push_back(t.tid);
    }
}

IdleTotals IdleAccount::totals() const
{
    IdleTotals out;
    for (const auto& [tid, seen] : threads_) {
        // Counters only grow; a smaller value means the thread id was reused.
        if (seen.last.runNs >= seen.base.runNs)
            out.runNs += seen.last.runNs - seen.base.runNs;
        if (seen.last.voluntarySwitches >= seen.base.voluntarySwitches)
            out.voluntarySwitches += seen.last.voluntarySwitches - seen.base.voluntarySwitches;
        if (seen.startedInside)
            ++out.threadsStarted;
        if (std::find(lastTids_.begin(), lastTids_.end(), tid) == lastTids_.end())
            ++out.threadsEnded;
    }
    return out;
}

}  // namespace bench
