#include <pace_clock.h>

#include <cerrno>
#include <ctime>

namespace pacing {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// Constant-initialised, so a test may set them before main.
Clock g_clock = nullptr;
Sleep g_sleep = nullptr;

std::int64_t MonotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

// An absolute deadline keeps the time exact across the sleeps a signal
// cuts into.
void MonotonicSleepUntil(std::int64_t until) {
    if (until <= 0) return;
    const timespec at{static_cast<time_t>(until / kNsPerSecond), static_cast<long>(until % kNsPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

}  // namespace

std::int64_t Now() { return g_clock != nullptr ? g_clock() : MonotonicNow(); }

void SleepUntil(std::int64_t until) {
    if (g_sleep != nullptr) {
        g_sleep(until);
    } else {
        MonotonicSleepUntil(until);
    }
}

void SleepFor(std::int64_t ns) {
    if (ns > 0) SleepUntil(Now() + ns);
}

void SetClockForTesting(Clock clock, Sleep sleepUntil) {
    g_clock = clock;
    g_sleep = sleepUntil;
}

}  // namespace pacing
