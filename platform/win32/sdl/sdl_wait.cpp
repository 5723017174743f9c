// The wait of a paced present: until the display has an event for the
// program or the deadline passes.
#include "sdl_backend_impl.h"

#include <pace_clock.h>

#include <algorithm>
#include <cstdint>

namespace sdl {

bool SdlBackend::WaitForEvent(std::int64_t timeoutNs) {
    if (timeoutNs < 0) return SDL_WaitEvent(nullptr) != 0;
    const std::int64_t deadline = pacing::Now() + timeoutNs;
    // SDL waits on the display's connection in whole milliseconds, rounded
    // up here so that one wake-up ends the wait; should SDL's millisecond
    // clock end it a little early, the rest is slept out, and an event that
    // came meanwhile still counts.
    const int ms = static_cast<int>(std::min<std::int64_t>((timeoutNs + 999'999) / 1'000'000, INT32_MAX));
    if (SDL_WaitEventTimeout(nullptr, ms) != 0) return true;
    // Never past the timeout from now, should the clock have stepped back.
    pacing::SleepUntil(std::min(deadline, pacing::Now() + timeoutNs));
    // Not SDL_PollEvent: a look that finds the end-of-poll marker SDL left
    // ahead in its queue answers "nothing", even with events behind it.
    SDL_PumpEvents();
    return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
}

}  // namespace sdl
