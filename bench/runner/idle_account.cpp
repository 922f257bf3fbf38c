/*
 * Keeps the first and the latest sample of each thread, keyed by thread id, and takes the
 * difference as its work in the window. start discards earlier state and comes before add; totals
 * and byThread only read, so they can be called between samples. A thread missing from a later
 * sample keeps its entry, which is how its work still counts.
 */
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
        // A base of zero makes the later subtraction yield the whole of the last value.
        if (it == threads_.end())
            threads_[t.tid] = {TaskSample{t.tid, 0, 0, t.name, t.main}, t, true};
        else
            it->second.last = t;
        lastTids_.push_back(t.tid);
    }
}

IdleAccount::Done IdleAccount::Seen::done() const
{
    // Counters only grow; a smaller value means the thread id was reused.
    Done d;
    // The counters are unsigned, so a plain subtraction would wrap: 500 to 800 gives 300, but 500
    // to 120 leaves 0. Each counter is checked on its own.
    if (last.runNs >= base.runNs)
        d.runNs = last.runNs - base.runNs;
    if (last.voluntarySwitches >= base.voluntarySwitches)
        d.voluntarySwitches = last.voluntarySwitches - base.voluntarySwitches;
    return d;
}

IdleTotals IdleAccount::totals() const
{
    IdleTotals out;
    for (const auto& [tid, seen] : threads_) {
        const Done d = seen.done();
        out.runNs += d.runNs;
        out.voluntarySwitches += d.voluntarySwitches;
        if (seen.startedInside)
            ++out.threadsStarted;
        if (std::find(lastTids_.begin(), lastTids_.end(), tid) == lastTids_.end())
            ++out.threadsEnded;
    }
    return out;
}

std::vector<ThreadTotals> IdleAccount::byThread() const
{
    std::map<std::pair<bool, std::string>, ThreadTotals> groups;
    for (const auto& [tid, seen] : threads_) {
        const Done d = seen.done();
        ThreadTotals& g = groups[{seen.last.main, seen.last.name}];
        g.name = seen.last.name;
        g.main = seen.last.main;
        ++g.threads;
        g.runNs += d.runNs;
        g.voluntarySwitches += d.voluntarySwitches;
    }
    std::vector<ThreadTotals> out;
    for (auto& [key, g] : groups)
        out.push_back(std::move(g));
    // Being stable, the sort leaves groups with equal switches in the map's order: the other
    // threads by name, then the main one.
    std::stable_sort(out.begin(), out.end(), [](const ThreadTotals& a, const ThreadTotals& b) {
        return a.voluntarySwitches > b.voluntarySwitches;
    });
    return out;
}

}  // namespace bench
