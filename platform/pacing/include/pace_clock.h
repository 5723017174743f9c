// The one monotonic clock pacing reads, in nanoseconds, and the sleeps on
// it. Every wait of a paced present and of a backend uses these, so a test
// that puts a fake clock in place moves all of them at once.
#pragma once

#include <cstdint>

namespace pacing {

// Now on the monotonic clock.
std::int64_t Now();
// Sleeps until `until` on that clock (at once when it has passed); a signal
// does not cut the sleep short, and a clock that steps meanwhile does not
// stretch it: it lasts at most what was left when it began.
void SleepUntil(std::int64_t until);
// Sleeps `ns` from now (nothing for ns <= 0).
void SleepFor(std::int64_t ns);

// For tests: a fake clock and sleep in place of the real ones (nulls restore
// them). The fake sleep is called with the absolute time to sleep until.
using Clock = std::int64_t (*)();
using Sleep = void (*)(std::int64_t until);
void SetClockForTesting(Clock clock, Sleep sleepUntil);

}  // namespace pacing
