/*
 * Sorts copies of the measurements to pick their middle or a given rank, and combines two series
 * round by round. The series are matched by index, so gaps must stay in place.
 */
#include "statistics.h"

#include <algorithm>
#include <cmath>

namespace bench {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // With 12 values and p = 95 the rank is 11.4, rounded up to 12, which is index 11; p = 0 gives
    // the first value.
    const double rank = std::ceil(p / 100.0 * static_cast<double>(values.size()));
    const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return values[std::min(index, values.size() - 1)];
}

std::optional<double> medianOfRatios(const PerRound& numerators, const PerRound& denominators)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < numerators.size() && i < denominators.size(); ++i) {
        if (numerators[i] && denominators[i] && *denominators[i] > 0)
            ratios.push_back(*numerators[i] / *denominators[i]);
    }
    if (ratios.empty())
        return std::nullopt;
    return median(ratios);
}

PerRound smallerPerRound(const PerRound& a, const PerRound& b)
{
    // Sized to the longer series, so rounds that only one of them has stay nullopt.
    PerRound out(std::max(a.size(), b.size()));
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] && b[i])
            out[i] = std::min(*a[i], *b[i]);
    }
    return out;
}

}  // namespace bench
