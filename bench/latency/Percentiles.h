#pragma once
// Percentiles of a set of durations, by nearest rank.
#include <vector>

namespace Latency {

struct Percentiles {
    int count = 0;
    double p50 = 0;
    double p90 = 0;
    double p99 = 0;
    double max = 0;
};

Percentiles Summarise(std::vector<double> values);

} // namespace Latency
