// The wait of a paced present, as the device asks it (WaitForInput), and the
// default native wait: nothing can arrive, so it sleeps.
#include <present_pacing.h>
#include <win32_backend.h>

#include <cerrno>
#include <ctime>

namespace win32 {

bool Backend::WaitForInput(std::int64_t timeoutNs) {
    // A message already queued (one the program posted while it drew) is for
    // the program now; the native wait would not see it.
    if (MessageWaiting()) return true;
    // A backend with no events of its own could never end a wait without limit.
    if (timeoutNs < 0 && !CanWaitForEvents()) timeoutNs = PresentPacer::kIdleFallbackNs;
    return WaitForEvent(timeoutNs);
}

bool Backend::WaitForEvent(std::int64_t timeoutNs) {
    if (timeoutNs < 0) timeoutNs = PresentPacer::kIdleFallbackNs;
    timespec left{static_cast<time_t>(timeoutNs / 1'000'000'000), static_cast<long>(timeoutNs % 1'000'000'000)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return false;
}

}  // namespace win32
