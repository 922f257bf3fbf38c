/*
 * Turns each thread's totals over a measured window into per-second rates, then folds several
 * rounds of such rates into one row per thread name. The first step keeps the order it is given;
 * the second pads threads missing from a round with zeros before taking medians, and sorts last.
 */
#include "thread_rates.h"

#include "statistics.h"

#include <algorithm>
#include <map>
#include <utility>

namespace bench {

std::vector<ThreadRates> threadRates(const std::vector<ThreadTotals>& totals, double seconds)
{
    std::vector<ThreadRates> out;
    // A window of no length yields rates of 0 instead of a division by zero. 5,000,000 ns run in
    // 10 s become 5 ms, so 0.5 ms per second.
    for (const ThreadTotals& t : totals) {
        out.push_back({t.name, t.main, t.threads,
                       seconds > 0 ? static_cast<double>(t.runNs) / 1e6 / seconds : 0,
                       seconds > 0 ? static_cast<double>(t.voluntarySwitches) / seconds : 0});
    }
    return out;
}

std::vector<ThreadRates> medianOverRounds(const std::vector<std::vector<ThreadRates>>& rounds)
{
    struct Series {
        int threads = 0;
        std::vector<double> cpu, wakeups;
    };
    // Every name first, so that each series has one value per round.
    std::map<std::pair<bool, std::string>, Series> series;
    for (const auto& round : rounds) {
        for (const ThreadRates& t : round)
            series[{t.main, t.name}];
    }
    for (const auto& round : rounds) {
        for (auto& [key, s] : series) {
            const auto it = std::find_if(round.begin(), round.end(), [&](const ThreadRates& t) {
                return t.main == key.first && t.name == key.second;
            });
            s.threads = std::max(s.threads, it == round.end() ? 0 : it->threads);
            s.cpu.push_back(it == round.end() ? 0 : it->cpuMsPerSecond);
            s.wakeups.push_back(it == round.end() ? 0 : it->wakeupsPerSecond);
        }
    }
    std::vector<ThreadRates> out;
    for (const auto& [key, s] : series)
        out.push_back({key.second, key.first, s.threads, median(s.cpu), median(s.wakeups)});
    // The stable sort keeps the map's order among equal rates: the key's bool compares first, so
    // other threads precede the main one, then names ascend.
    std::stable_sort(out.begin(), out.end(), [](const ThreadRates& a, const ThreadRates& b) {
        return a.wakeupsPerSecond > b.wakeupsPerSecond;
    });
    return out;
}

}  // namespace bench
