// Order statistics of a handful of measurements.
#pragma once

#include <optional>
#include <vector>

namespace bench {

// The median (mean of the middle two for an even count); 0 for none.
double median(std::vector<double> values);

// The nearest-rank percentile p (0..100): the smallest value with at least
// p% of the values at or below it; 0 for none.
double percentile(std::vector<double> values, double p);

// A figure of each round, in round order; nullopt where the round has none
// (its run failed, or the program was not built).
using PerRound = std::vector<std::optional<double>>;

// The median over the rounds of numerators[i] / denominators[i], of the
// rounds that have both and a positive denominator; nullopt when none has.
// Comparing within a round first keeps drift between rounds out of it.
std::optional<double> medianOfRatios(const PerRound& numerators, const PerRound& denominators);

// Per round, the smaller of a[i] and b[i]; nullopt where either is missing.
PerRound smallerPerRound(const PerRound& a, const PerRound& b);

}  // namespace bench
