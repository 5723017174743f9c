// Monotonic nanoseconds and small summaries of samples, for the measuring
// programs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

namespace benchsupport {

inline std::int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // The cast widens tv_sec before the multiplication, so the product is computed in 64 bits. The
    // clock has an arbitrary zero point, so only differences between readings mean anything.
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline double Ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

struct Summary {
    std::size_t count = 0;
    double median = 0;
    double p90 = 0;
    double p95 = 0;
    double max = 0;
};

// Nearest-rank percentiles; all zero for no samples.
inline Summary Summarize(std::vector<double> samples) {
    Summary s;
    s.count = samples.size();
    if (samples.empty()) return s;
    std::sort(samples.begin(), samples.end());
    auto rank = [&](double q) {
        // Adding 0.5 before truncating rounds to the nearest index. With 10 samples the median is
        // index 0.5 * 9 + 0.5 = 5, the sixth smallest, not a mean of two.
        const auto i = static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
        return samples[std::min(i, samples.size() - 1)];
    };
    s.median = rank(0.5);
    s.p90 = rank(0.9);
    s.p95 = rank(0.95);
    s.max = samples.back();
    return s;
}

}  // namespace benchsupport
