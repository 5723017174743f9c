// The default wait of a paced present: nothing can arrive, so it sleeps.
#include <present_pacing.h>
#include <win32_backend.h>

#include <cerrno>
#include <ctime>

namespace win32 {

bool Backend::WaitForEvent(std::int64_t timeoutNs) {
    if (timeoutNs < 0) timeoutNs = PresentPacer::kIdleFallbackNs;
    timespec left{static_cast<time_t>(timeoutNs / 1'000'000'000), static_cast<long>(timeoutNs % 1'000'000'000)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return false;
}

}  // namespace win32
