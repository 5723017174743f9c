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

// The time left is worked out once and slept as a span, what a signal cuts
// into going on from where it stopped: a clock that steps (back or ahead)
// meanwhile cannot stretch the sleep past the span asked for.
void MonotonicSleepUntil(std::int64_t until) {
    const std::int64_t left = until - MonotonicNow();
    if (left <= 0) return;
    timespec span{static_cast<time_t>(left / kNsPerSecond), static_cast<long>(left % kNsPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &span, &span) == EINTR) {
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
