// When a paced Present may return. Refreshes fall on one fixed grid of the
// monotonic clock (multiples of the period), shared by every device, as a
// display's refreshes are: a device made anew after a resize keeps the beat
// instead of waiting a whole period from wherever it started.
#pragma once

#include <cstdint>

namespace d3d9sw {

// The first refresh strictly after `now` that is at least `intervals`
// periods after `last` (the previous deadline; 0 for none). Times in
// nanoseconds; period > 0, intervals >= 1. A caller that fell behind gets
// the next refresh, not a run of past ones to catch up with.
inline std::int64_t NextRefresh(std::int64_t now, std::int64_t last, std::int64_t period, int intervals) {
    std::int64_t next = (now / period + 1) * period;
    if (last > 0) {
        const std::int64_t earliest = last + period * intervals;
        if (earliest > next) next = (earliest + period - 1) / period * period;
    }
    return next;
}

}  // namespace d3d9sw
