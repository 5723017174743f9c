// The wait of a paced present, as the device asks it (WaitForInput), and the
// default native wait: nothing can arrive, so it sleeps.
#include <pace_clock.h>
#include <win32_backend.h>

namespace win32 {
namespace {

// A backend with no events of its own (headless) can never end a wait for
// one; the wait it is asked for without limit is this sleep instead.
constexpr std::int64_t kNoEventsSleepNs = 250'000'000;

}  // namespace

bool Backend::WaitForInput(std::int64_t timeoutNs) {
    // A message already queued (one the program posted while it drew) is for
    // the program now; the native wait would not see it.
    if (MessageWaiting()) return true;
    // A backend with no events of its own could never end a wait without limit.
    if (timeoutNs < 0 && !CanWaitForEvents()) timeoutNs = kNoEventsSleepNs;
    return WaitForEvent(timeoutNs);
}

bool Backend::WaitForEvent(std::int64_t timeoutNs) {
    pacing::SleepFor(timeoutNs < 0 ? kNoEventsSleepNs : timeoutNs);
    return false;
}

}  // namespace win32
