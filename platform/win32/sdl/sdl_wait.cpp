// The wait of a paced present: until the display has an event for the
// program or the deadline passes.
#include "sdl_backend_impl.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace sdl {

bool SdlBackend::WaitForEvent(std::int64_t timeoutNs) {
    if (timeoutNs < 0) return SDL_WaitEvent(nullptr) != 0;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const std::int64_t end = deadline.tv_sec * 1'000'000'000LL + deadline.tv_nsec + timeoutNs;
    deadline = timespec{static_cast<time_t>(end / 1'000'000'000), static_cast<long>(end % 1'000'000'000)};
    // SDL waits on the display's connection in whole milliseconds, rounded
    // up here so that one wake-up ends the wait; should SDL's millisecond
    // clock end it a little early, the rest is slept out.
    const int ms = static_cast<int>(std::min<std::int64_t>((timeoutNs + 999'999) / 1'000'000, INT32_MAX));
    if (SDL_WaitEventTimeout(nullptr, ms) != 0) return true;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    return SDL_PollEvent(nullptr) != 0;
}

}  // namespace sdl
