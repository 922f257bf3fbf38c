// A process's idle cost per thread, as rates, and their medians over rounds.
#pragma once

#include "idle_account.h"

#include <string>
#include <vector>

namespace bench {

struct ThreadRates {
    std::string name;
    bool main = false;  // the process's first thread
    int threads = 0;    // threads of that name
    double cpuMsPerSecond = 0;
    double wakeupsPerSecond = 0;
};

// The totals of a window of `seconds` as rates, in the same order.
std::vector<ThreadRates> threadRates(const std::vector<ThreadTotals>& totals, double seconds);

// Per thread name (the main thread apart), the median over the rounds of
// each rate; a round in which no thread of that name was seen counts as 0,
// since it cost nothing there. The thread count is the largest seen. Most
// wake-ups first, then by name.
std::vector<ThreadRates> medianOverRounds(const std::vector<std::vector<ThreadRates>>& rounds);

}  // namespace bench
