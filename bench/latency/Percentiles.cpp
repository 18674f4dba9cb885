#include "Percentiles.h"

#include <algorithm>
#include <cmath>

namespace Latency {

namespace {

double Rank(const std::vector<double>& sorted, double fraction)
{
    // Nearest rank: the smallest value with at least this fraction at or below it.
    const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[rank == 0 ? 0 : rank - 1];
}

} // namespace

Percentiles Summarise(std::vector<double> values)
{
    Percentiles result;
    if (values.empty()) {
        return result;
    }
    std::sort(values.begin(), values.end());
    result.count = static_cast<int>(values.size());
    result.p50 = Rank(values, 0.50);
    result.p90 = Rank(values, 0.90);
    result.p99 = Rank(values, 0.99);
    result.max = values.back();
    return result;
}

} // namespace Latency
