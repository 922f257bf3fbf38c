// Order statistics of a handful of measurements.
#pragma once

#include <vector>

namespace bench {

// The median (mean of the middle two for an even count); 0 for none.
double median(std::vector<double> values);

// The nearest-rank percentile p (0..100): the smallest value with at least
// p% of the values at or below it; 0 for none.
double percentile(std::vector<double> values, double p);

}  // namespace bench
